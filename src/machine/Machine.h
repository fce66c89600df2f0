#pragma once
// The virtual PC: 1 MiB of memory, the interrupt vector table, native
// handlers registered at far addresses, I/O ports, and the devices behind
// them. It knows nothing of the program that runs on it.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "machine/Config.h"
#include "machine/PowerSwitch.h"
#include "platform/Machine.h"

namespace machine {

using platform::FarPtr;
using platform::Handler;
using platform::Registers;

class FrontEnd;
class Bios;
class Drives;
class DosKernel;
class Printer;

// Fixed segments of the machine's memory map.
namespace Layout {
inline constexpr uint16_t kDosSegment = 0x0070;  // DOS code and data
inline constexpr uint16_t kDosEnd = 0x0800;      // first paragraph after DOS
inline constexpr uint16_t kMonoVideo = 0xB000;
inline constexpr uint16_t kColourVideo = 0xB800;
inline constexpr uint16_t kVideoRom = 0xC000;
inline constexpr uint16_t kRomText = 0xF800;
inline constexpr uint16_t kBiosSegment = 0xF000;
}  // namespace Layout

// Raised when a headless script has no keys left: unwinds to main().
struct ScriptEnded {};
// Raised by DOS function 4Ch or 31h: unwinds to main() with the code. A
// program that stays resident keeps `keptParagraphs` from its program
// segment prefix on; the next program is loaded above them.
struct ProgramEnded {
    uint8_t code = 0;
    bool resident = false;
    uint16_t keptParagraphs = 0;
};

class Machine final : public platform::MachineDoor {
public:
    explicit Machine(const Config& config);
    ~Machine() override;

    const Config& config() const { return config_; }
    // The DOS version function 30h reports (major in the low byte): the
    // configuration's, or 7.10 when it named none and a FAT32 volume is
    // attached (FAT32 came with DOS 7.10).
    uint16_t dosVersion() const;

    // MachineDoor
    // Inline: the BIOS and DOS of the machine read and write its memory a
    // byte at a time on every call.
    uint8_t ReadByte(uint32_t linear) const override { return memory_[linear & 0xFFFFF]; }
    void WriteByte(uint32_t linear, uint8_t value) override {
        linear &= 0xFFFFF;
        if (Writable(linear)) memory_[linear] = value;
    }
    std::span<uint8_t> View(uint32_t linear, size_t length) override;
    void Interrupt(uint8_t number, Registers& regs) override;
    void RegisterHandler(FarPtr at, Handler handler) override;
    void CallFar(FarPtr at, Registers& regs) override;
    uint8_t In(uint16_t port) override;
    void Out(uint16_t port, uint8_t value) override;

    // Vector table helpers for the machine's own devices.
    FarPtr Vector(uint8_t number) const;
    void SetVector(uint8_t number, FarPtr at);
    // Registers `handler` at `at` and points vector `number` at it.
    void InstallVector(uint8_t number, FarPtr at, Handler handler);

    using PortIn = std::function<uint8_t()>;
    using PortOut = std::function<void(uint8_t)>;
    void MapPort(uint16_t port, PortIn in, PortOut out = nullptr);

    // The configured memory size in bytes; above it memory reads 0xFF
    // up to the video buffers.
    uint32_t memoryBytes() const { return memoryBytes_; }
    uint8_t* raw() { return memory_.data(); }

    void AttachFrontEnd(FrontEnd* frontEnd) { frontEnd_ = frontEnd; }
    FrontEnd* frontEnd() const { return frontEnd_; }

    // Counts the sector writes that reach the images; a test arms it to cut
    // the power after the Nth (see PowerSwitch.h). --power-cut N arms it
    // through the configuration.
    PowerSwitch& power() { return power_; }
    void CutPowerAfter(uint64_t writes) { power_.CutAfter(writes); }

    Bios& bios() { return *bios_; }
    Drives& drives() { return *drives_; }
    DosKernel& dos() { return *dos_; }
    Printer& printer() { return *printer_; }

    // Loads the program: builds its program segment prefix with the command
    // tail, reserves its code and variables, and tells the platform where
    // they are. Returns the image the program is started with.
    // `code` is copied to the start of the code segment; `titleOffset` is
    // where in it the program keeps its title block. The prefix goes at
    // `prefixSegment` (the first free paragraph: above a resident program
    // when one stays in memory); the command tail is the configuration's
    // unless `tail` is given.
    platform::ProgramImage LoadProgram(std::span<const uint8_t> code, uint16_t titleOffset,
                                       uint16_t variablesBytes = 0x4000,
                                       uint16_t prefixSegment = Layout::kDosEnd,
                                       const std::string* tail = nullptr);

private:
    bool Writable(uint32_t linear) const {
        if (linear < memoryBytes_) return true;
        // Video buffers; ROM and absent memory ignore writes.
        return linear >= 0xB0000 && linear < 0xC0000;
    }

    Config config_;
    uint32_t memoryBytes_;
    // The address space: an anonymous mapping (zero-filled), on a huge page
    // where the kernel allows it.
    class AddressSpace {
    public:
        explicit AddressSpace(size_t size);
        ~AddressSpace();
        AddressSpace(const AddressSpace&) = delete;
        AddressSpace& operator=(const AddressSpace&) = delete;
        uint8_t& operator[](size_t i) { return bytes_[i]; }
        uint8_t operator[](size_t i) const { return bytes_[i]; }
        uint8_t* data() { return bytes_; }
        uint8_t* begin() { return bytes_; }
        size_t size() const { return size_; }

    private:
        uint8_t* bytes_;
        size_t size_;
        size_t mapped_;  // size_ rounded up to whole huge pages
    };
    AddressSpace memory_;
    // Each handler in a place of its own, which stays put while it runs.
    std::unordered_map<uint32_t, std::unique_ptr<Handler>> handlers_;
    std::vector<std::unique_ptr<Handler>> retired_;  // replaced while running
    int callDepth_ = 0;
    // The handlers found last: a loop's calls go to a few addresses again
    // and again (INT 25h and INT 16h for every sector of a search).
    // Registering any handler forgets them.
    struct RecentHandler {
        uint32_t linear = 0;
        Handler* handler = nullptr;
    };
    std::array<RecentHandler, 4> recent_{};
    uint32_t nextRecent_ = 0;
    Handler* HandlerAt(uint32_t linear);
    // The few ports the machine answers (the CRTC status is read once a
    // cell while the screen is written): a short list is the quickest find.
    struct MappedPort {
        uint16_t port;
        PortIn in;
        PortOut out;
    };
    MappedPort* FindPort(uint16_t port);
    std::vector<MappedPort> ports_;
    FrontEnd* frontEnd_ = nullptr;
    PowerSwitch power_;

    std::unique_ptr<Bios> bios_;
    std::unique_ptr<Drives> drives_;
    std::unique_ptr<DosKernel> dos_;
    std::unique_ptr<Printer> printer_;
};

}  // namespace machine
