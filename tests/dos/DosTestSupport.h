#pragma once
// A machine whose DOS works on in-memory drives, with a scripted keyboard
// and a captured teletype, plus helpers that make images with mkfs.fat and
// mtools and judge them with fsck.fat.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "machine/Machine.h"
#include "machine/dos/DosKernel.h"
#include "machine/drives/Drives.h"
#include "platform/Dos.h"
#include "platform/Machine.h"

namespace dostest {

// A logical drive held in memory: a window of sectors of an image.
class MemoryDrive : public machine::LogicalDrive {
public:
    MemoryDrive(std::vector<uint8_t> image, bool diskette, uint32_t firstSector = 0)
        : image_(std::move(image)), diskette_(diskette), first_(firstSector) {}

    char letter() const override { return 'A'; }
    bool isDiskette() const override { return diskette_; }
    bool present() const override { return present_; }
    uint16_t bytesPerSector() const override { return 512; }
    uint32_t sectorCount() const override { return uint32_t(image_.size() / 512) - first_; }
    uint32_t mediaGeneration() const override { return generation_; }

    machine::IoStatus Read(uint32_t sector, uint32_t count, uint8_t* buffer) override {
        for (uint32_t i = 0; i < count; ++i) {
            if (auto s = Check(sector + i); !s) return s;
            std::copy_n(image_.begin() + Offset(sector + i), 512, buffer + 512 * i);
        }
        return machine::IoStatus::Ok();
    }
    machine::IoStatus Write(uint32_t sector, uint32_t count, const uint8_t* buffer) override {
        for (uint32_t i = 0; i < count; ++i) {
            if (auto s = Check(sector + i); !s) return s;
            if (readOnly) return machine::IoStatus::Fail(machine::DeviceError::WriteProtected);
            std::copy_n(buffer + 512 * i, 512, image_.begin() + Offset(sector + i));
            ++writes;
        }
        return machine::IoStatus::Ok();
    }

    std::vector<uint8_t>& image() { return image_; }
    uint8_t* Sector(uint32_t sector) { return image_.data() + Offset(sector); }
    void Change(std::vector<uint8_t> image) {
        image_ = std::move(image);
        ++generation_;
    }
    void Eject() { present_ = false; }

    std::set<uint32_t> bad;
    bool readOnly = false;
    int writes = 0;

private:
    size_t Offset(uint32_t sector) const { return size_t(first_ + sector) * 512; }
    machine::IoStatus Check(uint32_t sector) const {
        if (!present_) return machine::IoStatus::Fail(machine::DeviceError::NotReady);
        if (sector >= sectorCount())
            return machine::IoStatus::Fail(machine::DeviceError::SectorNotFound);
        if (bad.count(sector)) return machine::IoStatus::Fail(machine::DeviceError::Crc);
        return machine::IoStatus::Ok();
    }

    std::vector<uint8_t> image_;
    bool diskette_;
    uint32_t first_;
    bool present_ = true;
    uint32_t generation_ = 0;
};

struct TempDir {
    std::filesystem::path path;
    TempDir() {
        char name[] = "/tmp/qbdos-XXXXXX";
        path = mkdtemp(name);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string operator/(const std::string& leaf) const { return (path / leaf).string(); }
};

// Runs a shell command; returns its output and sets `status` to its exit code.
inline std::string Shell(const std::string& command, int* status = nullptr) {
    std::string output;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return output;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    int rc = pclose(pipe);
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return output;
}

inline std::vector<uint8_t> ReadHostFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    std::error_code error;
    auto size = std::filesystem::file_size(path, error);
    if (error) return bytes;
    bytes.resize(size);
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size));
    return bytes;
}

inline void WriteHostFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Makes an image with mkfs.fat (arguments before the file name, then the
// size in KB) and returns its bytes.
inline std::vector<uint8_t> MakeImage(const TempDir& dir, const std::string& options, int kb,
                                      const std::string& name = "made.img") {
    std::string path = dir / name;
    std::filesystem::remove(path);
    int status = 0;
    std::string out = Shell("mkfs.fat -C " + options + " " + path + " " + std::to_string(kb), &status);
    EXPECT_EQ(status, 0) << out;
    return ReadHostFile(path);
}

// fsck.fat -n on the bytes; returns its report and sets `clean`.
inline std::string Fsck(const TempDir& dir, const std::vector<uint8_t>& image, bool* clean) {
    std::string path = dir / "judged.img";
    WriteHostFile(path, image);
    int status = 0;
    std::string out = Shell("fsck.fat -n " + path, &status);
    *clean = status == 0;
    return out;
}

// Pattern bytes for file contents.
inline std::vector<uint8_t> Pattern(size_t length, uint32_t seed) {
    std::vector<uint8_t> bytes(length);
    uint32_t x = seed * 2654435761u + 1;
    for (auto& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = uint8_t(x >> 16);
    }
    return bytes;
}

// A machine with in-memory drives, a keyboard fed from `keys` and a
// teletype that writes to `screen`. The platform door is attached to it,
// so the program's typed DOS calls can be used.
class Rig {
public:
    explicit Rig(std::vector<std::shared_ptr<MemoryDrive>> drives, machine::Config config = {})
        : drives_(std::move(drives)) {
        config.printerPath = printerDir_ / "printer.txt";
        pc_ = std::make_unique<machine::Machine>(config);
        platform::Attach(pc_.get());
        static const uint8_t code[16] = {};
        pc_->LoadProgram(code, 0);
        pc_->dos().UseDrives([this] { return int(drives_.size()); },
                             [this](int d) -> machine::LogicalDrive* {
                                 return d < int(drives_.size()) ? drives_[size_t(d)].get() : nullptr;
                             });
        pc_->InstallVector(0x16, {0xF000, 0xE82E}, [this](platform::Registers& r) {
            if (r.ah() == 0x00) {
                if (keys.empty()) throw machine::ScriptEnded{};
                r.ax = keys.front();
                keys.pop_front();
            } else if (r.ah() == 0x01) {
                r.set_zero(keys.empty());
                if (!keys.empty()) r.ax = keys.front();
            }
        });
        pc_->InstallVector(0x10, {0xF000, 0xF065}, [this](platform::Registers& r) {
            if (r.ah() == 0x0E) screen += char(r.al());
        });
    }

    machine::Machine& pc() { return *pc_; }
    MemoryDrive& drive(int d) { return *drives_[size_t(d)]; }
    std::string printerFile() const { return printerDir_ / "printer.txt"; }

    platform::Registers Int21(platform::Registers r) {
        pc_->Interrupt(0x21, r);
        return r;
    }

    // A buffer in machine memory for file data.
    static constexpr platform::FarPtr kBuffer{0x3000, 0};

    std::vector<uint8_t> ReadAll(const char* path) {
        auto opened = platform::Dos::Open(path, 0);
        EXPECT_TRUE(opened.ok) << path << " error " << opened.error;
        std::vector<uint8_t> all;
        if (!opened.ok) return all;
        for (;;) {
            auto got = platform::Dos::Read(opened.value, kBuffer, 0x8000);
            EXPECT_TRUE(got.ok);
            if (!got.ok || got.value == 0) break;
            auto span = platform::Memory::Span(kBuffer, got.value);
            all.insert(all.end(), span.begin(), span.end());
        }
        platform::Dos::Close(opened.value);
        return all;
    }

    void WriteAll(const char* path, const std::vector<uint8_t>& bytes, uint8_t attributes = 0) {
        auto made = platform::Dos::Create(path, attributes);
        ASSERT_TRUE(made.ok) << path << " error " << made.error;
        for (size_t at = 0; at < bytes.size(); at += 0x8000) {
            uint16_t n = uint16_t(std::min<size_t>(0x8000, bytes.size() - at));
            std::copy_n(bytes.begin() + long(at), n, platform::Memory::Span(kBuffer, n).begin());
            auto wrote = platform::Dos::Write(made.value, kBuffer, n);
            ASSERT_TRUE(wrote.ok);
            ASSERT_EQ(wrote.value, n);
        }
        ASSERT_TRUE(platform::Dos::Close(made.value).ok);
    }

    // Names that find-first/next give for a pattern.
    std::vector<std::string> List(const char* pattern, uint8_t attributes = 0x16) {
        std::vector<std::string> names;
        platform::FarPtr dta{0x2800, 0};
        platform::Dos::SetTransferAddress(dta);
        for (auto r = platform::Dos::FindFirst(pattern, attributes); r.ok;
             r = platform::Dos::FindNext()) {
            names.push_back(reinterpret_cast<const char*>(platform::Memory::Span(dta + 0x1E, 13).data()));
        }
        return names;
    }

    std::deque<uint16_t> keys;
    std::string screen;

private:
    TempDir printerDir_;
    std::vector<std::shared_ptr<MemoryDrive>> drives_;
    std::unique_ptr<machine::Machine> pc_;
};

}  // namespace dostest
