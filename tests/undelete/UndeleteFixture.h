#pragma once
// The undelete tests: disks on which mtools deleted files and directories
// (mdel, mdeltree), the key strokes that reach the service, and the judges
// of what a recovery leaves: fsck.fat, mtools and the FAT copies.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/ProgramState.h"
#include "machine/Config.h"
#include "platform/DosRecords.h"
#include "shell/MainLoop.h"
#include "support/BaseImages.h"
#include "support/Keys.h"
#include "support/ProgramPc.h"
#include "support/TempDir.h"
#include "support/Tools.h"
#include "undelete/FileUndelete.h"
#include "undelete/UndeleteService.h"

namespace undeltest {

// Bytes that tell where they came from: every 16-byte group names the file
// and its own offset, so a cluster put in the wrong place shows.
inline std::string Tagged(const std::string& tag, size_t length) {
    std::string text;
    char group[32];
    for (size_t at = 0; text.size() < length; at += 16) {
        std::snprintf(group, sizeof group, "%-6.6s%08zx\r\n", tag.c_str(), at);
        text.append(group, 16);
    }
    text.resize(length);
    return text;
}

// "" when the two contents are equal; else where they first differ (file
// contents are too long to print whole).
inline std::string FirstDifference(const std::string& got, const std::string& wanted) {
    size_t at = 0;
    while (at < got.size() && at < wanted.size() && got[at] == wanted[at]) ++at;
    if (at == got.size() && at == wanted.size()) return "";
    return std::to_string(got.size()) + " bytes instead of " + std::to_string(wanted.size()) +
           ", first difference at offset " + std::to_string(at) + ": \"" + got.substr(at, 16) +
           "\" instead of \"" + wanted.substr(at, 16) + "\"";
}

// Keys from the main menu into the service: UNDELETE, then FILE or
// SUB-DIRECTORY, then the drive offered (the only one attached).
inline const std::string kOpenFiles = "Down Down Down Down Down Down Down Down Enter Enter Enter ";
inline const std::string kOpenSubdirectories =
    "Down Down Down Down Down Down Down Down Enter Down Enter Enter ";

// The bytes of an image made by `recipe`, then changed by mtools commands
// run on it in order ({"mdel", "::/GONE.DAT"}).
inline std::vector<uint8_t> Made(const qbtest::ImageRecipe& recipe,
                                 const std::vector<std::pair<std::string, std::string>>& commands) {
    std::vector<uint8_t> bytes = qbtest::BaseImage(recipe);
    EXPECT_FALSE(bytes.empty());
    for (const auto& [command, arguments] : commands) {
        qbtest::ToolResult r = qbtest::MtoolsOn(bytes, command, arguments);
        EXPECT_EQ(r.exitCode, 0) << command << " " << arguments << ": " << r.output;
    }
    return bytes;
}

// Bytes of one cluster of a volume image.
inline uint32_t ClusterBytes(const std::vector<uint8_t>& image) {
    const auto& p = platform::RecordAt<platform::BootSector>(image.data()).parameters;
    return uint32_t(p.sectorsPerCluster) * p.bytesPerSector;
}

// Empty when every FAT copy of the image equals the first; else which differs.
inline std::string FatCopiesDiffer(const std::vector<uint8_t>& image) {
    if (image.size() < 512) return "no boot sector";
    const auto& p = platform::RecordAt<platform::BootSector>(image.data()).parameters;
    const size_t first = size_t(p.reservedSectors) * p.bytesPerSector;
    const size_t bytes = size_t(p.sectorsPerFat) * p.bytesPerSector;
    for (uint32_t k = 1; k < p.fatCount; ++k)
        if (std::memcmp(&image[first], &image[first + k * bytes], bytes) != 0)
            return "FAT copy " + std::to_string(k + 1) + " differs from the first";
    return "";
}

// fsck.fat's verdict on a volume image (any number of FAT copies): "" when
// it finds nothing, else its report.
inline std::string FsckReport(const std::vector<uint8_t>& image) {
    qbtest::ToolResult r = qbtest::FsckBytes(image);
    return r.exitCode == 0 ? "" : r.output;
}

// The service in process on a diskette image in drive A: the keys a test
// gives are typed one by one (none ahead), the screen and beeps can be
// looked at, and the image file holds every write as it happens.
class UndeleteProgram : public ::testing::Test {
protected:
    // Puts the image in drive A and starts the machine with the program.
    void Attach(const std::vector<uint8_t>& bytes) {
        path = dir / "a.img";
        qbtest::WriteBytes(path, bytes);
        qbtest::ProgramPc::Options options;
        options.config.drives = {machine::DriveSpec{'A', {path}}};
        options.colour = true;
        options.typeAhead = false;
        options.keys = &keys;
        program.reset();
        program = std::make_unique<qbtest::ProgramPc>(options);
        program->GiveWorkBuffer(0x9000);
        quenbrix::ProgramState& s = quenbrix::State();
        s.dosVersion = 0x1E03;
        s.selectedDrive = 0;
        s.selectedDriveLetter = 'A';
        s.runFlags = quenbrix::kTreeStale;
    }

    // Runs the service in the FILE ("F") or SUB-DIRECTORY ("S") form until
    // it returns or the keys run out; true when it returned by itself.
    bool Run(quenbrix::ServiceMode mode, std::initializer_list<qbtest::Key> typed);

    std::vector<uint8_t> Bytes() const { return qbtest::ReadBytes(path); }
    std::string Text(int row, int column, int length) const {
        return program->Text(row, column, length);
    }

    qbtest::TempDir dir;
    std::string path;
    std::deque<qbtest::Key> keys;
    std::unique_ptr<qbtest::ProgramPc> program;
};

inline bool UndeleteProgram::Run(quenbrix::ServiceMode mode,
                                 std::initializer_list<qbtest::Key> typed) {
    quenbrix::ResetForService();
    quenbrix::State().serviceMode = mode;
    keys.assign(typed);
    try {
        quenbrix::UndeleteService();
        return true;
    } catch (const qbtest::OutOfKeys&) {
        return false;
    }
}

}  // namespace undeltest
