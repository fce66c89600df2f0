/*
 * Wires DOS into the machine and supplies the helpers that the INT 21h groups call. The
 * constructor and Install build the file system on callbacks that reach the drives and the
 * critical-error path, hook vectors 20h-29h, write the device header chain into DOS memory and
 * open the standard handles; ResetForNextRun restores the same state between programs. Console I/O
 * goes through BIOS INT 16h and INT 10h, with `column_` tracking the cursor for tabs and erasing,
 * and `scanPending_`/`pendingScan_` splitting extended keys into two reads. Handle slots hold
 * shared OpenFile objects, the transfer address `dta_` receives find records, and DPBs go to fixed
 * per-drive slots.
 */
#include "machine/dos/DosKernel.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "machine/dos/Printer.h"
#include "machine/drives/Drives.h"

namespace machine {

using dos::Answer;
using dos::DosFailure;
using platform::DosError;

namespace {

// Order of the headers in the device chain; kBlock comes last and is the header that drive
// critical errors point INT 24h at, and kDeviceCount sizes kHeaders.
enum DeviceIndex { kNul, kCon, kAux, kPrn, kClock, kBlock, kDeviceCount };

// DOS's editing keys (scan codes).
constexpr uint8_t kF1 = 0x3B, kF2 = 0x3C, kF3 = 0x3D, kF4 = 0x3E, kF5 = 0x3F;
constexpr uint8_t kLeft = 0x4B, kRight = 0x4D, kIns = 0x52, kDel = 0x53;

}  // namespace

DosKernel::DosKernel(Machine& machine) : machine_(machine) {
    driveCount_ = [this] { return machine_.drives().logicalCount(); };
    driveAt_ = [this](int drive) { return machine_.drives().Logical(drive); };
    // The file system's lambdas call through driveCount_ and driveAt_ instead of copying them, so
    // a later UseDrives that swaps those functions is seen by the file system without rebuilding
    // it.
    fs_ = std::make_unique<dos::FileSystem>(
        [this] { return driveCount_(); }, [this](int drive) { return driveAt_(drive); },
        [this](const dos::CriticalError& e) { return Critical(e); });
    fs_->SetWriteCount([this] { return machine_.power().writes(); });
    // The transfer area starts at offset 80h of segment kDosEnd; ResetForNextRun puts it back
    // there.
    dta_ = FarPtr{Layout::kDosEnd, 0x80};
}

DosKernel::~DosKernel() = default;

void DosKernel::Install() {
    // The version decides whether FAT32 volumes are DOS's; the drives are
    // attached by now, so it is known (the image commands call DOS's file
    // system without INT 21h).
    fs_->SetVersion(machine_.dosVersion());
    // INT 20h ends the program with code 0 and keeps nothing resident.
    machine_.InstallVector(0x20, Entry(0), [](Registers&) { throw ProgramEnded{0, false}; });
    machine_.InstallVector(0x21, Entry(1), [this](Registers& r) { Int21(r); });
    // Without a handler of the program's, Ctrl-Break ends the program and a
    // critical error fails the call.
    machine_.InstallVector(0x23, Entry(2), [](Registers& r) { r.set_carry(true); });
    // AL = 3 is the answer that AskCriticalHandler's default case turns into Answer::Fail.
    machine_.InstallVector(0x24, Entry(3), [](Registers& r) { r.set_al(3); });
    // INT 27h keeps DX bytes (rounded up to paragraphs).
    machine_.InstallVector(0x27, Entry(4), [](Registers& r) {
        // The sum is done in 32 bits so DX = FFFFh gives (65535 + 15) / 16 = 4096 paragraphs
        // instead of wrapping; DX = 100 gives 7.
        throw ProgramEnded{0, true, uint16_t((uint32_t(r.dx) + 15) / 16)};
    });
    // INT 28h (idle) does nothing; INT 29h writes AL through Output, so the tab and column rules
    // apply.
    machine_.InstallVector(0x28, Entry(5), [](Registers&) {});
    machine_.InstallVector(0x29, Entry(6), [this](Registers& r) { Output(r.al()); });

    // The device chain: NUL, CON, AUX, PRN, CLOCK$, then the disk drives.
    struct Header {
        // Written little-endian at bytes 4-5 of each header.
        uint16_t attributes;
        const char* name;
    };
    static const Header kHeaders[kDeviceCount] = {
        {0x8004, "NUL     "}, {0x8013, "CON     "}, {0x8000, "AUX     "},
        {0xA000, "PRN     "}, {0x8008, "CLOCK$  "}, {0x0000, "\x01\0\0\0\0\0\0\0"},
    };
    // Each 18-byte header holds the far pointer to the next header at bytes 0-3 (offset, then
    // segment), the attributes at 4-5, zeros at 6-9 and the 8-byte name at 10-17; the last one
    // points to FFFF:FFFF to end the chain.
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

    OpenStandardHandles();

    // On a one-drive machine, using the diskette as the other drive asks
    // for that drive's diskette first.
    machine_.drives().SetSingleDrivePrompt([this](char letter) {
        std::string text = "\r\nInsert diskette for drive ";
        text += letter;
        text += ": and strike\r\nany key when ready\r\n";
        for (char c : text) Output(uint8_t(c));
        // Any key continues; the key itself is discarded.
        ReadKey();
        Output('\r');
        Output('\n');
    });

    // Passes the current functions back in so that the default drive is chosen as at start.
    UseDrives(driveCount_, driveAt_);
}

void DosKernel::OpenStandardHandles() {
    // Handles 0-2 are the console, 3 AUX and 4 the printer; no other is open.
    auto device = [](dos::Device d) {
        // Access 2 lets both reads and writes through, since 3Fh refuses access 1 and 40h refuses
        // access 0.
        auto file = std::make_shared<dos::OpenFile>();
        file->device = d;
        file->access = 2;
        return file;
    };
    // Empties every slot first, so no file of an earlier run stays reachable through a handle.
    handles_ = {};
    auto console = device(dos::Device::Console);
    // One object in three slots: closing handle 0 only empties its slot, and 1 and 2 stay usable.
    handles_[0] = handles_[1] = handles_[2] = console;
    handles_[3] = device(dos::Device::Aux);
    handles_[4] = device(dos::Device::Printer);
}

void DosKernel::ResetForNextRun() {
    // The version is set before the drives are forgotten and attached again, so FAT32 volumes are
    // judged by this run's version.
    fs_->SetVersion(machine_.dosVersion());
    OpenStandardHandles();
    fs_->ForgetDrives();
    dta_ = FarPtr{Layout::kDosEnd, 0x80};
    breakChecking_ = false;
    pendingScan_ = 0;
    scanPending_ = false;
    column_ = 0;
    conInput_.clear();
    conTemplate_.clear();
    lastCritical_.reset();
    UseDrives(driveCount_, driveAt_);
}

// Example: A: and B: diskettes and C: a hard disk gives drive 2; only drives from C: up are
// examined, and at most 26.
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
    // At most 128 bytes are read; a name without a zero byte in that span fails as "path not
    // found".
    std::string text;
    for (uint16_t i = 0; i < 128; ++i) {
        uint8_t c = machine_.ReadByte((at + i).Linear());
        if (c == 0) return text;
        text += char(c);
    }
    throw DosFailure{DosError::PathNotFound};
}

// Returns a host pointer only when the whole range lies inside RAM; the 64-bit sum keeps base +
// length from wrapping. Example: base F FFF0h and length 20h against 1 MiB gives 10 0010h, past
// the end, so null.
uint8_t* DosKernel::InMemory(FarPtr at, size_t length) {
    const uint32_t base = at.Linear();
    return uint64_t(base) + length <= machine_.memoryBytes() ? machine_.raw() + base : nullptr;
}

void DosKernel::CopyOut(FarPtr to, const uint8_t* from, size_t length) {
    if (uint8_t* ram = InMemory(to, length)) {
        std::memcpy(ram, from, length);
        return;
    }
    // Past the end of memory: byte by byte, as the machine takes them.
    uint32_t base = to.Linear();
    for (size_t i = 0; i < length; ++i) machine_.WriteByte(base + uint32_t(i), from[i]);
}

void DosKernel::CopyIn(uint8_t* to, FarPtr from, size_t length) {
    if (length == 0) return;  // `to` may be the data of an empty vector: null
    if (const uint8_t* ram = InMemory(from, length)) {
        std::memcpy(to, ram, length);
        return;
    }
    uint32_t base = from.Linear();
    for (size_t i = 0; i < length; ++i) to[i] = machine_.ReadByte(base + uint32_t(i));
}

// ---------------------------------------------------------------------------
// Critical errors

Answer DosKernel::Critical(const dos::CriticalError& e) {
    lastCritical_ = e;
    // Bit 0 is set for a write and the area number goes in from bit 1 up.
    uint8_t flags = uint8_t((e.write ? 0x01 : 0) | uint8_t(e.area) << 1);
    return AskCriticalHandler(flags, uint8_t(e.drive), e.error, Device(kBlock));
}

Answer DosKernel::DeviceCritical(FarPtr header, DeviceError error, bool write) {
    // Character-device errors carry drive 0 and the data area; bit 7 of the flags marks them as
    // device errors.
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
    uint16_t version = machine_.dosVersion();
    // The low byte is the major version and the high byte the minor: 0A03h (3.10) and 0005h (5.0)
    // add 38h, while 1E02h (2.30) does not.
    if ((version & 0xFF) > 3 || ((version & 0xFF) == 3 && (version >> 8) >= 10)) flags |= 0x38;
    r.set_ah(flags);
    r.set_al(drive);
    r.di = uint8_t(error);
    r.bp = header.segment;
    r.si = header.offset;
    machine_.Interrupt(0x24, r);
    // 0 ignore, 1 retry, 2 ends the program from here, and 3 or any other value fails.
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
    // INT 16h function 0 waits for a key; AH is the scan code and AL the character.
    Registers r;
    r.set_ah(0x00);
    machine_.Interrupt(0x16, r);
    return r.ax;
}

bool DosKernel::KeyWaiting(uint16_t& key) {
    Registers r;
    r.set_ah(0x01);
    // Zero is set before the call, so a handler that leaves the flags alone reports no key.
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
    // Moves to the next multiple of 8 and always writes at least one space: from column 3 five
    // spaces reach 8, from column 8 eight spaces reach 16.
    if (c == '\t') {
        do {
            teletype(' ');
            ++column_;
        } while (column_ % 8 != 0);
        return;
    }
    teletype(c);
    // Backspace never takes the column below 0; line feed and other control bytes leave it
    // unchanged.
    if (c == '\r') column_ = 0;
    else if (c == '\b') {
        if (column_ > 0) --column_;
    } else if (c >= 0x20) ++column_;
}

// Echoes a character as the line editor shows it (control characters as
// ^X) and records how many columns it took.
void DosKernel::Echo(uint8_t c, std::string& widths) {
    int before = column_;
    if (c < 0x20 && c != '\t') {
        Output('^');
        Output(uint8_t(c + 0x40));
    } else {
        Output(c);
    }
    // Stored as a char so rubout can erase exactly that many columns; Ctrl-A shows as "^A" and
    // records 2.
    widths += char(std::max(1, column_ - before));
}

// With the default INT 23h handler, which sets carry, this always ends the program.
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

// An extended key comes back over two calls: first 0, then its scan code from pendingScan_.
// Example: F1 (AX = 3B00h) returns 0, and the next call returns 3Bh without reading a key.
uint8_t DosKernel::ConsoleIn(bool echo, bool checkBreak) {
    if (scanPending_) {
        scanPending_ = false;
        return pendingScan_;
    }
    for (;;) {
        uint16_t key = ReadKey();
        uint8_t ascii = uint8_t(key);
        // A key word of 0 is treated as Ctrl-Break; once the break handler returns, the loop reads
        // another key.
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

// The capacity counts the closing CR, so capacity 10 allows 9 characters. `tmpl` is taken by
// reference because F5 replaces it for the caller.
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
        // Erases as many columns as the character took, so "^A" loses both of its cells.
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
        // After a break returns, the line typed so far is dropped and editing starts again, with
        // the template kept.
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
                    // The next key names the target, and the search starts one past the current
                    // place. Example: template "abcabc" at 0 with F2 then 'c' finds 2, copies "ab"
                    // and leaves `at` at 2; F4 would skip to 2 without copying.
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
                // In insert mode typed characters do not move the template place, so template text
                // is inserted around rather than overwritten.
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
            // Only CR is echoed and the line comes back without it; ReadHandle adds the line feed,
            // and BufferedInput does not.
            case '\r': Output('\r'); return line;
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
            // A line feed starts a new screen line without ending input or adding to the line.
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
    // The buffer holds the capacity in byte 0, the count in byte 1, then the text and a CR;
    // capacity 0 returns without reading.
    uint8_t capacity = machine_.ReadByte(buffer.Linear());
    if (capacity == 0) return;
    // The previous line still in the buffer (count, text, CR) is the template.
    std::string tmpl;
    uint8_t previous = machine_.ReadByte((buffer + 1).Linear());
    // Used as the template only when the count fits and a CR follows it: capacity 20, count 5 and
    // a CR at offset 7 give five template bytes.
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
    // Retry writes the byte again, Ignore drops it, Fail ends the call with "failed on critical
    // error", and Terminate throws inside AskCriticalHandler.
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
    // A number past the table or an empty slot fails as "invalid handle".
    if (handle >= handles_.size() || !handles_[handle]) throw DosFailure{DosError::InvalidHandle};
    return handles_[handle];
}

uint16_t DosKernel::Allocate(std::shared_ptr<dos::OpenFile> file) {
    // Takes the lowest free slot: after handle 3 is closed, the next open gets 3 again.
    for (size_t h = 0; h < handles_.size(); ++h) {
        if (!handles_[h]) {
            handles_[h] = std::move(file);
            return uint16_t(h);
        }
    }
    throw DosFailure{DosError::TooManyOpenFiles};
}

uint16_t DosKernel::ReadHandle(dos::OpenFile& file, FarPtr buffer, uint16_t count) {
    switch (file.device) {
        case dos::Device::Console: {
            // A whole line is edited once, stored with CR LF, and handed out over as many reads as
            // needed: "dir" becomes 5 bytes, so a 2-byte read gets "di" and the next gets "r\r\n".
            // The line also becomes the template for the next one.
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
            // Straight into memory when the buffer lies in it.
            if (uint8_t* ram = InMemory(buffer, count))
                return uint16_t(fs_->Read(file, ram, count));
            std::vector<uint8_t> data(count);
            uint32_t n = fs_->Read(file, data.data(), count);
            CopyOut(buffer, data.data(), n);
            return uint16_t(n);
        }
        // Other devices read 0 bytes, which callers see as end of file.
        default: return 0;
    }
}

uint16_t DosKernel::WriteHandle(dos::OpenFile& file, FarPtr buffer, uint16_t count) {
    // A disk write straight from RAM when the buffer fits; otherwise, and for every device, the
    // bytes are first gathered into a copy.
    if (file.device == dos::Device::None) {
        if (const uint8_t* ram = InMemory(buffer, count))
            return uint16_t(fs_->Write(file, ram, count));
    }
    std::vector<uint8_t> data(count);
    CopyIn(data.data(), buffer, count);
    switch (file.device) {
        case dos::Device::Console:
            for (uint8_t c : data) Output(c);
            return count;
        case dos::Device::Printer: {
            // The whole write at once; from a byte the printer does not
            // take on, byte by byte through the critical-error handler.
            size_t done = machine_.printer().Write(data.data(), count);
            for (; done < count; ++done) PrinterOut(data[done]);
            return count;
        }
        case dos::Device::None: return uint16_t(fs_->Write(file, data.data(), count));
        // AUX and other devices accept and discard the bytes, reporting the full count.
        default: return count;
    }
}

// ---------------------------------------------------------------------------
// Drives

int DosKernel::DriveFrom(uint8_t number) {
    // 0 is the default drive and 1 is A:, so DL = 3 gives drive 2 when C: exists and -1 otherwise.
    int drive = number == 0 ? fs_->defaultDrive() : number - 1;
    return fs_->DriveExists(drive) ? drive : -1;
}

FarPtr DosKernel::FillDpb(int drive, const Bpb& g) {
    static_assert(sizeof(platform::DriveParameterBlock) <= kDpbSize);
    // Each drive has a fixed slot at kDpbOffset + kDpbSize * drive in the DOS segment, rewritten
    // on every call.
    FarPtr at{Layout::kDosSegment, uint16_t(kDpbOffset + kDpbSize * drive)};
    uint8_t shift = 0;
    while ((1u << shift) < g.sectorsPerCluster) ++shift;
    const FarPtr header = Device(kBlock);
    const bool last = drive + 1 >= fs_->driveCount();
    // Slots chain to the next drive's slot; the last drive ends the chain with FFFF:FFFF.
    const FarPtr next =
        last ? FarPtr{0xFFFF, 0xFFFF} : FarPtr{Layout::kDosSegment, uint16_t(at.offset + kDpbSize)};
    platform::DriveParameterBlock b{};
    b.drive = uint8_t(drive);
    b.unit = uint8_t(drive);
    b.bytesPerSector = g.bytesPerSector;
    b.clusterMask = uint8_t(g.sectorsPerCluster - 1);
    b.clusterShift = shift;
    b.reservedSectors = g.reservedSectors;
    b.fatCount = g.fatCount;
    b.rootEntries = g.rootEntries;
    b.firstDataSector = uint16_t(g.firstDataSector());
    b.maxCluster = uint16_t(g.maxCluster());
    // One byte in the layout of DOS 2 and 3.
    b.sectorsPerFat = uint8_t(std::min<uint32_t>(g.sectorsPerFat, 0xFF));
    b.rootDirSector = uint16_t(g.rootDirSector());
    b.device = {header.offset, header.segment};
    b.media = g.media;
    b.accessFlag = 0;
    b.next = {next.offset, next.segment};
    b.searchStart = 2;
    // The free-cluster count is left at FFFFh instead of being counted.
    b.freeClusters = 0xFFFF;
    CopyOut(at, reinterpret_cast<const uint8_t*>(&b), sizeof b);
    return at;
}

// The record carries the whole search state so that 4Fh can resume: drive + 1 (0 makes FindNext
// report no more files), pattern, attributes, next index and the directory cluster split into low
// and high words.
void DosKernel::WriteFound(const dos::FindState& state, const platform::DirEntry& e) {
    platform::FindRecord found{};
    found.drive = uint8_t(state.drive + 1);
    std::memcpy(found.pattern, state.pattern.data(), sizeof found.pattern);
    found.searchAttributes = uint8_t(state.attributes);
    found.nextEntry = state.nextIndex;
    found.directoryCluster = uint16_t(state.directory);
    found.directoryClusterHigh = uint16_t(state.directory >> 16);
    found.attributes = e.attributes;
    found.time = e.time;
    found.date = e.date;
    found.size = e.size;
    std::string name = dos::ShowName(platform::NameBytes(e));
    // At most 12 bytes are copied; the record starts zeroed, so "README.TXT" is followed by zeros.
    std::memcpy(found.name, name.data(), std::min<size_t>(name.size(), 12));
    CopyOut(dta_, reinterpret_cast<const uint8_t*>(&found), sizeof found);
}

}  // namespace machine
