/*
 * Produces FAT12 diskette images that each carry one named kind of damage. Damaged takes the
 * cached tree diskette from TreeDiskette's recipe, and LayoutOf reads its boot parameters and
 * finds the start clusters of its directories and files. Apply then edits packed FAT entries,
 * directory entries or boot fields, or cuts the image short. Because the layout is taken before
 * Apply runs, it describes the undamaged image. WriteDamaged stores the result as "<name>.img" in
 * a temporary directory.
 */
#include "support/DamagedImages.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/DosRecords.h"

namespace qbtest {

namespace {

using platform::BootSector;
using platform::DirEntry;
using platform::RecordAt;

// The FAT12 end-of-chain and bad-cluster markers.
constexpr uint16_t kEndOfChain = 0xFFF;
constexpr uint16_t kBadCluster = 0xFF7;

// Returns a reference into the image's own bytes, so assigning through it edits the image.
DirEntry& EntryAt(std::vector<uint8_t>& image, uint32_t offset) {
    return RecordAt<DirEntry>(image.data() + offset);
}

// The offset of the entry named `name11` (directory form) among the
// `bytes` bytes of a directory at `offset`; 0 when it is not there.
uint32_t FindEntry(const std::vector<uint8_t>& image, uint32_t offset, uint32_t bytes,
                   const char* name11) {
    // Stops before any 32-byte entry that would run past the directory's `bytes`. A miss is
    // recorded as a test failure.
    for (uint32_t at = offset; at + 32 <= offset + bytes; at += 32)
        if (std::memcmp(&image[at], name11, 11) == 0) return at;
    ADD_FAILURE() << "the tree diskette has no " << name11;
    return 0;
}

// FAT12 entries take 1.5 bytes each, at byte cluster + cluster/2. Cluster 4 sits at byte 6 in the
// low 12 bits of the word, keeping the top nibble, which belongs to cluster 5. Cluster 5 sits at
// byte 7 in the high 12 bits, keeping the low nibble, which belongs to cluster 4. `copy` steps
// over whole FATs.
void SetFat12(std::vector<uint8_t>& image, const TreeLayout& layout, uint16_t cluster,
              uint16_t value, int copy) {
    uint8_t* fat = image.data() + layout.fatOffset + uint32_t(copy) * layout.fatBytes;
    const uint32_t at = cluster + cluster / 2u;
    uint16_t word = uint16_t(fat[at] | fat[at + 1] << 8);
    word =
        (cluster & 1) ? uint16_t((word & 0x000F) | value << 4) : uint16_t((word & 0xF000) | value);
    fat[at] = uint8_t(word);
    fat[at + 1] = uint8_t(word >> 8);
}

// The same change in both FAT copies: damage that DOS itself could have
// written.
void SetBothFats(std::vector<uint8_t>& image, const TreeLayout& layout, uint16_t cluster,
                 uint16_t value) {
    SetFat12(image, layout, cluster, value, 0);
    SetFat12(image, layout, cluster, value, 1);
}

void Apply(Damage damage, std::vector<uint8_t>& image, const TreeLayout& l) {
    switch (damage) {
        // A's first cluster now points to itself.
        case Damage::LoopingChain: SetBothFats(image, l, l.a, l.a); break;
        case Damage::CrossLink: {
            // Both second clusters are read before either write. After the change, INA.TXT's first
            // cluster runs into ROOT.TXT's second cluster, so the two files share the rest of that
            // chain, and INA.TXT's old second cluster is marked free.
            const uint16_t inaSecond = Fat12Entry(image, l, l.inaTxt);
            const uint16_t rootSecond = Fat12Entry(image, l, l.rootTxt);
            SetBothFats(image, l, l.inaTxt, rootSecond);
            SetBothFats(image, l, inaSecond, 0);
            break;
        }
        case Damage::SubdirectoryPointsAtItself: {
            // After ".", ".." and DEEP.TXT.
            DirEntry& loop = EntryAt(image, l.ClusterOffset(l.a1) + 3 * 32);
            loop = EntryAt(image, l.ClusterOffset(l.a1));               // a copy of "." ...
            std::memcpy(platform::NameBytes(loop), "LOOP       ", 11);  // ... named LOOP
            break;
        }
        case Damage::EntryPastEndOfVolume:
            // ROOT.TXT now starts 100 clusters beyond the last cluster of the volume.
            EntryAt(image, l.rootTxtEntry).startCluster = uint16_t(l.lastCluster + 100);
            break;
        // Only the second FAT copy changes: ROOT.TXT's chain ends after its first cluster there.
        case Damage::FatCopiesDisagree: SetFat12(image, l, l.rootTxt, kEndOfChain, 1); break;
        case Damage::LostChain: {
            // Three linked clusters that no entry references. With lastCluster 355, for example,
            // the chain is 345 → 346 → 347 → end.
            const uint16_t first = uint16_t(l.lastCluster - 10);
            SetBothFats(image, l, first, uint16_t(first + 1));
            SetBothFats(image, l, uint16_t(first + 1), uint16_t(first + 2));
            SetBothFats(image, l, uint16_t(first + 2), kEndOfChain);
            break;
        }
        case Damage::BadBootSectorFields: {
            platform::BootParameters& p = RecordAt<BootSector>(image.data()).parameters;
            // Three sectors per cluster, no FATs and no root entries.
            p.sectorsPerCluster = 3;
            p.fatCount = 0;
            p.rootEntries = 0;
            break;
        }
        case Damage::TruncatedImage:
            // The image ends where DEEP.TXT's second cluster would begin, so the file's later data
            // and everything after that offset are gone.
            image.resize(l.ClusterOffset(Fat12Entry(image, l, l.deepTxt)));
            break;
        // ROOT.TXT's chain ends after one cluster, while its entry still gives 1500 bytes.
        case Damage::FileChainEndsEarly: SetBothFats(image, l, l.rootTxt, kEndOfChain); break;
        // The link out of ROOT.TXT's first cluster becomes the bad-cluster marker.
        case Damage::FileChainMeetsBadCluster: SetBothFats(image, l, l.rootTxt, kBadCluster); break;
    }
}

}  // namespace

const ImageRecipe& TreeDiskette() {
    // Built once, on first use. "A" is listed before its subdirectories, and the three 1500-byte
    // files go into the root, A and A1.
    static const ImageRecipe recipe = [] {
        ImageRecipe r;
        r.mkfs = {"-n", "TREETEST"};
        r.kilobytes = 360;
        r.directories = {"A", "A/A1", "A/A2", "B"};
        const std::string text(1500, 'x');
        r.files = {{"ROOT.TXT", text}, {"A/INA.TXT", text}, {"A/A1/DEEP.TXT", text}};
        return r;
    }();
    return recipe;
}

TreeLayout LayoutOf(const std::vector<uint8_t>& image) {
    TreeLayout l;
    // An image shorter than a boot sector gets the default layout.
    if (image.size() < 512) return l;
    const platform::BootParameters& p = RecordAt<BootSector>(image.data()).parameters;
    const uint32_t bps = p.bytesPerSector;
    l.fatOffset = p.reservedSectors * bps;
    l.fatBytes = p.sectorsPerFat * bps;
    l.rootOffset = l.fatOffset + p.fatCount * l.fatBytes;
    l.dataOffset = l.rootOffset + p.rootEntries * 32u;
    l.clusterBytes = p.sectorsPerCluster * bps;
    // Data clusters are numbered from 2, so the count plus 1 is the highest number. For example,
    // 720 sectors of 512 bytes with data from byte 6144 and 1024-byte clusters give (368640 -
    // 6144) / 1024 = 354, so lastCluster is 355. A partial cluster at the end is dropped.
    l.lastCluster = uint16_t((p.totalSectors * bps - l.dataOffset) / l.clusterBytes + 1);
    auto cluster = [&](uint32_t entry) {
        return RecordAt<DirEntry>(image.data() + entry).startCluster;
    };
    const uint32_t rootBytes = l.dataOffset - l.rootOffset;
    l.aEntry = FindEntry(image, l.rootOffset, rootBytes, "A          ");
    l.rootTxtEntry = FindEntry(image, l.rootOffset, rootBytes, "ROOT    TXT");
    l.a = cluster(l.aEntry);
    l.b = cluster(FindEntry(image, l.rootOffset, rootBytes, "B          "));
    l.rootTxt = cluster(l.rootTxtEntry);
    // A1, A2 and INA.TXT are looked for only in A's first cluster, and DEEP.TXT only in A1's first
    // cluster.
    l.a1 = cluster(FindEntry(image, l.ClusterOffset(l.a), l.clusterBytes, "A1         "));
    l.a2 = cluster(FindEntry(image, l.ClusterOffset(l.a), l.clusterBytes, "A2         "));
    l.inaTxt = cluster(FindEntry(image, l.ClusterOffset(l.a), l.clusterBytes, "INA     TXT"));
    l.deepTxt = cluster(FindEntry(image, l.ClusterOffset(l.a1), l.clusterBytes, "DEEP    TXT"));
    return l;
}

uint16_t Fat12Entry(const std::vector<uint8_t>& image, const TreeLayout& layout, uint16_t cluster,
                    int copy) {
    const uint8_t* fat = image.data() + layout.fatOffset + uint32_t(copy) * layout.fatBytes;
    const uint32_t at = cluster + cluster / 2u;
    const uint16_t word = uint16_t(fat[at] | fat[at + 1] << 8);
    // An odd cluster takes the high 12 bits of the word and an even one the low 12 bits, matching
    // SetFat12.
    return (cluster & 1) ? uint16_t(word >> 4) : uint16_t(word & 0x0FFF);
}

// These names also become the file names in WriteDamaged. A value outside the enum gives
// "unknown".
std::string NameOf(Damage damage) {
    switch (damage) {
        case Damage::LoopingChain: return "looping-chain";
        case Damage::CrossLink: return "cross-link";
        case Damage::SubdirectoryPointsAtItself: return "subdirectory-points-at-itself";
        case Damage::EntryPastEndOfVolume: return "entry-past-end-of-volume";
        case Damage::FatCopiesDisagree: return "fat-copies-disagree";
        case Damage::LostChain: return "lost-chain";
        case Damage::BadBootSectorFields: return "bad-boot-sector-fields";
        case Damage::TruncatedImage: return "truncated-image";
        case Damage::FileChainEndsEarly: return "file-chain-ends-early";
        case Damage::FileChainMeetsBadCluster: return "file-chain-meets-bad-cluster";
    }
    return "unknown";
}

DamagedImage Damaged(Damage damage) {
    DamagedImage d{damage, NameOf(damage), BaseImage(TreeDiskette()), {}};
    // When the tools failed, the empty image is returned with a default layout and no damage.
    if (d.bytes.empty()) return d;
    d.layout = LayoutOf(d.bytes);
    Apply(damage, d.bytes, d.layout);
    return d;
}

// The bytes are written even when the base image could not be made.
std::string WriteDamaged(Damage damage, const TempDir& dir) {
    const std::string path = dir / (NameOf(damage) + ".img");
    WriteBytes(path, Damaged(damage).bytes);
    return path;
}

}  // namespace qbtest
