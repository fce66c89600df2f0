// Track access on the virtual PC's own BIOS: the layout probe on every
// diskette size, the retry rule on an empty drive, and the private
// parameter table being in force only inside a call.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/ProgramState.h"
#include "core/WorkBuffer.h"
#include "disk/DisketteBios.h"
#include "diskservices/DisketteRuns.h"
#include "platform/Machine.h"
#include "support/ProgramPc.h"

namespace {

using platform::FarPtr;
using platform::Registers;

constexpr FarPtr kParamVector{0, 0x1E * 4};

class DisketteBiosTest : public ::testing::Test {
protected:
    // The program on a machine with `config`'s diskettes, a WorkBuffer, and
    // every INT 13h call recorded with the parameter table it met.
    void Boot(const machine::Config& config) {
        program.reset();  // one machine at a time: an attached image is locked
        program = std::make_unique<qbtest::ProgramPc>(config, true);
        program->GiveWorkBuffer();
        if (config.model == machine::Model::At) quenbrix::State().runFlags |= quenbrix::kAtMachine;
        biosTable = program->pc().Vector(0x1E);
        program->Hook(0x13, [this](Registers& r, const qbtest::ProgramPc::Chain& chain) {
            calls.push_back({r.ah(), platform::Memory::Far(kParamVector)});
            chain(r);
        });
    }

    std::string Image(const std::string& size) {
        return NewImageIn(size, "d" + std::to_string(++images) + ".img");
    }
    std::string NewImageIn(const std::string& size, const std::string& name) {
        return disketterun::NewImage(session, name, size);
    }

    struct Call {
        uint8_t function;
        FarPtr table;  // where INT 1Eh pointed during the call
    };
    int Count(uint8_t function) const {
        int n = 0;
        for (const Call& c : calls) n += c.function == function;
        return n;
    }

    qbtest::Session session;
    int images = 0;
    std::unique_ptr<qbtest::ProgramPc> program;
    FarPtr biosTable;
    std::vector<Call> calls;
};

TEST_F(DisketteBiosTest, DetectsEveryStandardLayout) {
    struct Case {
        const char* size;
        uint8_t tracks, heads, sectors;
    };
    const Case cases[] = {
        {"160K", 40, 1, 8}, {"180K", 40, 1, 9},  {"320K", 40, 2, 8},   {"360K", 40, 2, 9},
        {"720K", 80, 2, 9}, {"1.2M", 80, 2, 15}, {"1.44M", 80, 2, 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        machine::Config config;
        config.images = {Image(c.size)};
        Boot(config);
        quenbrix::DisketteFormat f;
        ASSERT_EQ(quenbrix::DetectDisketteFormat(0, f), 0);
        EXPECT_EQ(f.tracks, c.tracks);
        EXPECT_EQ(f.heads, c.heads);
        EXPECT_EQ(f.sectorsPerTrack, c.sectors);
        EXPECT_EQ(f.bytesPerTrack, c.sectors * 512);
        // The probe draws nothing: the services draw their track map after it.
        EXPECT_EQ(program->Text(19, 0, 80), std::string(80, ' '));
        EXPECT_EQ(program->Text(21, 0, 80), std::string(80, ' '));
    }
}

TEST_F(DisketteBiosTest, AnEmptyDriveFailsNotReadyAfterThreeAttempts) {
    machine::Config config;
    config.images = {Image("360K")};
    config.empty = {'A'};
    Boot(config);
    quenbrix::DisketteFormat f;
    EXPECT_EQ(quenbrix::DetectDisketteFormat(0, f), 0x80);
    EXPECT_EQ(Count(0x04), 3);
    EXPECT_EQ(Count(0x00), 3) << "a reset after each failed attempt";
    // Verify, reset, verify, reset ...: a reset after each failed attempt.
    ASSERT_EQ(calls.size(), 6u);
    for (size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i].function, i % 2 ? 0x00 : 0x04);
}

// The program's table is in force only while a call runs, also when it
// fails; resets and calls with the BIOS table meet the BIOS's.
TEST_F(DisketteBiosTest, ThePrivateTableIsInForceOnlyInsideACall) {
    machine::Config config;
    config.images = {Image("360K")};
    config.readOnly = {'A'};
    Boot(config);
    quenbrix::SetupDisketteParams();
    quenbrix::SetFormatParams(9, quenbrix::FormatGap(9));
    const FarPtr buffer = quenbrix::ViewAt<uint8_t>(0, 9 * 512).far();
    EXPECT_EQ(quenbrix::DisketteCall(quenbrix::TrackOp::Write, {0, 3, 1, 1, 9, buffer},
                                     quenbrix::ParamTable::Private),
              0x03);
    EXPECT_EQ(platform::Memory::Far(kParamVector), biosTable);
    EXPECT_EQ(quenbrix::DisketteCall(quenbrix::TrackOp::Read, {0, 3, 1, 1, 9, buffer},
                                     quenbrix::ParamTable::Private),
              0);
    EXPECT_EQ(quenbrix::DisketteCall(quenbrix::TrackOp::Read, {0, 3, 1, 1, 9, buffer},
                                     quenbrix::ParamTable::Bios),
              0);
    EXPECT_EQ(platform::Memory::Far(kParamVector), biosTable);

    ASSERT_EQ(calls.size(), 8u);  // 3 writes and 3 resets, 2 reads
    FarPtr privateTable{};
    for (size_t i = 0; i < 7; ++i) {
        const Call& c = calls[i];
        if (c.function == 0x00) {
            EXPECT_EQ(c.table, biosTable) << "reset " << i;
        } else {
            EXPECT_NE(c.table, biosTable) << "call " << i;
            privateTable = c.table;
        }
    }
    EXPECT_EQ(calls[7].table, biosTable);
    // The copy: the BIOS's table with the last sector and the format gap set.
    for (uint32_t i = 0; i < 11; ++i) {
        const uint8_t mine = platform::Memory::Byte(privateTable + i);
        const uint8_t theirs = platform::Memory::Byte(biosTable + i);
        if (i == 4) EXPECT_EQ(mine, 9);
        else if (i == 7) EXPECT_EQ(mine, 0x50);
        else EXPECT_EQ(mine, theirs) << "byte " << i;
    }
}

}  // namespace
