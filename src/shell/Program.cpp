// Stand-in until start-up and the main loop exist: shows a line and waits
// for a key, so that both front ends can be tried.
#include "shell/Program.h"

#include "platform/Bios.h"
#include "platform/Machine.h"

namespace quenbrix {

namespace {
const uint8_t kCode[64] = {'Q', 'u', 'e', 'n', 'b', 'r', 'i', 'x', 'r', '1', '.', '1', '0'};
}

std::span<const uint8_t> CodeImage() { return kCode; }
uint16_t TitleBlockOffset() { return 0; }

int RunProgram() {
    const char text[] = "Quenbrix";
    for (int i = 0; text[i]; ++i) {
        platform::Memory::SetByte({0xB800, uint16_t(i * 2)}, uint8_t(text[i]));
        platform::Memory::SetByte({0xB800, uint16_t(i * 2 + 1)}, 0x07);
    }
    platform::Bios::ReadKey();
    return 0;
}

}  // namespace quenbrix
