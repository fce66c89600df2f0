#pragma once
// The file services' tests in process: the program on the machine's own
// DOS and drives over image files in a temporary folder, with ProgramState
// as start-up and the drive prompts leave it, and keys from a queue.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Program.h"
#include "core/ProgramState.h"
#include "machine/Config.h"
#include "platform/Machine.h"
#include "support/BaseImages.h"
#include "support/Keys.h"
#include "support/ProgramPc.h"
#include "support/TempDir.h"

namespace fstest {

using qbtest::Char;
using qbtest::kDown;
using qbtest::kEnter;
using qbtest::kEsc;
using qbtest::Key;
using qbtest::kRight;
using qbtest::kUp;

class FileServicesTest : public ::testing::Test {
protected:
    // The machine with `drives` attached (one or two diskette drives), the
    // program's variables as start-up sets them, and `source` and `target`
    // chosen as the drive prompts choose them.
    void Boot(const std::vector<machine::DriveSpec>& drives, char source, char target,
              uint8_t disketteDrives = 2) {
        qbtest::ProgramPc::Options options;
        options.config.drives = drives;
        options.config.disketteDrives = disketteDrives;
        options.colour = true;
        options.typeAhead = false;
        options.keys = &keys;
        program.reset();
        program = std::make_unique<qbtest::ProgramPc>(options);
        program->beforeWait = [this] {
            if (beforeKey) beforeKey();
        };
        program->GiveWorkBuffer(0x9000);
        quenbrix::ProgramState& s = quenbrix::State();
        s.dosVersion = 0x1E03;
        s.dosTransferArea = quenbrix::DataAt(quenbrix::DataArea::kTransferArea);
        s.runFlags = quenbrix::kTreeStale;
        if (disketteDrives == 1) s.runFlags |= quenbrix::kSingleDiskette;
        s.selectedDriveLetter = uint8_t(source);
        s.selectedDrive = uint8_t(source - 'A');
        s.selectedPath[5] = source;
        s.targetDriveLetter = uint8_t(target);
        s.targetDrive = uint8_t(target - 'A');
        if (disketteDrives == 1 && source == 'A' && target == 'B')
            s.runFlags |= quenbrix::kSameDrive;
    }

    // An image of the recipe in the temporary folder.
    std::string Image(const std::string& name, const qbtest::ImageRecipe& recipe) {
        const std::string path = dir.Path(name);
        qbtest::WriteBaseImage(recipe, path);
        return path;
    }

    std::string Text(int row, int column, int length) const {
        return program->Text(row, column, length);
    }
    uint8_t Attr(int row, int column) const { return program->Attr(row, column); }
    uint8_t SingleDriveByte() const {
        return platform::Memory::Byte(platform::BiosData::kSingleDriveByte);
    }
    // The path part of targetPath up to its first NUL.
    static std::string TargetPath() {
        const char* p = quenbrix::State().targetPath + 8;
        return std::string(p, strnlen(p, 73));
    }

    qbtest::TempDir dir;
    std::deque<Key> keys;
    std::function<void()> beforeKey;  // runs each time the program waits for a key
    std::unique_ptr<qbtest::ProgramPc> program;
};

}  // namespace fstest
