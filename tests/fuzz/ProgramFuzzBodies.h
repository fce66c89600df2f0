#pragma once
// The runs of the fuzz targets over the program's own readers of disk
// bytes, each on the program in process (ProgramFuzzRig.h) with the input
// as the diskette in A:. Besides a crash, a hang or a sanitizer report, each
// checks what its reader promises, and aborts when that does not hold:
//
//   boot sector   DeriveDriveInfo: a layout it accepts has its data area
//                 inside the volume and at most 65,524 clusters.
//   FAT chains    ChainSector: every sector of a chain lies in the data area,
//                 and every walk ends, also on a FAT whose chains loop.
//   tree          LoadDrive: the tree it builds links only nodes it holds,
//                 parents before children, every sibling list ends.
//   undelete      RecoverAutomatically changes only free FAT entries and
//                 gives the file a chain of the length its size needs;
//                 LinkChain links the clusters chosen, in their order.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/ProgramState.h"
#include "core/WorkBuffer.h"
#include "directory/DirectoryTree.h"
#include "directory/DriveLoad.h"
#include "disk/DriveLayout.h"
#include "disk/FatTable.h"
#include "fuzz/ProgramFuzzRig.h"
#include "undelete/FileUndelete.h"

namespace programfuzz {

inline void Check(bool holds) {
    if (!holds) std::abort();
}

// ---- boot sector to drive parameters ----

inline void RunBootSector(Rig& rig, const uint8_t* data, size_t size) {
    if (size >= 62) {
        // The parameter block read straight from the bytes, as the program
        // reads a boot sector it took from any drive.
        quenbrix::DriveInfo info;
        info.boot = quenbrix::ParametersOfBootSector(data);
        if (quenbrix::ComputeDerivedValues(info)) {
            Check(info.clusterLimit <= quenbrix::kHighestClusterLimit);
            Check(info.firstDataSector >= info.rootDirSector);
        }
    }
    if (!rig.Insert(data, size)) return;
    rig.Run([] {
        if (!quenbrix::DeriveDriveInfo()) return;
        const quenbrix::DriveInfo& info = quenbrix::State().driveInfo;
        Check(info.clusterLimit >= 2 && info.clusterLimit <= quenbrix::kHighestClusterLimit);
        Check(info.firstDataSector >= info.rootDirSector);
        Check(info.firstDataSector <= info.boot.totalSectors);
        Check(info.boot.sectorsPerCluster != 0);
    });
}

// ---- FAT chain walking ----

inline constexpr uint32_t kChainStarts = 24;
inline constexpr uint32_t kChainSectors = 48;

inline void RunFatChains(Rig& rig, const uint8_t* data, size_t size) {
    if (!rig.Insert(data, size)) return;
    rig.Run([] {
        if (!quenbrix::DeriveDriveInfo() || quenbrix::LoadFat() != quenbrix::FatLoad::Ok) return;
        const quenbrix::DriveInfo& info = quenbrix::State().driveInfo;
        const uint32_t perCluster = info.boot.sectorsPerCluster;
        const uint32_t dataEnd =
            info.firstDataSector + uint32_t(info.clusterLimit - 2) * perCluster;
        // Chains from the first clusters, and from 0, 1 and past the end.
        std::vector<uint32_t> starts = {0, 1, info.clusterLimit, 0xFFFF};
        for (uint32_t c = 2; c < info.clusterLimit && c < 2 + kChainStarts; ++c)
            starts.push_back(c);
        for (uint32_t start : starts) {
            for (uint32_t k = 0; k < kChainSectors; ++k) {
                const uint32_t sector = quenbrix::ChainSector(uint16_t(start), k);
                if (sector == quenbrix::ChainEnd || sector == quenbrix::ChainBad) break;
                Check(sector >= info.firstDataSector && sector < dataEnd);
            }
            // Further than any chain of the volume reaches: the walk ends.
            const uint32_t far = quenbrix::ChainSector(uint16_t(start), 0xFFFFFFFFu);
            Check(far == quenbrix::ChainEnd || far == quenbrix::ChainBad);
        }
    });
}

// ---- directory tree load ----

inline void CheckTree() {
    const quenbrix::TreeArea tree = quenbrix::LoadedTree();
    const uint32_t count = tree.Count();
    if (count == 0) return;
    const quenbrix::WorkView<quenbrix::DirNode> nodes = quenbrix::Nodes(tree);
    auto linked = [&](quenbrix::NodeRef ref) { return ref == quenbrix::kNoNode || ref < count; };
    for (uint32_t i = 0; i < count; ++i) {
        const quenbrix::DirNode& n = nodes[i];
        Check(linked(n.parent) && linked(n.prevSibling) && linked(n.nextSibling) &&
              linked(n.firstChild));
        Check(n.parent == quenbrix::kNoNode || n.parent < i);
        // A sibling list ends within the tree's nodes.
        uint32_t steps = 0;
        for (quenbrix::NodeRef s = n.nextSibling; s != quenbrix::kNoNode; s = nodes[s].nextSibling)
            Check(++steps <= count);
    }
    uint32_t visited = 0;
    quenbrix::TreeWalk(tree, [&](quenbrix::NodeRef, uint32_t, uint32_t) {
        Check(++visited <= count);
        return true;
    });
}

inline void RunTree(Rig& rig, const uint8_t* data, size_t size) {
    if (!rig.Insert(data, size)) return;
    rig.Run([] {
        quenbrix::LoadDrive();
        CheckTree();
    });
}

// ---- the undelete chain rebuild ----

inline constexpr int kRecoveries = 3;

inline std::vector<uint16_t> FatEntries() {
    const quenbrix::DriveInfo& info = quenbrix::State().driveInfo;
    std::vector<uint16_t> entries(info.clusterLimit);
    for (uint32_t c = 2; c < info.clusterLimit; ++c) entries[c] = quenbrix::FatEntry(uint16_t(c));
    return entries;
}

inline void RunUndelete(Rig& rig, const uint8_t* data, size_t size) {
    if (!rig.Insert(data, size)) return;
    rig.Run([] {
        quenbrix::LoadDrive();
        quenbrix::ProgramState& s = quenbrix::State();
        const uint32_t limit = s.driveInfo.clusterLimit;
        // Manual recovery's pieces: clusters offered from the start, linked.
        {
            std::vector<quenbrix::ListedCluster> chosen;
            for (uint32_t at = 2; chosen.size() < 6;) {
                const uint16_t next = quenbrix::NextOfferedCluster(at, chosen);
                if (next == 0) break;
                Check(next >= 2 && next < limit && quenbrix::FatEntry(next) == 0);
                chosen.push_back({next});
                at = next;
            }
            if (!chosen.empty()) {
                quenbrix::LinkChain(chosen);
                for (size_t i = 0; i + 1 < chosen.size(); ++i)
                    Check(quenbrix::FatEntry(chosen[i].number) == chosen[i + 1].number);
                Check(quenbrix::FatEntry(chosen.back().number) >=
                      (s.driveInfo.fat16 ? 0xFFF8 : 0xFF8));
                for (const quenbrix::ListedCluster& c : chosen) quenbrix::SetFatEntry(c.number, 0);
            }
        }
        // Automatic recovery of the first deleted entries of the root.
        int recovered = 0;
        for (uint32_t at = s.dirStart; at + 32 <= s.dirEnd && recovered < kRecoveries; at += 32) {
            auto& entry = platform::RecordAt<quenbrix::DirEntry>(
                platform::Memory::Span(quenbrix::WorkAt(at), 32).data());
            if (entry.name[0] == 0) break;
            if (entry.name[0] != 0xE5 || !quenbrix::AutomaticRecoveryPossible(entry)) continue;
            ++recovered;
            const std::vector<uint16_t> before = FatEntries();
            const uint32_t needed = quenbrix::ClustersNeeded(entry.size);
            s.newName[0] = 'F';
            if (quenbrix::RecoverAutomatically(entry, needed) != quenbrix::Recovery::Done) continue;
            const std::vector<uint16_t> after = FatEntries();
            for (uint32_t c = 2; c < limit; ++c) Check(after[c] == before[c] || before[c] == 0);
            uint32_t length = 0;
            for (uint32_t c = entry.startCluster; c >= 2 && c < limit; c = after[c])
                Check(++length <= needed);
            Check(length == needed);
        }
    });
}

}  // namespace programfuzz
