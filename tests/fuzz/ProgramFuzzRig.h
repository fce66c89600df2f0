#pragma once
// The program in process for the fuzz targets over its own readers of disk
// bytes: one machine with the program loaded (support/ProgramPc.h) and a
// diskette image file attached as A:. Each run puts its input into the image
// (as the smallest diskette that holds it, zeros after it), attaches it
// again (Drives::AttachAgain), puts DOS back as installed
// (DosKernel::ResetForNextRun) and every global of the program as loaded
// (ResetProgram), so a run does the same whatever ran before it. The
// program reads the disk through DOS and INT 25h, as it does in use.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "core/ProgramState.h"
#include "core/ReturnToMenu.h"
#include "fuzz/ImageFile.h"
#include "machine/Machine.h"
#include "machine/dos/DosKernel.h"
#include "machine/drives/Drives.h"
#include "machine/drives/VolumeLayout.h"
#include "platform/Machine.h"
#include "support/Keys.h"
#include "support/ProgramPc.h"
#include "support/ProgramReset.h"

namespace programfuzz {

// The diskette a disk of `size` bytes goes into: the smallest that holds
// it and the sectors its parameter block claims (an image trimmed of its
// zero tail goes back into a diskette of its own size), else the largest
// (the input is cut there).
inline const machine::DisketteFormat& FormatFor(const uint8_t* disk, size_t size) {
    uint64_t bytes = size;
    if (size >= 0x15)
        bytes = std::max<uint64_t>(bytes, uint64_t(disk[0x13] | disk[0x14] << 8) * 512);
    auto formats = machine::DisketteFormats();
    for (const machine::DisketteFormat& f : formats)
        if (f.bytes >= bytes) return f;
    return formats.back();
}

inline std::vector<uint8_t> BlankDiskette() {
    return machine::MakeVolumeHead(machine::DisketteBpb(*machine::DisketteFormatByName("360K")));
}

struct Rig {
    fuzzimage::ImageFile file{BlankDiskette(), 368640};
    std::deque<qbtest::Key> keys;
    std::unique_ptr<qbtest::ProgramPc> program;

    Rig() {
        qbtest::ProgramPc::Options options;
        options.config.drives = {machine::DriveSpec{'A', {file.path}}};
        options.config.disketteDrives = 1;
        options.typeAhead = false;
        options.keys = &keys;
        program = std::make_unique<qbtest::ProgramPc>(options);
    }

    machine::Machine& pc() { return program->pc(); }

    // Puts the disk in A: with the program and DOS as loaded and A: the
    // selected drive; false when the drives refuse the image.
    bool Insert(const uint8_t* data, size_t size) {
        const machine::DisketteFormat& format = FormatFor(data, size);
        file.Fill(data, std::min<size_t>(size, format.bytes), format.bytes);
        platform::Attach(&pc());
        try {
            pc().drives().AttachAgain();
        } catch (const machine::DriveError&) {
            return false;
        }
        pc().dos().ResetForNextRun();
        pc().dos().fileSystem().SetClock([] { return machine::dos::Stamp{0x2821, 0x6000}; });
        qbtest::ResetProgram();
        program->UseColour();
        program->GiveWorkBuffer(0x9000);
        quenbrix::ProgramState& s = quenbrix::State();
        s.dosVersion = 0x1E03;
        s.selectedDrive = 0;
        s.selectedDriveLetter = 'A';
        s.runFlags = quenbrix::kTreeStale;
        // A message that waits for a key gets Esc: the service returns to the
        // menu, as a user would leave it.
        keys.assign(4, qbtest::kEsc);
        return true;
    }

    // Runs `work` as the main loop would run a service: a return to the
    // menu ends it, and so does a wait for a key when the keys are used up.
    template <class Work>
    void Run(Work work) {
        try {
            work();
        } catch (const quenbrix::ReturnToMenuSignal&) {
        } catch (const qbtest::OutOfKeys&) {
        }
    }
};

inline Rig& SharedRig() {
    static Rig rig;
    return rig;
}

}  // namespace programfuzz
