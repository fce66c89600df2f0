#pragma once
// The corpus of damaged disks: small images, each with one kind of damage
// and named after it, made by one generator from the same intact diskette.
// Directory loading, undelete, verify, mapping and view/edit are all tested
// on the same damaged images instead of each test patching bytes itself.
//
//   qbtest::DamagedImage d = qbtest::Damaged(qbtest::Damage::CrossLink);
//   auto drive = std::make_shared<qbtest::MemoryDrive>(d.bytes, true);  // in process
//   std::string path = qbtest::WriteDamaged(qbtest::Damage::CrossLink, dir);  // for a drive
//   for (qbtest::Damage damage : qbtest::kAllDamages) ...  // a table over all of them
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "support/BaseImages.h"
#include "support/TempDir.h"

namespace qbtest {

enum class Damage : uint8_t {
    LoopingChain,                // directory A's cluster is followed by itself in the FAT
    CrossLink,                   // A\INA.TXT's second cluster is ROOT.TXT's second cluster
    SubdirectoryPointsAtItself,  // A\A1 holds a sub-directory LOOP whose cluster is A1's own
    EntryPastEndOfVolume,        // ROOT.TXT starts at a cluster beyond the last one
    FatCopiesDisagree,           // FAT copy 2 has ROOT.TXT's chain cut after one cluster
    LostChain,                   // three clusters chained in the FAT that no entry owns
    BadBootSectorFields,         // sectors per cluster 3, no FAT copies, no root entries
    TruncatedImage,              // the image ends where DEEP.TXT's second cluster begins
    FileChainEndsEarly,          // ROOT.TXT's chain ends after its first cluster of two
    FileChainMeetsBadCluster,    // ROOT.TXT's first cluster is followed by the bad-cluster mark
};
inline constexpr std::array kAllDamages = {
    Damage::LoopingChain,
    Damage::CrossLink,
    Damage::SubdirectoryPointsAtItself,
    Damage::EntryPastEndOfVolume,
    Damage::FatCopiesDisagree,
    Damage::LostChain,
    Damage::BadBootSectorFields,
    Damage::TruncatedImage,
    Damage::FileChainEndsEarly,
    Damage::FileChainMeetsBadCluster,
};

// The intact diskette every damaged image starts from: 360 KB, FAT12,
// labelled TREETEST, with the directories A, A\A1, A\A2 and B and the files
// ROOT.TXT, A\INA.TXT and A\A1\DEEP.TXT of 1,500 bytes ("x" repeated).
const ImageRecipe& TreeDiskette();

// Where the tree diskette's parts lie (read from its own boot sector and
// directories, so they hold for the damaged copies too).
struct TreeLayout {
    uint32_t fatOffset = 0;   // byte offset of FAT copy 1
    uint32_t fatBytes = 0;    // of one copy
    uint32_t rootOffset = 0;  // of the root directory
    uint32_t dataOffset = 0;  // of cluster 2
    uint32_t clusterBytes = 0;
    uint16_t lastCluster = 0;
    // First clusters.
    uint16_t a = 0, a1 = 0, a2 = 0, b = 0, rootTxt = 0, inaTxt = 0, deepTxt = 0;
    // Byte offsets of directory entries.
    uint32_t aEntry = 0, rootTxtEntry = 0;

    uint32_t ClusterOffset(uint16_t cluster) const {
        return dataOffset + uint32_t(cluster - 2) * clusterBytes;
    }
};
TreeLayout LayoutOf(const std::vector<uint8_t>& treeDiskette);

// A FAT12 entry of FAT copy `copy` (0 = the first).
uint16_t Fat12Entry(const std::vector<uint8_t>& image, const TreeLayout& layout, uint16_t cluster,
                    int copy = 0);

struct DamagedImage {
    Damage damage;
    std::string name;  // "looping-chain", ...
    std::vector<uint8_t> bytes;
    TreeLayout layout;  // of the intact diskette it was made from
};
DamagedImage Damaged(Damage damage);
std::string NameOf(Damage damage);
// Writes the damaged image as <name>.img in `dir` and returns its path.
std::string WriteDamaged(Damage damage, const TempDir& dir);

}  // namespace qbtest
