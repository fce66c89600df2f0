#pragma once
// The door between the program and the machine it runs on. Everything the
// program does to memory, interrupts and ports passes through here; the
// typed BIOS and DOS calls (Bios.h, Dos.h) are built on Interrupt().
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "platform/Registers.h"

namespace platform {

using Handler = std::function<void(Registers&)>;

// What the machine implements; platform code forwards to it.
class MachineDoor {
public:
    virtual ~MachineDoor() = default;
    virtual uint8_t ReadByte(uint32_t linear) const = 0;
    virtual void WriteByte(uint32_t linear, uint8_t value) = 0;
    // A direct view of [linear, linear + length) inside the 1 MiB space.
    virtual std::span<uint8_t> View(uint32_t linear, size_t length) = 0;
    virtual void Interrupt(uint8_t number, Registers& regs) = 0;
    // Makes `handler` run when control reaches the far address `at`.
    virtual void RegisterHandler(FarPtr at, Handler handler) = 0;
    // Calls the native handler at a far address (chaining to a saved vector).
    virtual void CallFar(FarPtr at, Registers& regs) = 0;
    virtual uint8_t In(uint16_t port) = 0;
    virtual void Out(uint16_t port, uint8_t value) = 0;
};

// Connects the platform to a machine; main() does this once.
void Attach(MachineDoor* door);
MachineDoor& Door();

namespace Memory {
uint8_t Byte(FarPtr at);
void SetByte(FarPtr at, uint8_t value);
uint16_t Word(FarPtr at);
void SetWord(FarPtr at, uint16_t value);
FarPtr Far(FarPtr at);  // the far pointer stored at `at` (offset first)
void SetFar(FarPtr at, FarPtr value);
std::span<uint8_t> Span(FarPtr at, size_t length);
void Copy(FarPtr to, FarPtr from, size_t length);
void Fill(FarPtr at, uint8_t value, size_t length);
}  // namespace Memory

// Software interrupt: follows the vector table like an INT instruction.
void Interrupt(uint8_t number, Registers& regs);
// Calls a handler by far address, as a far call to a saved vector would.
void CallFar(FarPtr at, Registers& regs);
// Registers a native handler at a far address inside the program's code.
void RegisterHandler(FarPtr at, Handler handler);

namespace Ports {
uint8_t In(uint16_t port);
void Out(uint16_t port, uint8_t value);
inline constexpr uint16_t kKeyboardData = 0x60;
}  // namespace Ports

// CLI/STI. The machine has one thread, so these only mark the code that a
// real machine would protect against interrupts.
inline void DisableInterrupts() {}
inline void EnableInterrupts() {}

// Fixed places in low memory that the program reads.
namespace BiosData {
inline constexpr FarPtr kEquipment{0x0040, 0x0010};
inline constexpr FarPtr kMemorySize{0x0040, 0x0013};
inline constexpr FarPtr kKeyboardFlags{0x0040, 0x0017};
inline constexpr FarPtr kKeyboardHead{0x0040, 0x001A};
inline constexpr FarPtr kKeyboardTail{0x0040, 0x001C};
inline constexpr FarPtr kVideoMode{0x0040, 0x0049};
inline constexpr FarPtr kVideoColumns{0x0040, 0x004A};
inline constexpr FarPtr kCursorPosition{0x0040, 0x0050};  // page 0: column, row
inline constexpr FarPtr kCursorShape{0x0040, 0x0060};
inline constexpr FarPtr kCrtcPort{0x0040, 0x0063};
inline constexpr FarPtr kBreakFlag{0x0040, 0x0071};
inline constexpr FarPtr kSerialPorts{0x0040, 0x0000};
inline constexpr FarPtr kParallelPorts{0x0040, 0x0008};
inline constexpr FarPtr kSingleDriveByte{0x0050, 0x0004};  // DOS: 0 = A, 1 = B
inline constexpr FarPtr kModelByte{0xF000, 0xFFFE};
inline constexpr FarPtr kBiosDate{0xF000, 0xFFF5};
}  // namespace BiosData

// Keyboard shift flag bits at 0040:0017.
enum ShiftFlag : uint8_t {
    kRightShift = 0x01,
    kLeftShift = 0x02,
    kCtrl = 0x04,
    kAlt = 0x08,
    kScrollLock = 0x10,
    kNumLock = 0x20,
    kCapsLock = 0x40,
    kInsert = 0x80,
};

// Where the loader put the program. Segments are paragraphs.
struct ProgramImage {
    uint16_t prefixSegment = 0;  // program segment prefix (command tail at 0x80)
    uint16_t codeSegment = 0;    // prefixSegment + 0x10; native handlers live here
    uint16_t dataSegment = 0;    // the program's variables in machine memory
    uint16_t variablesEnd = 0;   // first paragraph after the variables: WorkBuffer start
    FarPtr titleBlock;           // 59 bytes: name (8), version mark (5), notice (46)
    FarPtr scratch;              // platform's marshalling area for path strings
    uint16_t scratchSize = 0;
};
ProgramImage Image();
void SetImage(const ProgramImage& image);  // called by the loader

}  // namespace platform
