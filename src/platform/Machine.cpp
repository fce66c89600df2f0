/*
 * Forwards every memory, interrupt and port request to the one MachineDoor given to Attach, so
 * Attach must run before anything else here, which Door() asserts. The memory helpers turn far
 * pointers into linear addresses and build words and far pointers from single bytes, low byte
 * first. The loader's ProgramImage is also kept here: SetImage stores it and Image() hands out a
 * copy.
 */
#include "platform/Machine.h"

#include <cassert>

namespace platform {

namespace {
MachineDoor* gDoor = nullptr;
ProgramImage gImage;
}  // namespace

void Attach(MachineDoor* door) { gDoor = door; }

MachineDoor& Door() {
    assert(gDoor && "platform used before a machine was attached");
    return *gDoor;
}

ProgramImage Image() { return gImage; }
void SetImage(const ProgramImage& image) { gImage = image; }

namespace Memory {
uint8_t Byte(FarPtr at) { return Door().ReadByte(at.Linear()); }
void SetByte(FarPtr at, uint8_t value) { Door().WriteByte(at.Linear(), value); }
// The byte at `at` is the low half. The next byte's address comes from FarPtr::operator+, which
// wraps within the segment.
uint16_t Word(FarPtr at) { return uint16_t(Byte(at) | Byte(at + 1) << 8); }
void SetWord(FarPtr at, uint16_t value) {
    SetByte(at, uint8_t(value));
    SetByte(at + 1, uint8_t(value >> 8));
}
FarPtr Far(FarPtr at) { return FarPtr{Word(at + 2), Word(at)}; }
void SetFar(FarPtr at, FarPtr value) {
    SetWord(at, value.offset);
    SetWord(at + 2, value.segment);
}
std::span<uint8_t> Span(FarPtr at, size_t length) { return Door().View(at.Linear(), length); }
// Each address is the start's linear address plus i, so a run crosses segment bounds instead of
// wrapping. Bytes go lowest first, so copying to an overlapping higher address overwrites source
// bytes before they are read.
void Copy(FarPtr to, FarPtr from, size_t length) {
    for (size_t i = 0; i < length; ++i)
        Door().WriteByte(to.Linear() + uint32_t(i), Door().ReadByte(from.Linear() + uint32_t(i)));
}
void Fill(FarPtr at, uint8_t value, size_t length) {
    for (size_t i = 0; i < length; ++i) Door().WriteByte(at.Linear() + uint32_t(i), value);
}
}  // namespace Memory

void Interrupt(uint8_t number, Registers& regs) { Door().Interrupt(number, regs); }
void CallFar(FarPtr at, Registers& regs) { Door().CallFar(at, regs); }
void RegisterHandler(FarPtr at, Handler handler) { Door().RegisterHandler(at, std::move(handler)); }

namespace Ports {
uint8_t In(uint16_t port) { return Door().In(port); }
void Out(uint16_t port, uint8_t value) { Door().Out(port, value); }
}  // namespace Ports

}  // namespace platform
