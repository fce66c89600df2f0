#include "machine/dos/DosKernel.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <vector>

#include "machine/dos/Printer.h"
#include "machine/drives/Drives.h"

namespace machine {

using dos::Answer;
using dos::DosFailure;
using platform::DosError;
using platform::FileAttribute;

namespace {

enum DeviceIndex { kNul, kCon, kAux, kPrn, kClock, kBlock, kDeviceCount };

// DOS's editing keys (scan codes).
constexpr uint8_t kF1 = 0x3B, kF2 = 0x3C, kF3 = 0x3D, kF4 = 0x3E, kF5 = 0x3F;
constexpr uint8_t kLeft = 0x4B, kRight = 0x4D, kIns = 0x52, kDel = 0x53;

}  // namespace

DosKernel::DosKernel(Machine& machine) : machine_(machine) {
    driveCount_ = [this] { return machine_.drives().logicalCount(); };
    driveAt_ = [this](int drive) { return machine_.drives().Logical(drive); };
    fs_ = std::make_unique<dos::FileSystem>(
        [this] { return driveCount_(); }, [this](int drive) { return driveAt_(drive); },
        [this](const dos::CriticalError& e) { return Critical(e); });
    dta_ = FarPtr{Layout::kDosEnd, 0x80};
}

DosKernel::~DosKernel() = default;

void DosKernel::Install() {
    machine_.InstallVector(0x20, Entry(0), [](Registers&) { throw ProgramEnded{0, false}; });
    machine_.InstallVector(0x21, Entry(1), [this](Registers& r) { Int21(r); });
    // Without a handler of the program's, Ctrl-Break ends the program and a
    // critical error fails the call.
    machine_.InstallVector(0x23, Entry(2), [](Registers& r) { r.set_carry(true); });
    machine_.InstallVector(0x24, Entry(3), [](Registers& r) { r.set_al(3); });
    machine_.InstallVector(0x27, Entry(4), [](Registers&) { throw ProgramEnded{0, true}; });
    machine_.InstallVector(0x28, Entry(5), [](Registers&) {});
    machine_.InstallVector(0x29, Entry(6), [this](Registers& r) { Output(r.al()); });

    // The device chain: NUL, CON, AUX, PRN, CLOCK$, then the disk drives.
    struct Header {
        uint16_t attributes;
        const char* name;
    };
    static const Header kHeaders[kDeviceCount] = {
        {0x8004, "NUL     "}, {0x8013, "CON     "}, {0x8000, "AUX     "},
        {0xA000, "PRN     "}, {0x8008, "CLOCK$  "}, {0x0000, "\x01\0\0\0\0\0\0\0"},
    };
    for (int i = 0; i < kDeviceCount; ++i) {
        FarPtr at = Device(i);
        FarPtr next = i + 1 < kDeviceCount ? Device(i + 1) : FarPtr{0xFFFF, 0xFFFF};
        uint8_t bytes[18] = {};
        bytes[0] = uint8_t(next.offset);
        bytes[1] = uint8_t(next.offset >> 8);
        bytes[2] = uint8_t(next.segment);
        bytes[3] = uint8_t(next.segment >> 8);
        bytes[4] = uint8_t(kHeaders[i].attributes);
        bytes[5] = uint8_t(kHeaders[i].attributes >> 8);
        std::memcpy(bytes + 10, kHeaders[i].name, 8);
        CopyOut(at, bytes, sizeof bytes);
    }

    // Handles 0-2 are the console, 3 AUX and 4 the printer.
    auto device = [](dos::Device d) {
        auto file = std::make_shared<dos::OpenFile>();
        file->device = d;
        file->access = 2;
        return file;
    };
    auto console = device(dos::Device::Console);
    handles_[0] = handles_[1] = handles_[2] = console;
    handles_[3] = device(dos::Device::Aux);
    handles_[4] = device(dos::Device::Printer);

    // On a one-drive machine, using the diskette as the other drive asks
    // for that drive's diskette first.
    machine_.drives().SetSingleDrivePrompt([this](char letter) {
        std::string text = "\r\nInsert diskette for drive ";
        text += letter;
        text += ": and strike\r\nany key when ready\r\n";
        for (char c : text) Output(uint8_t(c));
        ReadKey();
        Output('\r');
        Output('\n');
    });

    UseDrives(driveCount_, driveAt_);
}

void DosKernel::UseDrives(std::function<int()> count, std::function<LogicalDrive*(int)> drive) {
    driveCount_ = std::move(count);
    driveAt_ = std::move(drive);
    // The default drive at start is the first hard-disk volume, else A:.
    int start = 0;
    int drives = std::min(driveCount_(), 26);
    for (int d = 2; d < drives; ++d) {
        LogicalDrive* ld = driveAt_(d);
        if (ld && !ld->isDiskette()) {
            start = d;
            break;
        }
    }
    fs_->SetDefaultDrive(start);
}

// ---------------------------------------------------------------------------
// Memory

std::string DosKernel::ReadString(FarPtr at) {
    std::string text;
    for (uint16_t i = 0; i < 128; ++i) {
        uint8_t c = machine_.ReadByte((at + i).Linear());
        if (c == 0) return text;
        text += char(c);
    }
    throw DosFailure{DosError::PathNotFound};
}

void DosKernel::CopyOut(FarPtr to, const uint8_t* from, size_t length) {
    uint32_t base = to.Linear();
    for (size_t i = 0; i < length; ++i) machine_.WriteByte(base + uint32_t(i), from[i]);
}

void DosKernel::CopyIn(uint8_t* to, FarPtr from, size_t length) {
    uint32_t base = from.Linear();
    for (size_t i = 0; i < length; ++i) to[i] = machine_.ReadByte(base + uint32_t(i));
}

// ---------------------------------------------------------------------------
// Critical errors

Answer DosKernel::Critical(const dos::CriticalError& e) {
    lastCritical_ = e;
    uint8_t flags = uint8_t((e.write ? 0x01 : 0) | uint8_t(e.area) << 1);
    return AskCriticalHandler(flags, uint8_t(e.drive), e.error, Device(kBlock));
}

Answer DosKernel::DeviceCritical(FarPtr header, DeviceError error, bool write) {
    lastCritical_ = dos::CriticalError{0, write, dos::Area::Data, error};
    uint8_t flags = uint8_t(0x80 | (write ? 0x01 : 0));
    return AskCriticalHandler(flags, 0, error, header);
}

// Calls INT 24h with the error's flags, drive, code and device header, and
// turns the handler's answer into what DOS does next.
Answer DosKernel::AskCriticalHandler(uint8_t flags, uint8_t drive, DeviceError error,
                                     FarPtr header) {
    Registers r;
    // DOS 3.1 and later say which answers the handler may give.
    uint16_t version = machine_.config().dosVersion;
    if ((version & 0xFF) > 3 || ((version & 0xFF) == 3 && (version >> 8) >= 10)) flags |= 0x38;
    r.set_ah(flags);
    r.set_al(drive);
    r.di = uint8_t(error);
    r.bp = header.segment;
    r.si = header.offset;
    machine_.Interrupt(0x24, r);
    switch (r.al()) {
        case 0: return Answer::Ignore;
        case 1: return Answer::Retry;
        case 2: throw ProgramEnded{0, false};
        default: return Answer::Fail;
    }
}

// ---------------------------------------------------------------------------
// Console

uint16_t DosKernel::ReadKey() {
    Registers r;
    r.set_ah(0x00);
    machine_.Interrupt(0x16, r);
    return r.ax;
}

bool DosKernel::KeyWaiting(uint16_t& key) {
    Registers r;
    r.set_ah(0x01);
    r.set_zero(true);
    machine_.Interrupt(0x16, r);
    if (r.zero()) return false;
    key = r.ax;
    return true;
}

void DosKernel::Output(uint8_t c) {
    auto teletype = [this](uint8_t ch) {
        Registers r;
        r.set_ah(0x0E);
        r.set_al(ch);
        r.set_bh(machine_.ReadByte(0x462));  // active page
        r.set_bl(0x07);
        machine_.Interrupt(0x10, r);
    };
    if (c == '\t') {
        do {
            teletype(' ');
            ++column_;
        } while (column_ % 8 != 0);
        return;
    }
    teletype(c);
    if (c == '\r')
        column_ = 0;
    else if (c == '\b') {
        if (column_ > 0) --column_;
    } else if (c >= 0x20)
        ++column_;
}

// Echoes a character as the line editor shows it (control characters as
// ^X) and records how many columns it took.
void DosKernel::Echo(uint8_t c, std::string& widths) {
    int before = column_;
    if (c == '\t') {
        Output(c);
    } else if (c < 0x20) {
        Output('^');
        Output(uint8_t(c + 0x40));
    } else {
        Output(c);
    }
    widths += char(std::max(1, column_ - before));
}

void DosKernel::Break() {
    Output('^');
    Output('C');
    Output('\r');
    Output('\n');
    Registers r;
    machine_.Interrupt(0x23, r);
    // A handler that returns with carry set asks DOS to end the program.
    if (r.carry()) throw ProgramEnded{0, false};
}

uint8_t DosKernel::ConsoleIn(bool echo, bool checkBreak) {
    if (scanPending_) {
        scanPending_ = false;
        return pendingScan_;
    }
    for (;;) {
        uint16_t key = ReadKey();
        uint8_t ascii = uint8_t(key);
        if (key == 0) ascii = 3;  // Ctrl-Break
        if (checkBreak && ascii == 3) {
            Break();
            continue;
        }
        if (ascii == 0) {
            pendingScan_ = uint8_t(key >> 8);
            scanPending_ = true;
            return 0;
        }
        if (echo) Output(ascii);
        return ascii;
    }
}

std::string DosKernel::EditLine(size_t capacity, std::string& tmpl) {
    std::string line;
    std::string widths;  // columns each character of `line` took on screen
    size_t at = 0;       // place in the template
    bool insert = false;
    auto add = [&](uint8_t c) {
        if (line.size() + 1 >= capacity) {
            Output(0x07);
            return false;
        }
        line += char(c);
        Echo(c, widths);
        return true;
    };
    auto rubout = [&] {
        if (line.empty()) return;
        for (int i = 0; i < widths.back(); ++i) {
            Output('\b');
            Output(' ');
            Output('\b');
        }
        line.pop_back();
        widths.pop_back();
        if (at > 0) --at;
    };
    for (;;) {
        uint16_t key = ReadKey();
        uint8_t ascii = uint8_t(key);
        uint8_t scan = uint8_t(key >> 8);
        if (key == 0 || ascii == 3) {
            Break();
            line.clear();
            widths.clear();
            at = 0;
            continue;
        }
        if (ascii == 0) {
            switch (scan) {
                case kF1:
                case kRight:
                    if (at < tmpl.size() && add(uint8_t(tmpl[at]))) ++at;
                    break;
                case kF2:
                case kF4: {
                    uint8_t target = uint8_t(ReadKey());
                    size_t found = tmpl.find(char(target), at + 1);
                    if (found == std::string::npos) break;
                    if (scan == kF4) {
                        at = found;
                        break;
                    }
                    while (at < found && add(uint8_t(tmpl[at]))) ++at;
                    break;
                }
                case kF3:
                    while (at < tmpl.size() && add(uint8_t(tmpl[at]))) ++at;
                    break;
                case kF5:
                    // The line so far becomes the template; editing starts over.
                    Output('@');
                    Output('\r');
                    Output('\n');
                    tmpl = line;
                    line.clear();
                    widths.clear();
                    at = 0;
                    break;
                case kIns: insert = !insert; break;
                case kDel:
                    if (at < tmpl.size()) ++at;
                    break;
                case kLeft: rubout(); break;
                default: break;
            }
            continue;
        }
        switch (ascii) {
            case '\r':
                Output('\r');
                return line;
            case '\b': rubout(); break;
            case 0x1B:
                // Cancel the line: "\" and a new line, template kept.
                Output('\\');
                Output('\r');
                Output('\n');
                line.clear();
                widths.clear();
                at = 0;
                break;
            case '\n':
                Output('\r');
                Output('\n');
                break;
            default:
                if (add(ascii) && !insert && at < tmpl.size()) ++at;
                break;
        }
    }
}

void DosKernel::BufferedInput(FarPtr buffer) {
    uint8_t capacity = machine_.ReadByte(buffer.Linear());
    if (capacity == 0) return;
    // The previous line still in the buffer (count, text, CR) is the template.
    std::string tmpl;
    uint8_t previous = machine_.ReadByte((buffer + 1).Linear());
    if (previous < capacity && machine_.ReadByte((buffer + 2 + previous).Linear()) == '\r') {
        for (uint8_t i = 0; i < previous; ++i)
            tmpl += char(machine_.ReadByte((buffer + 2 + i).Linear()));
    }
    std::string line = EditLine(capacity, tmpl);
    machine_.WriteByte((buffer + 1).Linear(), uint8_t(line.size()));
    for (size_t i = 0; i < line.size(); ++i)
        machine_.WriteByte((buffer + 2 + uint32_t(i)).Linear(), uint8_t(line[i]));
    machine_.WriteByte((buffer + 2 + uint32_t(line.size())).Linear(), '\r');
}

void DosKernel::PrinterOut(uint8_t c) {
    while (!machine_.printer().Write(c)) {
        Answer answer = DeviceCritical(Device(kPrn), DeviceError::NotReady, true);
        if (answer == Answer::Retry) continue;
        if (answer == Answer::Ignore) return;
        throw DosFailure{DosError::FailedOnCriticalError};
    }
}

// ---------------------------------------------------------------------------
// Handles

std::shared_ptr<dos::OpenFile> DosKernel::Handle(uint16_t handle) {
    if (handle >= handles_.size() || !handles_[handle]) throw DosFailure{DosError::InvalidHandle};
    return handles_[handle];
}

uint16_t DosKernel::Allocate(std::shared_ptr<dos::OpenFile> file) {
    for (uint16_t h = 0; h < handles_.size(); ++h) {
        if (!handles_[h]) {
            handles_[h] = std::move(file);
            return h;
        }
    }
    throw DosFailure{DosError::TooManyOpenFiles};
}

uint16_t DosKernel::ReadHandle(dos::OpenFile& file, FarPtr buffer, uint16_t count) {
    switch (file.device) {
        case dos::Device::Console: {
            if (conInput_.empty()) {
                std::string line = EditLine(128, conTemplate_);
                conTemplate_ = line;
                Output('\n');
                conInput_ = line + "\r\n";
            }
            uint16_t n = uint16_t(std::min<size_t>(count, conInput_.size()));
            CopyOut(buffer, reinterpret_cast<const uint8_t*>(conInput_.data()), n);
            conInput_.erase(0, n);
            return n;
        }
        case dos::Device::None: {
            std::vector<uint8_t> data(count);
            uint32_t n = fs_->Read(file, data.data(), count);
            CopyOut(buffer, data.data(), n);
            return uint16_t(n);
        }
        default: return 0;
    }
}

uint16_t DosKernel::WriteHandle(dos::OpenFile& file, FarPtr buffer, uint16_t count) {
    std::vector<uint8_t> data(count);
    CopyIn(data.data(), buffer, count);
    switch (file.device) {
        case dos::Device::Console:
            for (uint8_t c : data) Output(c);
            return count;
        case dos::Device::Printer:
            for (uint8_t c : data) PrinterOut(c);
            return count;
        case dos::Device::None: return uint16_t(fs_->Write(file, data.data(), count));
        default: return count;
    }
}

// ---------------------------------------------------------------------------
// Drives

int DosKernel::DriveFrom(uint8_t number) {
    int drive = number == 0 ? fs_->defaultDrive() : number - 1;
    return fs_->DriveExists(drive) ? drive : -1;
}

FarPtr DosKernel::FillDpb(int drive, const dos::Geometry& g) {
    static_assert(sizeof(platform::DriveParameterBlock) <= kDpbSize);
    FarPtr at{Layout::kDosSegment, uint16_t(kDpbOffset + kDpbSize * drive)};
    uint8_t shift = 0;
    while ((1u << shift) < g.sectorsPerCluster) ++shift;
    const FarPtr header = Device(kBlock);
    const bool last = drive + 1 >= fs_->driveCount();
    const FarPtr next = last ? FarPtr{0xFFFF, 0xFFFF}
                             : FarPtr{Layout::kDosSegment, uint16_t(at.offset + kDpbSize)};
    platform::DriveParameterBlock b{};
    b.drive = uint8_t(drive);
    b.unit = uint8_t(drive);
    b.bytesPerSector = g.bytesPerSector;
    b.clusterMask = uint8_t(g.sectorsPerCluster - 1);
    b.clusterShift = shift;
    b.reservedSectors = g.reservedSectors;
    b.fatCount = g.fatCount;
    b.rootEntries = g.rootEntries;
    b.firstDataSector = uint16_t(g.firstDataSector);
    b.maxCluster = g.maxCluster;
    // One byte in the layout of DOS 2 and 3.
    b.sectorsPerFat = uint8_t(std::min<uint16_t>(g.sectorsPerFat, 0xFF));
    b.rootDirSector = uint16_t(g.rootDirSector);
    b.device = {header.offset, header.segment};
    b.media = g.media;
    b.accessFlag = 0;
    b.next = {next.offset, next.segment};
    b.searchStart = 2;
    b.freeClusters = 0xFFFF;
    CopyOut(at, reinterpret_cast<const uint8_t*>(&b), sizeof b);
    return at;
}

void DosKernel::WriteFound(const dos::FindState& state, const platform::DirEntry& e) {
    platform::FindRecord found{};
    found.drive = uint8_t(state.drive + 1);
    std::memcpy(found.pattern, state.pattern.data(), sizeof found.pattern);
    found.searchAttributes = uint8_t(state.attributes);
    found.nextEntry = state.nextIndex;
    found.directoryCluster = state.directory;
    found.attributes = e.attributes;
    found.time = e.time;
    found.date = e.date;
    found.size = e.size;
    std::string name = dos::ShowName(platform::NameBytes(e));
    std::memcpy(found.name, name.data(), std::min<size_t>(name.size(), 12));
    CopyOut(dta_, reinterpret_cast<const uint8_t*>(&found), sizeof found);
}

// ---------------------------------------------------------------------------
// INT 21h

void DosKernel::Int21(Registers& r) {
    fs_->SetVersion(machine_.config().dosVersion);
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
    uint8_t function = r.ah();
    switch (function) {
        case 0x00: throw ProgramEnded{0, false};
        case 0x01: r.set_al(ConsoleIn(true, true)); break;
        case 0x02: Output(r.dl()); break;
        case 0x03: r.set_al(0); break;  // nothing on the serial port
        case 0x04: break;
        case 0x05:
            try {
                PrinterOut(r.dl());
            } catch (const DosFailure&) {
            }
            break;
        case 0x06:
            if (r.dl() != 0xFF) {
                Output(r.dl());
                break;
            }
            if (scanPending_) {
                r.set_al(ConsoleIn(false, false));
                r.set_zero(false);
                break;
            }
            if (uint16_t key; KeyWaiting(key)) {
                r.set_al(ConsoleIn(false, false));
                r.set_zero(false);
            } else {
                r.set_al(0);
                r.set_zero(true);
            }
            break;
        case 0x07: r.set_al(ConsoleIn(false, false)); break;
        case 0x08: r.set_al(ConsoleIn(false, true)); break;
        case 0x09: {
            FarPtr at = r.ds_dx();
            for (uint32_t i = 0; i < 0x10000; ++i) {
                uint8_t c = machine_.ReadByte((at + i).Linear());
                if (c == '$') break;
                Output(c);
            }
            break;
        }
        case 0x0A: BufferedInput(r.ds_dx()); break;
        case 0x0B: {
            uint16_t key = 0;
            bool waiting = scanPending_ || KeyWaiting(key);
            if (waiting && !scanPending_ && (key == 0 || uint8_t(key) == 3)) {
                ReadKey();
                Break();
                waiting = KeyWaiting(key);
            }
            r.set_al(waiting ? 0xFF : 0x00);
            break;
        }
        case 0x0C: {
            // Throw away what was typed ahead, then read as the function in AL.
            scanPending_ = false;
            uint16_t key;
            for (int i = 0; i < 64 && KeyWaiting(key); ++i) ReadKey();
            uint8_t then = r.al();
            if (then == 0x01 || then == 0x06 || then == 0x07 || then == 0x08 || then == 0x0A) {
                r.set_ah(then);
                Dispatch(r);
                r.set_ah(0x0C);
            }
            break;
        }
        case 0x0D: machine_.drives().Flush(); break;
        case 0x0E:
            if (fs_->DriveExists(r.dl())) fs_->SetDefaultDrive(r.dl());
            r.set_al(uint8_t(std::min(fs_->driveCount(), 26)));
            break;
        case 0x19: r.set_al(uint8_t(fs_->defaultDrive())); break;
        case 0x1A: dta_ = r.ds_dx(); break;
        case 0x1B:
        case 0x1C:
        case 0x1F:
        case 0x32: {
            uint8_t number = (function == 0x1C || function == 0x32) ? r.dl() : 0;
            int drive = DriveFrom(number);
            try {
                if (drive < 0) throw DosFailure{DosError::InvalidDrive};
                dos::Geometry g = fs_->Layout(drive);
                FarPtr dpb = FillDpb(drive, g);
                r.ds = dpb.segment;
                if (function == 0x1F || function == 0x32) {
                    r.bx = dpb.offset;
                    r.set_al(0);
                } else {
                    r.bx = uint16_t(dpb.offset + 0x16);
                    r.set_al(g.sectorsPerCluster);
                    r.cx = g.bytesPerSector;
                    r.dx = g.clusters();
                }
            } catch (const DosFailure&) {
                r.set_al(0xFF);
            }
            break;
        }
        case 0x25: machine_.SetVector(r.al(), r.ds_dx()); break;
        case 0x2A: {
            std::time_t now = std::time(nullptr);
            std::tm t{};
            localtime_r(&now, &t);
            r.cx = uint16_t(t.tm_year + 1900);
            r.set_dh(uint8_t(t.tm_mon + 1));
            r.set_dl(uint8_t(t.tm_mday));
            r.set_al(uint8_t(t.tm_wday));
            break;
        }
        case 0x2B:
        case 0x2D: r.set_al(0xFF); break;  // the host clock is not ours to set
        case 0x2C: {
            timespec now{};
            clock_gettime(CLOCK_REALTIME, &now);
            std::tm t{};
            localtime_r(&now.tv_sec, &t);
            r.set_ch(uint8_t(t.tm_hour));
            r.set_cl(uint8_t(t.tm_min));
            r.set_dh(uint8_t(std::min(t.tm_sec, 59)));
            r.set_dl(uint8_t(now.tv_nsec / 10000000));
            break;
        }
        case 0x2F:
            r.es = dta_.segment;
            r.bx = dta_.offset;
            break;
        case 0x30:
            r.ax = machine_.config().dosVersion;
            r.bx = 0;
            r.cx = 0;
            break;
        case 0x31: throw ProgramEnded{r.al(), true};
        case 0x33:
            if (r.al() == 0) {
                r.set_dl(breakChecking_ ? 1 : 0);
            } else if (r.al() == 1) {
                breakChecking_ = r.dl() != 0;
            } else {
                r.set_al(0xFF);
            }
            break;
        case 0x35: {
            FarPtr v = machine_.Vector(r.al());
            r.es = v.segment;
            r.bx = v.offset;
            break;
        }
        case 0x36: {
            int drive = DriveFrom(r.dl());
            try {
                if (drive < 0) throw DosFailure{DosError::InvalidDrive};
                dos::Geometry g = fs_->Layout(drive);
                r.bx = uint16_t(fs_->FreeClusters(drive));
                r.ax = g.sectorsPerCluster;
                r.cx = g.bytesPerSector;
                r.dx = g.clusters();
            } catch (const DosFailure&) {
                r.ax = 0xFFFF;
            }
            break;
        }
        case 0x39: fs_->MakeDirectory(ReadString(r.ds_dx())); break;
        case 0x3A: fs_->RemoveDirectory(ReadString(r.ds_dx())); break;
        case 0x3B: fs_->ChangeDirectory(ReadString(r.ds_dx())); break;
        case 0x3C: {
            std::string path = ReadString(r.ds_dx());
            // A handle must be free before anything is made on the disk.
            auto free = std::find(handles_.begin(), handles_.end(), nullptr);
            if (free == handles_.end()) throw DosFailure{DosError::TooManyOpenFiles};
            r.ax = Allocate(fs_->Create(path, FileAttribute(r.cx)));
            break;
        }
        case 0x3D: {
            if ((r.al() & 0x07) > 2) throw DosFailure{DosError::InvalidAccess};
            std::string path = ReadString(r.ds_dx());
            auto free = std::find(handles_.begin(), handles_.end(), nullptr);
            if (free == handles_.end()) throw DosFailure{DosError::TooManyOpenFiles};
            r.ax = Allocate(fs_->Open(path, uint8_t(r.al() & 0x07)));
            break;
        }
        case 0x3E: {
            auto file = Handle(r.bx);
            // The handle stays open when its entry cannot be written, so
            // that the close can be tried again.
            fs_->Close(*file);
            handles_[r.bx].reset();
            break;
        }
        case 0x3F: {
            auto file = Handle(r.bx);
            if (file->access == 1) throw DosFailure{DosError::AccessDenied};
            r.ax = ReadHandle(*file, r.ds_dx(), r.cx);
            break;
        }
        case 0x40: {
            auto file = Handle(r.bx);
            if (file->access == 0) throw DosFailure{DosError::AccessDenied};
            r.ax = WriteHandle(*file, r.ds_dx(), r.cx);
            break;
        }
        case 0x41: fs_->Delete(ReadString(r.ds_dx())); break;
        case 0x42: {
            auto file = Handle(r.bx);
            uint32_t distance = uint32_t(r.cx) << 16 | r.dx;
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
            break;
        }
        case 0x43: {
            std::string path = ReadString(r.ds_dx());
            if (r.al() == 0)
                r.cx = uint16_t(fs_->GetAttributes(path));
            else if (r.al() == 1)
                fs_->SetAttributes(path, FileAttribute(r.cx));
            else
                throw DosFailure{DosError::InvalidFunction};
            break;
        }
        case 0x47: {
            int drive = DriveFrom(r.dl());
            if (drive < 0) throw DosFailure{DosError::InvalidDrive};
            std::string text = fs_->CurrentDirectory(drive);
            text.resize(std::min<size_t>(text.size(), 63));
            CopyOut(r.ds_si(), reinterpret_cast<const uint8_t*>(text.c_str()), text.size() + 1);
            r.ax = 0x0100;
            break;
        }
        case 0x4C: throw ProgramEnded{r.al(), false};
        case 0x4E: {
            dos::FindState state;
            platform::DirEntry found;
            fs_->FindFirst(ReadString(r.ds_dx()), FileAttribute(r.cx), state, found);
            WriteFound(state, found);
            r.ax = 0;
            break;
        }
        case 0x4F: {
            platform::FindRecord record;
            CopyIn(reinterpret_cast<uint8_t*>(&record), dta_, sizeof record);
            if (record.drive == 0) throw DosFailure{DosError::NoMoreFiles};
            dos::FindState state;
            state.drive = record.drive - 1;
            std::memcpy(state.pattern.data(), record.pattern, 11);
            state.attributes = FileAttribute(record.searchAttributes);
            state.nextIndex = record.nextEntry;
            state.directory = record.directoryCluster;
            platform::DirEntry found;
            fs_->FindNext(state, found);
            WriteFound(state, found);
            r.ax = 0;
            break;
        }
        case 0x51:
        case 0x62: r.bx = Layout::kDosEnd; break;
        case 0x54: r.set_al(0); break;
        case 0x56: fs_->Rename(ReadString(r.ds_dx()), ReadString(r.es_di())); break;
        case 0x57: {
            auto file = Handle(r.bx);
            if (r.al() == 0) {
                dos::Stamp s = file->device == dos::Device::None ? file->stamp : fs_->Now();
                r.cx = s.time;
                r.dx = s.date;
            } else if (r.al() == 1) {
                if (file->device == dos::Device::None) {
                    file->stamp = dos::Stamp{r.dx, r.cx};
                    file->stampSet = true;
                }
            } else {
                throw DosFailure{DosError::InvalidFunction};
            }
            break;
        }
        default:
            // Functions this DOS does not have: the handle-style ones fail
            // with "invalid function".
            if (function >= 0x2F) throw DosFailure{DosError::InvalidFunction};
            // The file control block functions are not served: they fail.
            r.set_al((function >= 0x0F && function <= 0x29) ? 0xFF : 0x00);
            break;
    }
}

}  // namespace machine
