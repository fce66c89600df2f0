#include "DiskFixture.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>


namespace disktest {

using platform::FarPtr;
using platform::Registers;

namespace {

constexpr uint16_t kStubSegment = 0xE000;  // where the test's handlers live
constexpr FarPtr kMediaByteAt{0x0070, 0x0100};
constexpr FarPtr kDpbAt{0x0070, 0x0200};

uint16_t Word(const uint8_t* at) { return uint16_t(at[0] | at[1] << 8); }

void Fail(Registers& r, uint16_t error) {
    r.ax = error;
    r.set_carry(true);
}

}  // namespace

void Volume::DosFromBootSector() {
    const uint8_t* b = bytes.data();
    dos.bytesPerSector = Word(b + 0x0B);
    dos.sectorsPerCluster = b[0x0D];
    dos.mediaByte = b[0x15];
    dos.fatCount = b[0x10];
    dos.rootEntries = Word(b + 0x11);
    dos.sectorsPerFat = uint8_t(Word(b + 0x16));
    uint32_t total = Word(b + 0x13) ? Word(b + 0x13) : uint32_t(b[0x20] | b[0x21] << 8 | b[0x22] << 16);
    dos.firstRootSector = uint16_t(Word(b + 0x0E) + dos.fatCount * Word(b + 0x16));
    dos.firstDataSector = uint16_t(dos.firstRootSector + dos.rootEntries * 32 / dos.bytesPerSector);
    dos.clusters = uint16_t((total - dos.firstDataSector) / dos.sectorsPerCluster);
    bytesPerSector = dos.bytesPerSector;
}

int Run(const std::string& command, std::string* output) {
    std::string full = command + " 2>&1";
    FILE* pipe = popen(full.c_str(), "r");
    if (!pipe) return -1;
    char buffer[512];
    std::string text;
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    int status = pclose(pipe);
    if (output) *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string TempDirectory() {
    std::string pattern = std::filesystem::temp_directory_path() / "quenbrix-disk-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    if (!mkdtemp(name.data())) return {};
    return name.data();
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::vector<uint8_t> bytes(size_t(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    return bytes;
}

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

namespace {
struct Scratch {
    std::string dir = TempDirectory();
    ~Scratch() { std::filesystem::remove_all(dir); }
    std::string Path(const std::string& name) const { return dir + "/" + name; }
};
}  // namespace

std::vector<uint8_t> MakeFatImage(const std::string& options, unsigned kilobytes,
                                  const std::vector<std::pair<std::string, std::string>>& files) {
    Scratch scratch;
    std::string image = scratch.Path("volume.img");
    std::string report;
    if (Run("mkfs.fat -C --invariant " + options + " " + image + " " + std::to_string(kilobytes),
            &report) != 0) {
        ADD_FAILURE() << "mkfs.fat failed: " << report;
        return {};
    }
    for (const auto& [name, content] : files) {
        std::string source = scratch.Path("content");
        WriteFileBytes(source, std::vector<uint8_t>(content.begin(), content.end()));
        if (Run("mcopy -o -i " + image + " " + source + " ::" + name, &report) != 0)
            ADD_FAILURE() << "mcopy failed: " << report;
    }
    return ReadFileBytes(image);
}

int CheckImage(const std::vector<uint8_t>& bytes, std::string* report) {
    Scratch scratch;
    std::string image = scratch.Path("check.img");
    std::vector<uint8_t> judged = bytes;
    const uint8_t copies = bytes[0x10];
    if (copies > 2) {
        const uint32_t reserved = Word(&bytes[0x0E]), perFat = Word(&bytes[0x16]);
        const uint32_t bps = Word(&bytes[0x0B]);
        for (uint32_t k = 1; k < copies; ++k)
            if (std::memcmp(&bytes[(reserved + k * perFat) * bps], &bytes[reserved * bps],
                            perFat * bps) != 0) {
                if (report) *report = "FAT copy " + std::to_string(k + 1) + " differs from copy 1";
                return 1;
            }
        const uint32_t moved = reserved + (copies - 2) * perFat;
        judged[0x0E] = uint8_t(moved);
        judged[0x0F] = uint8_t(moved >> 8);
        judged[0x10] = 2;
    }
    WriteFileBytes(image, judged);
    return Run("fsck.fat -n " + image, report);
}

int Mtools(std::vector<uint8_t>& bytes, const std::string& command, const std::string& arguments,
           std::string* output) {
    Scratch scratch;
    std::string image = scratch.Path("tools.img");
    WriteFileBytes(image, bytes);
    int status = Run("MTOOLS_SKIP_CHECK=1 " + command + " -i " + image + " " + arguments, output);
    bytes = ReadFileBytes(image);
    return status;
}

void DiskTest::SetUp() {
    pc = std::make_unique<machine::Machine>(config);
    platform::Attach(pc.get());
    static const uint8_t kCode[0x600] = {};  // room for the native handlers' addresses
    image = pc->LoadProgram(kCode, 0);
    quenbrix::State() = quenbrix::ProgramState{};
    quenbrix::ProgramState& s = quenbrix::State();
    s.workSegment = image.variablesEnd;
    s.workTop = 0xA000;
    s.runFlags = 0;
    s.videoSegment = 0xB800;

    auto absolute = [this](bool write) {
        return [this, write](Registers& r) {
            auto found = volumes.find(r.al());
            if (found == volumes.end()) return Fail(r, 2);  // drive not ready
            Volume& v = found->second;
            uint32_t first = r.dx;
            uint16_t count = r.cx;
            FarPtr buffer{r.ds, r.bx};
            if (r.cx == 0xFFFF) {
                FarPtr packet{r.ds, r.bx};
                first = platform::Memory::Word(packet) | uint32_t(platform::Memory::Word(packet + 2)) << 16;
                count = platform::Memory::Word(packet + 4);
                buffer = platform::Memory::Far(packet + 6);
            }
            (write ? v.writes : v.reads).emplace_back(first, count);
            if (write && v.readOnly) return Fail(r, 0);
            for (uint32_t s = first; s < first + count; ++s) {
                auto fault = v.faults.find(s);
                if (fault == v.faults.end() || fault->second.second == 0) continue;
                if (fault->second.second > 0) --fault->second.second;
                return Fail(r, fault->second.first);
            }
            size_t bytes = size_t(count) * v.bytesPerSector;
            size_t at = size_t(first) * v.bytesPerSector;
            if (at + bytes > v.bytes.size()) return Fail(r, 8);  // sector not found
            auto memory = platform::Memory::Span(buffer, bytes);
            if (write)
                std::memcpy(v.bytes.data() + at, memory.data(), bytes);
            else
                std::memcpy(memory.data(), v.bytes.data() + at, bytes);
            r.set_carry(false);
        };
    };
    if (!realDisks) {
        pc->InstallVector(0x25, {kStubSegment, 0x0025}, absolute(false));
        pc->InstallVector(0x26, {kStubSegment, 0x0026}, absolute(true));
    }

    pc->InstallVector(0x16, {kStubSegment, 0x0016}, [this](Registers& r) {
        switch (r.ah()) {
            case 0x00:
                if (onKeyWait) onKeyWait();
                if (keys.empty()) throw NoMoreKeys{};
                r.ax = keys.front().Word();
                keys.pop_front();
                break;
            case 0x01:
                r.set_zero(keys.empty());
                if (!keys.empty()) r.ax = keys.front().Word();
                break;
            default:
                r.ax = 0;
        }
    });

    if (realDisks) return;
    pc->InstallVector(0x21, {kStubSegment, 0x0021}, [this](Registers& r) {
        r.set_carry(false);
        switch (r.ah()) {
            case 0x09:
                if (platform::Memory::Byte({r.ds, r.dx}) == 0x07) ++beeps;
                return;
            case 0x0D:
                return;
            case 0x0E:
                currentDrive = r.dl();
                r.set_al(uint8_t(volumes.size() < 5 ? 5 : volumes.size()));
                return;
            case 0x19:
                r.set_al(currentDrive);
                return;
            case 0x1C: {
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
                platform::Memory::Fill(kDpbAt, 0, 0x12);
                platform::Memory::SetByte(kDpbAt, currentDrive);
                platform::Memory::SetWord(kDpbAt + 0x02, d.bytesPerSector);
                platform::Memory::SetByte(kDpbAt + 0x04, uint8_t(d.sectorsPerCluster - 1));
                platform::Memory::SetByte(kDpbAt + 0x08, d.fatCount);
                platform::Memory::SetWord(kDpbAt + 0x09, d.rootEntries);
                platform::Memory::SetWord(kDpbAt + 0x0B, d.firstDataSector);
                platform::Memory::SetWord(kDpbAt + 0x0D, uint16_t(d.clusters + 1));
                platform::Memory::SetByte(kDpbAt + 0x0F, d.sectorsPerFat);
                platform::Memory::SetWord(kDpbAt + 0x10, d.firstRootSector);
                if (found->second.patchDpb) found->second.patchDpb(kDpbAt);
                r.set_al(0);
                r.ds = kDpbAt.segment;
                r.bx = kDpbAt.offset;
                return;
            }
            case 0x25:
                pc->SetVector(r.al(), {r.ds, r.dx});
                return;
            case 0x35: {
                FarPtr v = pc->Vector(r.al());
                r.es = v.segment;
                r.bx = v.offset;
                return;
            }
            case 0x3C: case 0x3D: case 0x3E: case 0x3F: case 0x40: {
                fileCalls.push_back({r.ah(), r.al(), r.bx, r.cx});
                while (criticalRaises > 0) {
                    --criticalRaises;
                    Registers e;
                    e.di = criticalDeviceError;
                    platform::Interrupt(0x24, e);
                    criticalAnswers.push_back(e.al());
                    if (e.al() == 0) break;             // ignore: go on
                    if (e.al() == 3) return Fail(r, 83);  // fail
                }
                uint16_t error = 0;
                if (!fileErrors.empty()) {
                    error = fileErrors.front();
                    fileErrors.pop_front();
                }
                if (error) return Fail(r, error);
                if (r.ah() == 0x3C || r.ah() == 0x3D) r.ax = nextHandle++;
                else if (r.ah() == 0x3F) r.ax = uint16_t(r.cx / 2);  // half asked: a short read
                else if (r.ah() == 0x40) {
                    if (r.bx == 4) {
                        auto bytes = platform::Memory::Span({r.ds, r.dx}, r.cx);
                        printed.insert(printed.end(), bytes.begin(), bytes.end());
                    }
                    r.ax = r.cx;
                } else r.ax = 0;
                return;
            }
            default:
                return;
        }
    });
}

void DiskTest::TearDown() { platform::Attach(nullptr); }

Volume& DiskTest::Insert(uint8_t drive, std::vector<uint8_t> bytes) {
    Volume& v = volumes[drive];
    v = Volume{};
    v.bytes = std::move(bytes);
    v.DosFromBootSector();
    return v;
}

void DiskTest::PressKeys(const std::string& text) {
    for (char c : text) {
        platform::Bios::Key key;
        key.ascii = uint8_t(c);
        key.scan = c == 0x1B ? 0x01 : 0x10;
        keys.push_back(key);
    }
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
        platform::Memory::SetByte(video + uint32_t(i * 2), uint8_t('a' + i % 26));
        platform::Memory::SetByte(video + uint32_t(i * 2 + 1), uint8_t(0x10 + i % 0x60));
    }
}

}  // namespace disktest
