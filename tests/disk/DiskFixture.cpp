#include "DiskFixture.h"

#include <cstring>

#include "platform/DosRecords.h"

namespace disktest {

using platform::FarPtr;
using platform::Registers;

namespace {

constexpr uint16_t kStubSegment = 0xE000;  // where the test's handlers live
// Fixed places for the media byte of 1Ch and the parameter block of 1Fh; each call overwrites what
// the last one left there.
constexpr FarPtr kMediaByteAt{0x0070, 0x0100};
constexpr FarPtr kDpbAt{0x0070, 0x0200};

// Puts the error in AX and sets carry; it returns void so handlers can end with `return
// Fail(...)`.
void Fail(Registers& r, uint16_t error) {
    r.ax = error;
    r.set_carry(true);
}

}  // namespace

// Example for a 360 KB image: 1 reserved sector plus 2 FATs of 2 sectors gives root sector 5. Then
// 112 entries * 32 / 512 = 7 gives data sector 12. That leaves (720 - 12) / 2 = 354 clusters.
void Volume::DosFromBootSector() {
    const auto& boot = platform::RecordAt<platform::BootSector>(bytes.data());
    const platform::BootParameters& p = boot.parameters;
    dos.bytesPerSector = p.bytesPerSector;
    dos.sectorsPerCluster = p.sectorsPerCluster;
    dos.mediaByte = p.mediaDescriptor;
    dos.fatCount = p.fatCount;
    dos.rootEntries = p.rootEntries;
    // Kept in one byte, the size of the parameter block's field.
    dos.sectorsPerFat = uint8_t(p.sectorsPerFat);
    // A 16-bit total of 0 means the count is in the 32-bit field.
    const uint32_t total = p.totalSectors ? p.totalSectors : boot.largeTotalSectors;
    dos.firstRootSector = uint16_t(p.reservedSectors + dos.fatCount * p.sectorsPerFat);
    dos.firstDataSector = uint16_t(dos.firstRootSector + dos.rootEntries * 32 / dos.bytesPerSector);
    dos.clusters = uint16_t((total - dos.firstDataSector) / dos.sectorsPerCluster);
    bytesPerSector = dos.bytesPerSector;
}

void DiskTest::StartMachine() {
    qbtest::ProgramPc::Options options;
    options.config = config;
    options.programCode = false;
    options.keys = &keys;
    program = std::make_unique<qbtest::ProgramPc>(options);
    // Reads onKeyWait at each wait, so a test may set it after the machine starts.
    program->beforeWait = [this] {
        if (onKeyWait) onKeyWait();
    };
    pc = &program->pc();
    image = program->image();
    quenbrix::ProgramState& s = quenbrix::State();
    s.workSegment = image.variablesEnd;
    s.workTop = 0xA000;
    s.runFlags = 0;
    s.videoSegment = 0xB800;

    // Builds the INT 25h (read) or 26h (write) handler. AL holds the drive, DX the first sector,
    // CX the count and DS:BX the buffer.
    auto absolute = [this](bool write) {
        return [this, write](Registers& r) {
            auto found = volumes.find(r.al());
            if (found == volumes.end()) return Fail(r, 2);  // drive not ready
            Volume& v = found->second;
            uint32_t first = r.dx;
            uint16_t count = r.cx;
            FarPtr buffer{r.ds, r.bx};
            // When CX is FFFFh, DS:BX points to a packet holding a 32-bit first sector, a count at
            // +4 and a far buffer at +6.
            if (r.cx == 0xFFFF) {
                FarPtr packet{r.ds, r.bx};
                first = platform::Memory::Word(packet) |
                        uint32_t(platform::Memory::Word(packet + 2)) << 16;
                count = platform::Memory::Word(packet + 4);
                buffer = platform::Memory::Far(packet + 6);
            }
            (write ? v.writes : v.reads).emplace_back(first, count);
            if (write && v.readOnly) return Fail(r, 0);
            // A fault with 0 failures left lets the sector pass. With -1 the count never drops, so
            // it fails every time. For example, {2, 1} fails once with error 2 and then passes.
            for (uint32_t s = first; s < first + count; ++s) {
                auto fault = v.faults.find(s);
                if (fault == v.faults.end() || fault->second.second == 0) continue;
                if (fault->second.second > 0) --fault->second.second;
                return Fail(r, fault->second.first);
            }
            size_t bytes = size_t(count) * v.bytesPerSector;
            size_t at = size_t(first) * v.bytesPerSector;
            // A range beyond the image fails with 8.
            if (at + bytes > v.bytes.size()) return Fail(r, 8);  // sector not found
            auto memory = platform::Memory::Span(buffer, bytes);
            if (write) std::memcpy(v.bytes.data() + at, memory.data(), bytes);
            else std::memcpy(memory.data(), v.bytes.data() + at, bytes);
            r.set_carry(false);
        };
    };
    if (!realDisks) {
        pc->InstallVector(0x25, {kStubSegment, 0x0025}, absolute(false));
        pc->InstallVector(0x26, {kStubSegment, 0x0026}, absolute(true));
    }

    if (realDisks) return;
    // Carry is cleared first, so only Fail returns it set.
    pc->InstallVector(0x21, {kStubSegment, 0x0021}, [this](Registers& r) {
        r.set_carry(false);
        switch (r.ah()) {
            case 0x09:
                // Function 09h prints nothing; it counts a beep when the string starts with BEL
                // (07h).
                if (platform::Memory::Byte({r.ds, r.dx}) == 0x07) ++beeps;
                return;
            case 0x0D: return;
            case 0x0E:
                currentDrive = r.dl();
                // Reports at least 5 drives.
                r.set_al(uint8_t(volumes.size() < 5 ? 5 : volumes.size()));
                return;
            case 0x19: r.set_al(currentDrive); return;
            case 0x1C: {
                // DL 0 means the default drive; otherwise the drive is 1-based.
                uint8_t drive = r.dl() ? uint8_t(r.dl() - 1) : currentDrive;
                auto found = volumes.find(drive);
                if (found == volumes.end()) return r.set_al(0xFF);
                const DosView& d = found->second.dos;
                r.set_al(d.sectorsPerCluster);
                r.cx = d.bytesPerSector;
                r.dx = d.clusters;
                platform::Memory::SetByte(kMediaByteAt, d.mediaByte);
                r.ds = kMediaByteAt.segment;
                r.bx = kMediaByteAt.offset;
                return;
            }
            case 0x1F: {
                auto found = volumes.find(currentDrive);
                if (found == volumes.end()) return r.set_al(0xFF);
                const DosView& d = found->second.dos;
                platform::DriveParameterBlock dpb{};
                dpb.drive = currentDrive;
                dpb.bytesPerSector = d.bytesPerSector;
                // The cluster mask is sectors per cluster minus 1, e.g. 2 gives 1.
                dpb.clusterMask = uint8_t(d.sectorsPerCluster - 1);
                dpb.fatCount = d.fatCount;
                dpb.rootEntries = d.rootEntries;
                dpb.firstDataSector = d.firstDataSector;
                // Cluster numbers start at 2, so 354 clusters give a maximum of 355.
                dpb.maxCluster = uint16_t(d.clusters + 1);
                dpb.sectorsPerFat = d.sectorsPerFat;
                dpb.rootDirSector = d.firstRootSector;
                std::memcpy(platform::Memory::Span(kDpbAt, sizeof dpb).data(), &dpb, sizeof dpb);
                // Runs after the block is filled, so a test can alter any field DOS would report.
                if (found->second.patchDpb) found->second.patchDpb(kDpbAt);
                r.set_al(0);
                r.ds = kDpbAt.segment;
                r.bx = kDpbAt.offset;
                return;
            }
            // The vector table is the machine's own, so a handler set with 25h/24h is the one the
            // INT 24h raise below reaches.
            case 0x25: pc->SetVector(r.al(), {r.ds, r.dx}); return;
            case 0x35: {
                FarPtr v = pc->Vector(r.al());
                r.es = v.segment;
                r.bx = v.offset;
                return;
            }
            case 0x3C:
            case 0x3D:
            case 0x3E:
            case 0x3F:
            case 0x40: {
                // Logged before any scripted failure.
                fileCalls.push_back({r.ah(), r.al(), r.bx, r.cx});
                // Each pass raises INT 24h with the device error in DI. Answer 0 goes on to the
                // scripted error, 3 fails with 83, and any other answer raises again while raises
                // are left.
                while (criticalRaises > 0) {
                    --criticalRaises;
                    Registers e;
                    e.di = criticalDeviceError;
                    platform::Interrupt(0x24, e);
                    criticalAnswers.push_back(e.al());
                    if (e.al() == 0) break;               // ignore: go on
                    if (e.al() == 3) return Fail(r, 83);  // fail
                }
                uint16_t error = 0;
                // Each call consumes one scripted error; an error of 0 means success.
                if (!fileErrors.empty()) {
                    error = fileErrors.front();
                    fileErrors.pop_front();
                }
                if (error) return Fail(r, error);
                // Create and open hand out handles counting up from nextHandle.
                if (r.ah() == 0x3C || r.ah() == 0x3D) r.ax = nextHandle++;
                else if (r.ah() == 0x3F) r.ax = uint16_t(r.cx / 2);  // half asked: a short read
                else if (r.ah() == 0x40) {
                    // Only bytes written to handle 4 are kept in printed.
                    if (r.bx == 4) {
                        auto bytes = platform::Memory::Span({r.ds, r.dx}, r.cx);
                        printed.insert(printed.end(), bytes.begin(), bytes.end());
                    }
                    r.ax = r.cx;
                } else r.ax = 0;
                return;
            }
            default: return;
        }
    });
}

Volume& DiskTest::Insert(uint8_t drive, std::vector<uint8_t> bytes) {
    // Resets any volume already in the drive to defaults, clearing its faults, reads and writes.
    // The returned reference stays valid because std::map does not move its elements.
    Volume& v = volumes[drive];
    v = Volume{};
    v.bytes = std::move(bytes);
    v.DosFromBootSector();
    return v;
}

void DiskTest::PressKeys(const std::string& text) {
    for (char c : text) keys.push_back(qbtest::Char(c));
}

std::string DiskTest::ScreenRow(int row, int column, int width) const {
    std::string text;
    FarPtr video{quenbrix::State().videoSegment, 0};
    for (int c = column; c < column + width; ++c)
        text += char(platform::Memory::Byte(video + uint32_t((row * 80 + c) * 2)));
    return text;
}

uint8_t DiskTest::AttributeAt(int row, int column) const {
    FarPtr video{quenbrix::State().videoSegment, 0};
    return platform::Memory::Byte(video + uint32_t((row * 80 + column) * 2 + 1));
}

void DiskTest::PaintScreen() {
    FarPtr video{quenbrix::State().videoSegment, 0};
    for (int i = 0; i < 80 * 25; ++i) {
        // Characters cycle a to z and attributes run 10h to 6Fh, so neighbouring cells differ.
        platform::Memory::SetByte(video + uint32_t(i * 2), uint8_t('a' + i % 26));
        platform::Memory::SetByte(video + uint32_t(i * 2 + 1), uint8_t(0x10 + i % 0x60));
    }
}

}  // namespace disktest
