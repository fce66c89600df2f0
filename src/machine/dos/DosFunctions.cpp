// INT 21h: the function number in AH picks one group (console, drives,
// handles, find, directories, process); each group serves its functions
// and says whether the function was one of them.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <ctime>

#include "machine/dos/DosKernel.h"
#include "machine/dos/Printer.h"
#include "machine/drives/Drives.h"

namespace machine {

using dos::DosFailure;
using platform::DosError;
using platform::FileAttribute;

void DosKernel::Int21(Registers& r) {
    fs_->SetVersion(machine_.dosVersion());
    dos::FileSystem::Call call(*fs_);
    try {
        r.set_carry(false);
        Dispatch(r);
        call.Commit();
    } catch (const DosFailure& failure) {
        r.ax = uint16_t(failure.code);
        r.set_carry(true);
    }
}

void DosKernel::Dispatch(Registers& r) {
    for (auto group : {&DosKernel::ConsoleCall, &DosKernel::DriveCall, &DosKernel::HandleCall,
                       &DosKernel::FindCall, &DosKernel::DirectoryCall, &DosKernel::ProcessCall,
                       &DosKernel::Fat32Call})
        if ((this->*group)(r)) return;
    Unserved(r);
}

void DosKernel::Unserved(Registers& r) {
    const uint8_t function = r.ah();
    // Functions this DOS does not have: the handle-style ones fail with
    // "invalid function".
    if (function >= 0x2F) throw DosFailure{DosError::InvalidFunction};
    // The file control block functions are not served: they fail.
    r.set_al((function >= 0x0F && function <= 0x29) ? 0xFF : 0x00);
}

// ---------------------------------------------------------------------------
// Console: 01h-0Ch

bool DosKernel::ConsoleCall(Registers& r) {
    switch (r.ah()) {
        case 0x01: r.set_al(ConsoleIn(true, true)); return true;
        case 0x02: Output(r.dl()); return true;
        case 0x03: r.set_al(0); return true;  // nothing on the serial port
        case 0x04: return true;
        case 0x05:
            // A printer that cannot print loses the character; the call
            // has no way to say so.
            try {
                PrinterOut(r.dl());
            } catch (const DosFailure&) {
            }
            return true;
        case 0x06: DirectConsole(r); return true;
        case 0x07: r.set_al(ConsoleIn(false, false)); return true;
        case 0x08: r.set_al(ConsoleIn(false, true)); return true;
        case 0x09: StringOutput(r.ds_dx()); return true;
        case 0x0A: BufferedInput(r.ds_dx()); return true;
        case 0x0B: r.set_al(InputWaiting() ? 0xFF : 0x00); return true;
        case 0x0C: FlushThenRead(r); return true;
        default: return false;
    }
}

// 06h: DL = FFh reads a key without waiting (zero flag when there is none);
// any other DL is written.
void DosKernel::DirectConsole(Registers& r) {
    if (r.dl() != 0xFF) {
        Output(r.dl());
        return;
    }
    uint16_t key;
    if (scanPending_ || KeyWaiting(key)) {
        r.set_al(ConsoleIn(false, false));
        r.set_zero(false);
    } else {
        r.set_al(0);
        r.set_zero(true);
    }
}

// 09h: the text up to "$".
void DosKernel::StringOutput(FarPtr at) {
    for (uint32_t i = 0; i < 0x10000; ++i) {
        uint8_t c = machine_.ReadByte((at + i).Linear());
        if (c == '$') break;
        Output(c);
    }
}

// 0Bh: whether a key waits; a waiting Ctrl-C or Ctrl-Break is taken and
// handled as a break.
bool DosKernel::InputWaiting() {
    uint16_t key = 0;
    bool waiting = scanPending_ || KeyWaiting(key);
    if (waiting && !scanPending_ && (key == 0 || uint8_t(key) == 3)) {
        ReadKey();
        Break();
        waiting = KeyWaiting(key);
    }
    return waiting;
}

// 0Ch: throws away what was typed ahead, then reads as the function in AL.
void DosKernel::FlushThenRead(Registers& r) {
    scanPending_ = false;
    uint16_t key;
    for (int i = 0; i < 64 && KeyWaiting(key); ++i) ReadKey();
    const uint8_t then = r.al();
    if (then == 0x01 || then == 0x06 || then == 0x07 || then == 0x08 || then == 0x0A) {
        r.set_ah(then);
        Dispatch(r);
        r.set_ah(0x0C);
    }
}

// ---------------------------------------------------------------------------
// Drives: 0Dh, 0Eh, 19h, 1Bh, 1Ch, 1Fh, 32h, 36h

bool DosKernel::DriveCall(Registers& r) {
    switch (r.ah()) {
        case 0x0D: machine_.drives().Flush(); return true;
        case 0x0E:
            if (fs_->DriveExists(r.dl())) fs_->SetDefaultDrive(r.dl());
            r.set_al(uint8_t(std::min(fs_->driveCount(), 26)));
            return true;
        case 0x19: r.set_al(uint8_t(fs_->defaultDrive())); return true;
        case 0x1B:
        case 0x1C:
        case 0x1F:
        case 0x32: DriveLayout(r); return true;
        case 0x36: FreeSpace(r); return true;
        default: return false;
    }
}

// 1Bh, 1Ch: allocation information (1Bh of the default drive); 1Fh, 32h:
// the drive parameter block (1Fh of the default drive). AL = FFh when the
// drive is not valid.
void DosKernel::DriveLayout(Registers& r) {
    const uint8_t function = r.ah();
    const uint8_t number = (function == 0x1C || function == 0x32) ? r.dl() : 0;
    const int drive = DriveFrom(number);
    try {
        if (drive < 0) throw DosFailure{DosError::InvalidDrive};
        Bpb g = fs_->Layout(drive);
        // The old block cannot describe a FAT32 volume: DOS 7.10 fails 1Fh
        // and 32h for one (7302h gives its extended block).
        if (g.fat32 && (function == 0x1F || function == 0x32))
            throw DosFailure{DosError::InvalidDrive};
        FarPtr dpb = FillDpb(drive, g);
        r.ds = dpb.segment;
        if (function == 0x1F || function == 0x32) {
            r.bx = dpb.offset;
            r.set_al(0);
        } else {
            r.bx = uint16_t(dpb.offset + offsetof(platform::DriveParameterBlock, media));
            const SmallCounts counts = FitSixteenBits(g.sectorsPerCluster, g.clusters(), 0);
            r.set_al(uint8_t(counts.sectorsPerCluster));
            r.cx = g.bytesPerSector;
            r.dx = counts.clusters;
        }
    } catch (const DosFailure&) {
        r.set_al(0xFF);
    }
}

// 36h: free space; AX = FFFFh when the drive is not valid.
void DosKernel::FreeSpace(Registers& r) {
    const int drive = DriveFrom(r.dl());
    try {
        if (drive < 0) throw DosFailure{DosError::InvalidDrive};
        Bpb g = fs_->Layout(drive);
        const SmallCounts counts =
            FitSixteenBits(g.sectorsPerCluster, g.clusters(), fs_->FreeClusters(drive));
        r.bx = counts.free;
        r.ax = counts.sectorsPerCluster;
        r.cx = g.bytesPerSector;
        r.dx = counts.clusters;
    } catch (const DosFailure&) {
        r.ax = 0xFFFF;
    }
}

// ---------------------------------------------------------------------------
// Handles: 3Ch-40h, 42h, 57h

bool DosKernel::HandleCall(Registers& r) {
    switch (r.ah()) {
        case 0x3C: {
            std::string path = ReadString(r.ds_dx());
            // A handle must be free before anything is made on the disk.
            RequireFreeHandle();
            r.ax = Allocate(fs_->Create(path, FileAttribute(r.cx)));
            return true;
        }
        case 0x3D: {
            if ((r.al() & 0x07) > 2) throw DosFailure{DosError::InvalidAccess};
            std::string path = ReadString(r.ds_dx());
            RequireFreeHandle();
            r.ax = Allocate(fs_->Open(path, uint8_t(r.al() & 0x07)));
            return true;
        }
        case 0x3E: {
            auto file = Handle(r.bx);
            // The handle stays open when its entry cannot be written, so
            // that the close can be tried again.
            fs_->Close(*file);
            // The close of a printer handle ends a print: it goes on paper.
            if (file->device == dos::Device::Printer) machine_.printer().Flush();
            handles_[r.bx].reset();
            return true;
        }
        case 0x3F: {
            auto file = Handle(r.bx);
            if (file->access == 1) throw DosFailure{DosError::AccessDenied};
            r.ax = ReadHandle(*file, r.ds_dx(), r.cx);
            return true;
        }
        case 0x40: {
            auto file = Handle(r.bx);
            if (file->access == 0) throw DosFailure{DosError::AccessDenied};
            r.ax = WriteHandle(*file, r.ds_dx(), r.cx);
            return true;
        }
        case 0x42: MovePointer(r); return true;
        case 0x57: FileDateTime(r); return true;
        default: return false;
    }
}

void DosKernel::RequireFreeHandle() {
    if (std::find(handles_.begin(), handles_.end(), nullptr) == handles_.end())
        throw DosFailure{DosError::TooManyOpenFiles};
}

// 42h: AL = 0 from the start, 1 from the position, 2 from the end; the new
// position in DX:AX. A device stays at 0.
void DosKernel::MovePointer(Registers& r) {
    auto file = Handle(r.bx);
    const uint32_t distance = uint32_t(r.cx) << 16 | r.dx;
    uint32_t position = 0;
    if (file->device == dos::Device::None) {
        switch (r.al()) {
            case 0: position = distance; break;
            case 1: position = file->position + distance; break;
            case 2: position = file->size + distance; break;
            default: throw DosFailure{DosError::InvalidFunction};
        }
        file->position = position;
    } else if (r.al() > 2) {
        throw DosFailure{DosError::InvalidFunction};
    }
    r.ax = uint16_t(position);
    r.dx = uint16_t(position >> 16);
}

// 57h: AL = 0 gets the file's date (DX) and time (CX), AL = 1 sets them
// (written to the entry when the file is closed).
void DosKernel::FileDateTime(Registers& r) {
    auto file = Handle(r.bx);
    const bool onDisk = file->device == dos::Device::None;
    if (r.al() == 0) {
        dos::Stamp s = onDisk ? file->stamp : fs_->Now();
        r.cx = s.time;
        r.dx = s.date;
    } else if (r.al() == 1) {
        if (onDisk) {
            file->stamp = dos::Stamp{r.dx, r.cx};
            file->stampSet = true;
        }
    } else {
        throw DosFailure{DosError::InvalidFunction};
    }
}

// ---------------------------------------------------------------------------
// Find: 1Ah, 2Fh, 4Eh, 4Fh

bool DosKernel::FindCall(Registers& r) {
    switch (r.ah()) {
        case 0x1A: dta_ = r.ds_dx(); return true;
        case 0x2F:
            r.es = dta_.segment;
            r.bx = dta_.offset;
            return true;
        case 0x4E: {
            dos::FindState state;
            platform::DirEntry found;
            fs_->FindFirst(ReadString(r.ds_dx()), FileAttribute(r.cx), state, found);
            WriteFound(state, found);
            r.ax = 0;
            return true;
        }
        case 0x4F: FindNext(r); return true;
        default: return false;
    }
}

// 4Fh: goes on from where the find record in the transfer area says.
void DosKernel::FindNext(Registers& r) {
    platform::FindRecord record;
    CopyIn(reinterpret_cast<uint8_t*>(&record), dta_, sizeof record);
    if (record.drive == 0) throw DosFailure{DosError::NoMoreFiles};
    dos::FindState state;
    state.drive = record.drive - 1;
    std::memcpy(state.pattern.data(), record.pattern, 11);
    state.attributes = FileAttribute(record.searchAttributes);
    state.nextIndex = record.nextEntry;
    state.directory = record.directoryCluster;
    // The high word of a FAT32 directory's cluster (DOS 7.10); earlier
    // versions leave those bytes alone.
    if (platform::KnowsFat32(machine_.dosVersion()))
        state.directory |= uint32_t(record.directoryClusterHigh) << 16;
    platform::DirEntry found;
    fs_->FindNext(state, found);
    WriteFound(state, found);
    r.ax = 0;
}

// ---------------------------------------------------------------------------
// Directories and names: 39h-3Bh, 41h, 43h, 47h, 56h

bool DosKernel::DirectoryCall(Registers& r) {
    switch (r.ah()) {
        case 0x39: fs_->MakeDirectory(ReadString(r.ds_dx())); return true;
        case 0x3A: fs_->RemoveDirectory(ReadString(r.ds_dx())); return true;
        case 0x3B: fs_->ChangeDirectory(ReadString(r.ds_dx())); return true;
        case 0x41: fs_->Delete(ReadString(r.ds_dx())); return true;
        case 0x43: {
            std::string path = ReadString(r.ds_dx());
            if (r.al() == 0) r.cx = uint16_t(fs_->GetAttributes(path));
            else if (r.al() == 1) {
                const DosError error = fs_->SetAttributes(path, FileAttribute(r.cx));
                if (error != DosError::None) {
                    r.ax = uint16_t(error);
                    r.set_carry(true);
                }
            } else throw DosFailure{DosError::InvalidFunction};
            return true;
        }
        case 0x47: {
            const int drive = DriveFrom(r.dl());
            if (drive < 0) throw DosFailure{DosError::InvalidDrive};
            std::string text = fs_->CurrentDirectory(drive);
            text.resize(std::min<size_t>(text.size(), 63));
            CopyOut(r.ds_si(), reinterpret_cast<const uint8_t*>(text.c_str()), text.size() + 1);
            r.ax = 0x0100;
            return true;
        }
        case 0x56: fs_->Rename(ReadString(r.ds_dx()), ReadString(r.es_di())); return true;
        default: return false;
    }
}

// ---------------------------------------------------------------------------
// Process and system: 00h, 25h, 2Ah-2Dh, 30h, 31h, 33h, 35h, 4Ch, 51h, 54h, 62h

bool DosKernel::ProcessCall(Registers& r) {
    switch (r.ah()) {
        case 0x00: throw ProgramEnded{0, false};
        case 0x25: machine_.SetVector(r.al(), r.ds_dx()); return true;
        case 0x2A: GetDate(r); return true;
        case 0x2B:
        case 0x2D: r.set_al(0xFF); return true;  // the host clock is not ours to set
        case 0x2C: GetTime(r); return true;
        case 0x30:
            r.ax = machine_.dosVersion();
            r.bx = 0;
            r.cx = 0;
            return true;
        case 0x31: throw ProgramEnded{r.al(), true, r.dx};
        case 0x33:
            if (r.al() == 0) r.set_dl(breakChecking_ ? 1 : 0);
            else if (r.al() == 1) breakChecking_ = r.dl() != 0;
            else r.set_al(0xFF);
            return true;
        case 0x35: {
            FarPtr v = machine_.Vector(r.al());
            r.es = v.segment;
            r.bx = v.offset;
            return true;
        }
        case 0x4C: throw ProgramEnded{r.al(), false};
        case 0x51:
        case 0x62: r.bx = Layout::kDosEnd; return true;
        case 0x54: r.set_al(0); return true;
        default: return false;
    }
}

// 2Ah: the host's local date.
void DosKernel::GetDate(Registers& r) {
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    r.cx = uint16_t(t.tm_year + 1900);
    r.set_dh(uint8_t(t.tm_mon + 1));
    r.set_dl(uint8_t(t.tm_mday));
    r.set_al(uint8_t(t.tm_wday));
}

// 2Ch: the host's local time, to the hundredth of a second.
void DosKernel::GetTime(Registers& r) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm t{};
    localtime_r(&now.tv_sec, &t);
    r.set_ch(uint8_t(t.tm_hour));
    r.set_cl(uint8_t(t.tm_min));
    r.set_dh(uint8_t(std::min(t.tm_sec, 59)));
    r.set_dl(uint8_t(now.tv_nsec / 10000000));
}

}  // namespace machine
