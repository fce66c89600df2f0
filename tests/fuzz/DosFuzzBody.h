#pragma once
// One fuzzing run of DOS over arbitrary disk bytes. The first byte of an
// input is its plan: each bit asks for one group of DOS calls (below); the
// rest is the start of the disk in drive A: (a diskette, or a fixed disk
// when it claims more than a diskette holds), zeros after it up to the size
// its parameter block claims, so an image trimmed of its zero tail is a
// whole seed. A group costs a handful of DOS calls; a plan of one or two of
// them keeps a run short, and the fuzzer combines them.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "machine/Machine.h"
#include "machine/dos/DosKernel.h"
#include "machine/drives/MemoryMedium.h"
#include "platform/Dos.h"
#include "platform/Machine.h"

namespace dosfuzz {

// The groups of DOS calls a plan's bits ask for, in the order they run.
enum Plan : uint8_t {
    kLayout = 0x01,     // allocation information, parameter block, free space
    kList = 0x02,       // the root and the sub-directories below it, listed
    kRead = 0x04,       // files opened and read to their ends
    kUpdate = 0x08,     // files opened, written past their ends, stamped
    kCreate = 0x10,     // a new file written and closed in the root
    kDirectory = 0x20,  // a sub-directory made, a file in it, renamed, removed
    kRemove = 0x40,     // existing files and directories deleted and removed
    kLabel = 0x80,      // a volume label created, then the free space again
};
inline constexpr uint8_t kWholePlan = 0xFF;

// How much of a disk one run goes through: a damaged directory can hold
// thousands of entries, and each one more only costs time.
inline constexpr int kListed = 16;
inline constexpr int kFiles = 3;

struct Found {
    std::string path;
    uint8_t attributes = 0;
};

// Entries of `directory` and the directories below it (depth first, at
// most `budget` of them), without ".", ".." and names of devices.
inline void List(const std::string& directory, int depth, int& budget, std::vector<Found>& out) {
    namespace Dos = platform::Dos;
    const platform::FarPtr dta{0x2800, 0};
    std::vector<Found> here;
    Dos::SetTransferAddress(dta);
    for (auto r = Dos::FindFirst((directory + "\\*.*").c_str(), 0x3F); r.ok && budget > 0;
         r = Dos::FindNext()) {
        --budget;
        auto name = platform::Memory::Span(dta + 0x1E, 13);
        std::string text(reinterpret_cast<const char*>(name.data()),
                         strnlen(reinterpret_cast<const char*>(name.data()), 13));
        if (text.empty() || text == "." || text == "..") continue;
        // An entry named like a device (CON, PRN...) opens the device.
        machine::dos::Name11 packed;
        if (!machine::dos::PackName(text, packed) ||
            machine::dos::DeviceNamed(packed) != machine::dos::Device::None)
            continue;
        here.push_back({directory + "\\" + text, platform::Memory::Byte(dta + 0x15)});
    }
    for (const Found& f : here) {
        out.push_back(f);
        if ((f.attributes & 0x10) && depth < 3) List(f.path, depth + 1, budget, out);
    }
}

inline bool IsFile(const Found& f) { return (f.attributes & 0x18) == 0; }

// Aborts the run (a finding) when `holds` is false.
inline void Check(bool holds) {
    if (!holds) std::abort();
}

// Whether the file reads back as `bytes`, no more and no less.
inline bool ReadsBack(const char* path, const std::vector<uint8_t>& bytes) {
    namespace Dos = platform::Dos;
    const platform::FarPtr at{0x5000, 0};
    auto opened = Dos::Open(path, 0);
    if (!opened.ok) return false;
    auto got = Dos::Read(opened.value, at, 0x8000);
    Dos::Close(opened.value);
    if (!got.ok || got.value != bytes.size()) return false;
    auto read = platform::Memory::Span(at, got.value);
    return std::equal(read.begin(), read.end(), bytes.begin());
}

// One machine with the medium its runs put their disks into. Every run
// starts from DOS as installed (DosKernel::ResetForNextRun) and a new medium,
// and the clock stands still, so a run does the same on a fresh rig as
// after any number of others.
// DOS 7.10, so that FAT32 disks are DOS's too.
inline machine::Config Dos710() {
    machine::Config config;
    config.dosVersion = platform::kDosVersion710;
    config.dosVersionGiven = true;
    return config;
}

struct Rig {
    machine::Machine pc{Dos710()};
    machine::MemoryMedium medium{'A', &pc.power()};

    Rig() {
        platform::Attach(&pc);
        static const uint8_t code[16] = {};
        pc.LoadProgram(code, 0);
        pc.dos().UseDrives(
            [] { return 1; },
            [this](int d) -> machine::LogicalDrive* { return d == 0 ? &medium : nullptr; });
        pc.dos().fileSystem().SetClock([] { return machine::dos::Stamp{0x2821, 0x6000}; });
    }
};

// The rig every run of a fuzzing process shares.
inline Rig& SharedRig() {
    static Rig rig;
    return rig;
}

// The medium a disk of `size` bytes goes into: as large as its parameter
// block claims (within reason), in whole sectors. Even-sized disks are
// diskettes, so that a boot sector without a parameter block is read from
// its media byte too.
inline std::pair<uint32_t, bool> MediumFor(const uint8_t* disk, size_t size) {
    uint32_t claimed = 0;
    if (size >= 0x24) {
        claimed = uint32_t(disk[0x13] | disk[0x14] << 8);
        if (claimed == 0)
            claimed = uint32_t(disk[0x20] | disk[0x21] << 8 | disk[0x22] << 16 |
                               uint32_t(disk[0x23]) << 24);
    }
    uint32_t sectors =
        std::clamp<uint32_t>(std::max<uint32_t>(claimed, uint32_t((size + 511) / 512)), 16, 8192);
    return {sectors, size % 2 == 0 || sectors <= 2880};
}

// Runs one input on `rig`; the disk as the run left it stays in rig.medium.
// A crash, a hang, a sanitizer report, or DOS asking for a sector the
// medium lacks is a finding.
inline void RunOne(Rig& rig, const uint8_t* data, size_t size) {
    namespace Dos = platform::Dos;
    if (size == 0) return;
    const uint8_t plan = data[0];
    const uint8_t* disk = data + 1;
    const size_t bytes = size - 1;
    auto [sectors, diskette] = MediumFor(disk, bytes);

    platform::Attach(&rig.pc);
    rig.pc.dos().ResetForNextRun();
    rig.medium.Insert({disk, bytes}, sectors, diskette);
    Dos::SelectDrive(0);
    // What the run writes into files is what it read before in this run,
    // over a pattern of its own: never what a run before it left there.
    const platform::FarPtr buffer{0x3000, 0};
    auto memory = platform::Memory::Span(buffer, 0x2000);
    std::memset(memory.data(), 0xA5 ^ plan, memory.size());

    if (plan & kLayout) {
        Dos::GetAllocationInfo(1);
        platform::FarPtr dpb;
        Dos::GetDriveParameterBlock(&dpb);
        Dos::GetFreeSpace(1);
    }
    std::vector<Found> found;
    if (plan & (kList | kRead | kUpdate | kRemove)) {
        int budget = (plan & kList) ? kListed : kListed / 2;
        List("A:", (plan & kList) ? 0 : 3, budget, found);
    }
    if (plan & kRead) {
        int files = kFiles;
        for (const Found& f : found) {
            if (!IsFile(f) || files-- <= 0) continue;
            auto h = Dos::Open(f.path.c_str(), 0);
            if (!h.ok) continue;
            for (int i = 0; i < 4; ++i) {
                auto got = Dos::Read(h.value, buffer, 0x1000);
                if (!got.ok || got.value == 0) break;
            }
            Dos::Close(h.value);
        }
    }
    if (plan & kUpdate) {
        int files = kFiles;
        for (const Found& f : found) {
            if (!IsFile(f) || files-- <= 0) continue;
            uint8_t a = 0;
            Dos::GetAttributes(f.path.c_str(), &a);
            auto h = Dos::Open(f.path.c_str(), 2);
            if (!h.ok) continue;
            Dos::Seek(h.value, 2, 700);
            Dos::Write(h.value, buffer, 1500);
            Dos::Seek(h.value, 0, 100);
            Dos::Write(h.value, buffer, 0);  // cuts the file there
            Dos::SetFileDateTime(h.value, 0x0E21, 0x6000);
            Dos::Close(h.value);
        }
    }
    if (plan & kCreate) {
        // A file DOS says it wrote whole reads back as written, whatever
        // the disk held before.
        std::vector<uint8_t> written(memory.begin(), memory.begin() + 3000);
        auto made = Dos::Create("A:\\FUZZ.TXT", 0);
        if (made.ok) {
            auto wrote = Dos::Write(made.value, buffer, 3000);
            if (Dos::Close(made.value).ok && wrote.ok && wrote.value == 3000)
                Check(ReadsBack("A:\\FUZZ.TXT", written));
        }
    }
    if (plan & kDirectory) {
        Dos::MakeDirectory("A:\\NEWDIR");
        auto inner = Dos::Create("A:\\NEWDIR\\INNER.BIN", 0x02);
        if (inner.ok) {
            Dos::Write(inner.value, buffer, 5000);
            Dos::Close(inner.value);
        }
        Dos::ChangeDirectory("A:\\NEWDIR");
        char cwd[64];
        Dos::GetCurrentDirectory(1, cwd);
        Dos::Rename("A:\\NEWDIR\\INNER.BIN", "A:\\MOVED.TXT");
        Dos::ChangeDirectory("A:\\");
        Dos::RemoveDirectory("A:\\NEWDIR");
        Dos::Delete("A:\\MOVED.TXT");
    }
    if (plan & kRemove) {
        int removed = kFiles;
        // Deepest first, so that a directory may be empty by its turn.
        for (auto f = found.rbegin(); f != found.rend() && removed > 0; ++f) {
            if (f->attributes & 0x08) continue;
            --removed;
            if (f->attributes & 0x10) Dos::RemoveDirectory(f->path.c_str());
            else Dos::Delete(f->path.c_str());
        }
    }
    if (plan & kLabel) {
        auto label = Dos::Create("A:\\FUZZ LAB.EL", 0x08);
        if (label.ok) Dos::Close(label.value);
        Dos::GetFreeSpace(1);
    }
    Check(rig.medium.outside() == 0);
    // DOS lets go of what the run gave it (kept sectors, current
    // directories) before the run ends: libFuzzer runs an input a second
    // time, and then scans the heap for leaks, after every run that made
    // more allocations than it freed.
    rig.pc.dos().ResetForNextRun();
}

inline void RunOne(const uint8_t* data, size_t size) { RunOne(SharedRig(), data, size); }

}  // namespace dosfuzz
