#pragma once
// What the directory folder keeps from one service to the next. All of it
// belongs to the loaded drive (or, for a while, to a second drive's scan),
// which the whole program shares: the tree the chooser works on and the
// chooser's place in it, the current directory's totals, the cluster marks
// of a diskette's directories, the file list's mark counter and the file
// selection argument. One block, one reset.
#include <cstdint>

#include "directory/DirectoryTree.h"

namespace quenbrix {

// The chooser's place, kept between calls so that the tree comes back as
// left. Positions are full-width here: a tree may have more rows than its
// nodes' 8-bit row field can tell.
struct ChooserState {
    NodeRef selected = kNoNode;    // kNoNode: the root
    NodeRef dosCurrent = kNoNode;  // kNoNode: the root
    bool dosCurrentKnown = false;  // false: no directory is marked
    uint32_t originColumn = 0, originRow = 0;
    // "Path=" + drive letter + ":\" + up to 72 characters, blank-padded.
    char path[80] = {};
    bool maintenanceMode = false;
    bool treeChanged = false;

    ChooserState() { Clear('A'); }
    // Back to the root of drive `letter` with the window at (0, 0), the
    // path field "Path=X:\" (Chooser.cpp).
    void Clear(char letter);
};

struct DirectoryState {
    TreeArea activeTree;  // ActiveTree()
    ChooserState chooser;
    Totals totals;                                     // of the current directory
    uint8_t clusterMarks[kClusterMarkAreaBytes] = {};  // ClusterMarkArea()
    uint16_t markCounter = 0;  // the file list's highest sequence number given
    // The file selection argument (F9 in the file list): all files at first.
    uint8_t fileSelection[11] = {'*', ' ', ' ', ' ', ' ', ' ', ' ', ' ', '*', ' ', ' '};
};

// The one block. Defined here, not in a source file of its own, so that
// every file of the folder may reach it without two files reaching each
// other's headers.
inline DirectoryState& DirectoryShared() {
    static DirectoryState state;
    return state;
}
// Everything as at load time.
inline void ResetDirectoryState() { DirectoryShared() = DirectoryState{}; }

}  // namespace quenbrix
