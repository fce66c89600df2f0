// The WorkBuffer: space reserved from freePointer and given back by the
// main loop's reset, and the stop on a view that runs past its end.
#include <gtest/gtest.h>

#include "core/ProgramState.h"
#include "core/WorkBuffer.h"
#include "platform/Machine.h"
#include "shell/MainLoop.h"
#include "support/ProgramPc.h"

namespace quenbrix {
namespace {

// A 4 KB WorkBuffer holding a 1 KB "FAT, tree and directory".
void FourKilobytes() {
    ProgramState& s = State();
    s.workSegment = platform::Image().variablesEnd;
    s.workTop = uint16_t(s.workSegment + 0x100);
    s.dirEnd = s.freePointer = 1024;
}

TEST(WorkBuffer, ServicesReserveFromFreePointerAndTheResetGivesItBack) {
    qbtest::ProgramPc pc;
    FourKilobytes();
    ASSERT_EQ(WorkBufferBytes(), 4096u);

    std::optional<WorkView<DirEntry>> entries = Reserve<DirEntry>(32);
    ASSERT_TRUE(entries);
    EXPECT_EQ(entries->offset(), 1024u);
    EXPECT_EQ(entries->endOffset(), 2048u);
    EXPECT_EQ(State().freePointer, 2048u);
    (*entries)[31].size = 0x12345678;
    EXPECT_EQ(platform::Memory::Word(WorkAt(2048 - 4)), 0x5678);
    EXPECT_EQ(entries->far(31).Linear(), WorkAt(2048 - 32).Linear());

    // What does not fit below workTop is refused and takes nothing.
    EXPECT_FALSE(Reserve<uint8_t>(2049));
    EXPECT_EQ(State().freePointer, 2048u);
    EXPECT_TRUE(Reserve<uint8_t>(2048));
    EXPECT_EQ(FreeWorkBytes(), 0u);

    ResetForService();
    EXPECT_EQ(State().freePointer, 1024u);
}

TEST(WorkBufferDeathTest, AWriteOnePastAViewStopsWithTheOffsets) {
    if (!kCheckedViews) GTEST_SKIP() << "views are checked in debug and sanitizer builds";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    qbtest::ProgramPc pc;
    FourKilobytes();
    EXPECT_DEATH(
        {
            WorkView<uint8_t> view = *Reserve<uint8_t>(16);
            view[16] = 1;
        },
        "WorkBuffer overrun: 1 bytes at offset 1040 reach beyond 1040");
    EXPECT_DEATH(ViewAt<DirEntry>(4096 - 32, 2),
                 "WorkBuffer overrun: 64 bytes at offset 4064 reach beyond 4096");
    EXPECT_DEATH(ViewAt<DirEntry>(0, 8).Part(4, 5), "reach beyond 256");
}

}  // namespace
}  // namespace quenbrix
