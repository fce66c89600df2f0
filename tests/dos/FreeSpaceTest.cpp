// DOS's count of free clusters against mtools' on FAT12 volumes whose used
// clusters run past the FAT sectors' boundaries (where a 12-bit entry
// straddles two sectors), and on the damaged images.
#include <gtest/gtest.h>

#include <cstdio>

#include "dos/DosTestSupport.h"
#include "support/DamagedImages.h"

namespace {

using namespace dostest;
namespace Dos = platform::Dos;

// The bytes mdir says are free on the image at `path`.
long long MtoolsFreeBytes(const std::string& path) {
    qbtest::ToolResult listed = qbtest::Mdir(path);
    size_t at = listed.output.find(" bytes free");
    if (at == std::string::npos) return -1;
    size_t start = listed.output.rfind('\n', at) + 1;
    std::string number;
    for (size_t i = start; i < at; ++i)
        if (listed.output[i] >= '0' && listed.output[i] <= '9') number += listed.output[i];
    return number.empty() ? -1 : std::stoll(number);
}

TEST(FreeSpace, Fat12CountAgreesWithMtoolsAcrossFatSectorBoundaries) {
    TempDir dir;
    const std::string big(300 * 1024, 'b');  // 600 clusters of 512 bytes: past clusters 341, 682
    std::vector<std::pair<std::string, std::vector<uint8_t>>> disks = {
        {"files-1440k", qbtest::BaseImage(qbtest::Formatted(
                            "-F 12", 1440, {{"A.BIN", big}, {"B.TXT", "b"}, {"C.BIN", big}}))},
        {"files-360k", qbtest::BaseImage(qbtest::Formatted("-F 12", 360, {{"A.BIN", big}}))},
    };
    for (qbtest::Damage damage : qbtest::kAllDamages) {
        if (damage == qbtest::Damage::BadBootSectorFields) continue;  // mtools refuses it
        qbtest::DamagedImage d = qbtest::Damaged(damage);
        disks.push_back({d.name, d.bytes});
    }
    for (const auto& [name, bytes] : disks) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(bytes.empty());
        const std::string path = dir / (name + ".img");
        WriteBytes(path, bytes);
        Rig rig({std::make_shared<MemoryDrive>(bytes, true)});
        auto space = Dos::GetFreeSpace(1);
        EXPECT_EQ(MtoolsFreeBytes(path),
                  (long long)space.freeClusters * space.sectorsPerCluster * space.bytesPerSector);
    }
}

}  // namespace
