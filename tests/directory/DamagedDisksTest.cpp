// The corpus of damaged disks that the directory tests (and the services
// after them) load: the intact diskette is clean, and each damaged copy is
// damaged as its name says, as fsck.fat sees it.
#include <gtest/gtest.h>

#include "support/DamagedImages.h"
#include "support/Tools.h"

namespace {

TEST(DamagedDisks, EachIsDamagedAsNamedAndTheIntactOneIsClean) {
    qbtest::ToolResult intact = qbtest::FsckBytes(qbtest::BaseImage(qbtest::TreeDiskette()));
    EXPECT_EQ(intact.exitCode, 0) << intact.output;
    struct Case {
        qbtest::Damage damage;
        const char* report;  // what fsck.fat says about it
    } cases[] = {
        {qbtest::Damage::LoopingChain, "Circular cluster chain"},
        {qbtest::Damage::CrossLink, "share clusters"},
        {qbtest::Damage::SubdirectoryPointsAtItself, "Start does point to containing directory"},
        {qbtest::Damage::EntryPastEndOfVolume, "Start cluster beyond limit"},
        {qbtest::Damage::FatCopiesDisagree, "FATs differ"},
        {qbtest::Damage::LostChain, "Reclaimed 3 unused clusters"},
        {qbtest::Damage::BadBootSectorFields, "FATs are supported, not 0"},
        {qbtest::Damage::TruncatedImage, "Failed to read sector"},
        {qbtest::Damage::FileChainEndsEarly, "cluster chain length is 1024 bytes"},
        {qbtest::Damage::FileChainMeetsBadCluster, "next_cluster on bad cluster"},
    };
    ASSERT_EQ(std::size(cases), qbtest::kAllDamages.size());
    for (const Case& c : cases) {
        qbtest::DamagedImage d = qbtest::Damaged(c.damage);
        qbtest::ToolResult judged = qbtest::FsckBytes(d.bytes);
        EXPECT_NE(judged.exitCode, 0) << d.name << ":\n" << judged.output;
        EXPECT_NE(judged.output.find(c.report), std::string::npos) << d.name << ":\n"
                                                                   << judged.output;
    }
}

}  // namespace
