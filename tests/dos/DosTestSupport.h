#pragma once
// DOS on in-memory drives with a scripted keyboard and a captured
// teletype, plus the image helpers of the DOS tests, over the shared rig
// (tests/support).
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "machine/Machine.h"
#include "machine/dos/DosKernel.h"
#include "platform/Dos.h"
#include "platform/Machine.h"
#include "support/BaseImages.h"
#include "support/MemoryDrive.h"
#include "support/ProgramPc.h"
#include "support/TempDir.h"
#include "support/Tools.h"

namespace dostest {

using qbtest::MemoryDrive;
using qbtest::Pattern;
using qbtest::ReadBytes;
using qbtest::TempDir;
using qbtest::WriteBytes;

// Runs a shell command; returns its output and sets `status` to its exit code.
inline std::string Shell(const std::string& command, int* status = nullptr) {
    qbtest::ToolResult r = qbtest::RunShell(command);
    if (status) *status = r.exitCode;
    return r.output;
}

// An image made by mkfs.fat (arguments before the file name, then the size
// in KB), made once per recipe; also written as `name` in `dir` for the
// tools that work on it there. Returns its bytes.
inline std::vector<uint8_t> MakeImage(const TempDir& dir, const std::string& options, int kb,
                                      const std::string& name = "made.img") {
    std::vector<uint8_t> bytes = qbtest::BaseImage(qbtest::Formatted(options, unsigned(kb)));
    EXPECT_FALSE(bytes.empty());
    WriteBytes(dir / name, bytes);
    return bytes;
}

// fsck.fat -n on the bytes; returns its report and sets `clean`.
inline std::string Fsck(const TempDir&, const std::vector<uint8_t>& image, bool* clean) {
    qbtest::ToolResult judged = qbtest::FsckBytes(image);
    *clean = judged.exitCode == 0;
    return judged.output;
}

// A machine whose DOS works on in-memory drives (the in-process program
// without the program's code), with a keyboard fed from `keys` as BIOS key
// words and a teletype that writes to `screen`. The platform door is
// attached to it, so the program's typed DOS calls can be used.
class Rig {
public:
    explicit Rig(std::vector<std::shared_ptr<MemoryDrive>> drives, machine::Config config = {})
        : program_(Options(std::move(drives), std::move(config), printerDir_)) {
        program_.Hook(0x16, [this](platform::Registers& r, const qbtest::ProgramPc::Chain&) {
            if (r.ah() == 0x00) {
                if (keys.empty()) throw machine::ScriptEnded{};
                r.ax = keys.front();
                keys.pop_front();
            } else if (r.ah() == 0x01) {
                r.set_zero(keys.empty());
                if (!keys.empty()) r.ax = keys.front();
            }
        });
        // The teletype writes to `screen`; nothing else of the video BIOS runs.
        program_.Hook(0x10, [this](platform::Registers& r, const qbtest::ProgramPc::Chain&) {
            if (r.ah() == 0x0E) screen += char(r.al());
        });
    }

    machine::Machine& pc() { return program_.pc(); }
    MemoryDrive& drive(int d) { return program_.drive(d); }
    std::string printerFile() const { return printerDir_ / "printer.txt"; }

    platform::Registers Int21(platform::Registers r) {
        pc().Interrupt(0x21, r);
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
            names.push_back(
                reinterpret_cast<const char*>(platform::Memory::Span(dta + 0x1E, 13).data()));
        }
        return names;
    }

    std::deque<uint16_t> keys;
    std::string screen;

private:
    static qbtest::ProgramPc::Options Options(std::vector<std::shared_ptr<MemoryDrive>> drives,
                                              machine::Config config, const TempDir& printerDir) {
        qbtest::ProgramPc::Options options;
        config.printerPath = printerDir / "printer.txt";
        options.config = std::move(config);
        options.drives = std::move(drives);
        options.programCode = false;
        options.watchCalls = false;
        return options;
    }

    TempDir printerDir_;
    qbtest::ProgramPc program_;
};

}  // namespace dostest
