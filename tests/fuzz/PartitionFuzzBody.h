#pragma once
// One fuzzing run of the hard-disk drives over arbitrary bytes: the input is
// a hard-disk image (master boot record, extended partitions' tables, boot
// sectors), written into an image file the machine keeps attached as C:
// and attached again for every run (Drives::AttachAgain). The file is as
// long as the input or, when the primary partition table claims more, as
// the farthest partition reaches (within reason, as a sparse file). Then
// DOS works on every drive the disk gave. A refusal of the disk is a fine
// outcome; a crash, a sanitizer report, or DOS volumes that share sectors
// are findings.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/ImageFile.h"
#include "machine/Machine.h"
#include "machine/dos/DosKernel.h"
#include "machine/drives/Drives.h"
#include "machine/drives/HardDisk.h"
#include "machine/drives/VolumeLayout.h"
#include "platform/Dos.h"
#include "platform/DosRecords.h"
#include "platform/Machine.h"

namespace partitionfuzz {

inline constexpr uint64_t kLargestImage = 64ull << 20;

inline machine::Config ConfigFor(const std::string& path) {
    machine::Config config;
    config.drives.push_back({'C', {path}});
    return config;
}

// The machine attaches its drives when it is built: a bare volume of 1 MB
// until the first run.
inline std::vector<uint8_t> FirstDisk() {
    return machine::MakeVolumeHead(machine::HardDiskBpb(2048, 0, 32, 2));
}

struct Rig {
    fuzzimage::ImageFile file{FirstDisk(), 2048 * 512};
    machine::Machine pc{ConfigFor(file.path)};

    Rig() {
        platform::Attach(&pc);
        static const uint8_t code[16] = {};
        pc.LoadProgram(code, 0);
        pc.dos().fileSystem().SetClock([] { return machine::dos::Stamp{0x2821, 0x6000}; });
    }
};

inline Rig& SharedRig() {
    static Rig rig;
    return rig;
}

// How long the image file is for `size` bytes of input.
inline uint64_t ImageLength(const uint8_t* data, size_t size) {
    uint64_t length = (uint64_t(size) + 511) / 512 * 512;
    if (size < 512) return std::max<uint64_t>(length, 512);
    for (uint32_t i = 0; i < platform::kPartitionEntries; ++i) {
        const auto& e = platform::RecordAt<platform::PartitionEntry>(
            data + platform::kPartitionTableOffset + i * sizeof(platform::PartitionEntry));
        length = std::max(length, (uint64_t(e.firstSector) + e.sectors) * 512);
    }
    return std::min(length, kLargestImage);
}

// DOS's volumes of the disk must not share a sector: a write through one
// would change what another reads.
inline void CheckVolumesApart(const std::string& path) {
    std::string error;
    auto image = machine::Image::Open(path, true, error);
    if (!image) return;
    auto disk = machine::HardDisk::Load(std::move(image), error);
    if (!disk) return;
    const auto& volumes = disk->volumes();
    for (size_t a = 0; a < volumes.size(); ++a) {
        for (size_t b = a + 1; b < volumes.size(); ++b) {
            const auto& x = volumes[a];
            const auto& y = volumes[b];
            if (x.foreign != platform::ForeignVolume::None ||
                y.foreign != platform::ForeignVolume::None)
                continue;
            uint64_t xEnd = x.firstByte + uint64_t(x.sectors) * x.bytesPerSector;
            uint64_t yEnd = y.firstByte + uint64_t(y.sectors) * y.bytesPerSector;
            if (x.firstByte < yEnd && y.firstByte < xEnd) std::abort();
        }
    }
}

inline void RunOne(Rig& rig, const uint8_t* data, size_t size) {
    namespace Dos = platform::Dos;
    rig.file.Fill(data, size, ImageLength(data, size));
    platform::Attach(&rig.pc);
    try {
        rig.pc.drives().AttachAgain();
    } catch (const machine::DriveError&) {
        return;
    }
    rig.pc.dos().ResetForNextRun();
    CheckVolumesApart(rig.file.path);

    const platform::FarPtr dta{0x2800, 0};
    const platform::FarPtr buffer{0x3000, 0};
    const int drives = std::min(rig.pc.drives().logicalCount(), 6);
    for (int d = 2; d < drives; ++d) {
        const std::string root = std::string(1, char('A' + d)) + ":\\";
        Dos::GetFreeSpace(uint8_t(d + 1));
        Dos::SetTransferAddress(dta);
        int listed = 0;
        for (auto r = Dos::FindFirst((root + "*.*").c_str(), 0x3F); r.ok && listed < 8;
             r = Dos::FindNext())
            ++listed;
        auto made = Dos::Create((root + "FUZZ.TXT").c_str(), 0);
        if (made.ok) {
            Dos::Write(made.value, buffer, 2000);
            Dos::Close(made.value);
        }
    }
}

inline void RunOne(const uint8_t* data, size_t size) { RunOne(SharedRig(), data, size); }

}  // namespace partitionfuzz
