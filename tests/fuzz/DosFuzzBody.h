#pragma once
// One fuzzing run: arbitrary bytes attached as drive A: (or C: when they
// claim more than a diskette holds), then DOS directory and file calls on
// it. A crash, a hang, or any access outside the image is a finding; the
// drive aborts the run if DOS ever asks for a sector the image lacks.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "machine/Machine.h"
#include "machine/dos/DosKernel.h"
#include "machine/drives/Drives.h"
#include "platform/Dos.h"
#include "platform/Machine.h"

namespace dosfuzz {

class FuzzDrive : public machine::LogicalDrive {
public:
    // Takes the next input; the buffer is kept from run to run.
    void Load(const uint8_t* data, size_t size, uint32_t sectors, bool diskette) {
        image_.assign(data, data + size);
        image_.resize(size_t(sectors) * 512, 0);
        diskette_ = diskette;
        ++generation_;  // a new medium: DOS forgets what it knew of the last
    }
    char letter() const override { return 'A'; }
    bool isDiskette() const override { return diskette_; }
    bool present() const override { return true; }
    uint16_t bytesPerSector() const override { return 512; }
    uint32_t sectorCount() const override { return uint32_t(image_.size() / 512); }
    uint32_t mediaGeneration() const override { return generation_; }
    machine::IoStatus Read(uint32_t sector, uint32_t count, uint8_t* buffer) override {
        Check(sector, count);
        std::copy_n(image_.begin() + long(sector) * 512, size_t(count) * 512, buffer);
        return machine::IoStatus::Ok();
    }
    machine::IoStatus Write(uint32_t sector, uint32_t count, const uint8_t* buffer) override {
        Check(sector, count);
        std::copy_n(buffer, size_t(count) * 512, image_.begin() + long(sector) * 512);
        return machine::IoStatus::Ok();
    }

private:
    void Check(uint32_t sector, uint32_t count) const {
        if (count == 0 || sector >= sectorCount() || count > sectorCount() - sector) std::abort();
    }
    std::vector<uint8_t> image_;
    bool diskette_ = true;
    uint32_t generation_ = 0;
};

struct Budget {
    int entries = 120;
};

inline void Walk(const std::string& directory, int depth, Budget& budget) {
    namespace Dos = platform::Dos;
    const platform::FarPtr dta{0x2800, 0};
    const platform::FarPtr buffer{0x3000, 0};
    std::vector<std::pair<std::string, uint8_t>> found;
    Dos::SetTransferAddress(dta);
    for (auto r = Dos::FindFirst((directory + "\\*.*").c_str(), 0x3F); r.ok && budget.entries > 0;
         r = Dos::FindNext()) {
        --budget.entries;
        auto name = platform::Memory::Span(dta + 0x1E, 13);
        std::string text(reinterpret_cast<const char*>(name.data()),
                         strnlen(reinterpret_cast<const char*>(name.data()), 13));
        found.emplace_back(text, platform::Memory::Byte(dta + 0x15));
    }
    for (const auto& [name, attributes] : found) {
        if (name.empty() || name == "." || name == "..") continue;
        // An entry named like a device (CON, PRN...) opens the device.
        machine::dos::Name11 packed;
        if (!machine::dos::PackName(name, packed) ||
            machine::dos::DeviceNamed(packed) != machine::dos::Device::None)
            continue;
        std::string path = directory + "\\" + name;
        uint8_t a = 0;
        Dos::GetAttributes(path.c_str(), &a);
        if (attributes & 0x10) {
            if (depth < 3) Walk(path, depth + 1, budget);
            continue;
        }
        if (attributes & 0x08) continue;
        auto h = Dos::Open(path.c_str(), 2);
        if (!h.ok) h = Dos::Open(path.c_str(), 0);
        if (!h.ok) continue;
        for (int i = 0; i < 3; ++i) {
            auto got = Dos::Read(h.value, buffer, 0x1000);
            if (!got.ok || got.value == 0) break;
        }
        Dos::Seek(h.value, 0, 700);
        Dos::Write(h.value, buffer, 100);
        Dos::SetFileDateTime(h.value, 0x0E21, 0x6000);
        Dos::Close(h.value);
    }
}

inline void RunOne(const uint8_t* data, size_t size) {
    namespace Dos = platform::Dos;
    // As large as the parameter block claims (within reason), whole sectors.
    uint32_t claimed = 0;
    if (size >= 0x24) {
        claimed = uint32_t(data[0x13] | data[0x14] << 8);
        if (claimed == 0)
            claimed = uint32_t(data[0x20] | data[0x21] << 8 | data[0x22] << 16 |
                               uint32_t(data[0x23]) << 24);
    }
    uint32_t sectors =
        std::clamp<uint32_t>(std::max<uint32_t>(claimed, uint32_t((size + 511) / 512)), 16, 8192);
    // Even-sized inputs are diskettes, so that a boot sector without a
    // parameter block is read from its media byte too.
    bool diskette = size % 2 == 0 || sectors <= 2880;

    // One machine serves every run; each run ends with no file open and the
    // root as the current directory.
    static FuzzDrive drive;
    static std::unique_ptr<machine::Machine> pc;
    if (!pc) {
        pc = std::make_unique<machine::Machine>(machine::Config{});
        platform::Attach(pc.get());
        static const uint8_t code[16] = {};
        pc->LoadProgram(code, 0);
        pc->dos().UseDrives(
            [] { return 1; },
            [](int d) -> machine::LogicalDrive* { return d == 0 ? &drive : nullptr; });
    }
    platform::Attach(pc.get());
    drive.Load(data, size, sectors, diskette);
    Dos::SelectDrive(0);

    Dos::GetAllocationInfo(1);
    platform::FarPtr dpb;
    Dos::GetDriveParameterBlock(&dpb);
    Dos::GetFreeSpace(1);
    Budget budget;
    Walk("A:", 0, budget);

    const platform::FarPtr buffer{0x3000, 0};
    auto made = Dos::Create("A:\\FUZZ.TXT", 0);
    if (made.ok) {
        Dos::Write(made.value, buffer, 3000);
        Dos::Close(made.value);
    }
    Dos::MakeDirectory("A:\\NEWDIR");
    auto inner = Dos::Create("A:\\NEWDIR\\INNER.BIN", 0x02);
    if (inner.ok) {
        Dos::Write(inner.value, buffer, 5000);
        Dos::Write(inner.value, buffer, 0);
        Dos::Close(inner.value);
    }
    Dos::ChangeDirectory("A:\\NEWDIR");
    char cwd[64];
    Dos::GetCurrentDirectory(1, cwd);
    Dos::Rename("A:\\FUZZ.TXT", "A:\\NEWDIR\\MOVED.TXT");
    Dos::Delete("A:\\NEWDIR\\MOVED.TXT");
    Dos::Delete("A:\\NEWDIR\\INNER.BIN");
    Dos::ChangeDirectory("A:\\");
    Dos::RemoveDirectory("A:\\NEWDIR");
    auto label = Dos::Create("A:\\FUZZ LAB.EL", 0x08);
    if (label.ok) Dos::Close(label.value);
    Budget again;
    again.entries = 40;
    Walk("A:", 2, again);
    Dos::GetFreeSpace(1);
    for (uint16_t handle = 5; handle < 20; ++handle) Dos::Close(handle);
    Dos::ChangeDirectory("A:\\");
}

}  // namespace dosfuzz
