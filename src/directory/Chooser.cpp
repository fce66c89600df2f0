/*
 * Shows the selected drive's directory tree as a scrolling window of names joined by line
 * characters, and lets the user pick a directory with the cursor keys, ENTER and ESC.
 * ChooseDirectory draws the chooser through StartChooser and then loops on keys. Arrows move the
 * selection through Move and MoveSelection, and F1 to F4 go to the caller's maintenance. The
 * result either sets currentDirCluster or has the directory read again. The selection, scroll
 * origin, path line and DOS-current mark live in the shared ChooserState, the marking and lookup
 * flags in State().chooserFlags. FindDosCurrent matches DOS's current directory against the tree
 * and copies its path into selectedPath.
 */
#include "directory/Chooser.h"

#include <cstring>
#include <optional>

#include "core/ProgramState.h"
#include "directory/Messages.h"
#include "platform/Dos.h"
#include "screen/KeyInput.h"
#include "screen/ScreenRows.h"
#include "screen/TextScreen.h"

namespace quenbrix {

namespace {

// Code page 437 line characters.
constexpr char kHorizontal = char(0xC4), kVertical = char(0xB3), kFirstOfSeveral = char(0xC2),
               kMiddleChild = char(0xC3), kLastChild = char(0xC0), kMoreRight = char(0x10),
               kMoreLeft = char(0x11), kMoreAbove = char(0x1E), kMoreBelow = char(0x1F);

// Rows 3 to 21 are cleared for the tree, but nodes start at row 4, so row 3 and row 21 stay free
// for the more-above and more-below arrows.
constexpr uint8_t kWindowTop = 3, kFirstTreeRow = 4, kWindowBottom = 21;
// The chooser's path text starts at byte 8 of its buffer, after the label and drive, and its 72
// places end at column 79 of the path line.
constexpr size_t kPathPlaces = 72;

uint32_t NodeCount() { return ActiveTree().Count(); }
WorkView<DirNode> TreeNodes() { return Nodes(ActiveTree()); }
// A ref at or past the node count is no node: as the selection it stands for the root, and as a
// link it means there is none.
bool Valid(NodeRef ref) { return ref < NodeCount(); }

void Put(uint8_t row, int column, char c, uint8_t attribute) {
    // Cells left of column 0 or right of column 79 are dropped, so the connectors at x-1 and x-2
    // and the arrows beside the last column cannot spill onto other rows.
    if (column < 0 || column > 79) return;
    WriteText(Pos(row, uint8_t(column)), attribute, &c, 1);
}

// Length of a node's name without its trailing blanks.
int NameLength(const DirNode& node) {
    // Names are 12 blank-padded bytes; an all-blank name gives 0.
    int n = 12;
    while (n > 0 && node.name[n - 1] == ' ') --n;
    return n;
}

// The path of the selected directory from its ancestors, as much of it as
// the path field holds, always from the root down.
void BuildPath() { NodePath(Chooser().selected, Chooser().path + 8, kPathPlaces); }

// The whole 80-character path buffer goes on row 2, label included.
void ShowPath() { WriteText(Pos(2, 0), State().attr.normal, Chooser().path, 80); }

// kChooserNoDosMark in chooserFlags turns off both the DOS-current blink and its legend.
bool MarkingOn() { return !(State().chooserFlags & kChooserNoDosMark); }

// Nothing is marked until FindDosCurrent has settled dosCurrent; kNoNode there marks the root.
bool IsDosCurrent(NodeRef ref) {
    return MarkingOn() && Chooser().dosCurrentKnown && Chooser().dosCurrent == ref;
}

// Screen column of the connector of tree column `column`.
int ConnectorX(uint32_t column) { return int(column - Chooser().originColumn) * 15 + 2; }

// The window spans kVisibleColumns tree columns by kVisibleRows tree rows from the origin.
bool Visible(const TreePosition& p) {
    const ChooserState& c = Chooser();
    return p.column >= c.originColumn && p.column < c.originColumn + kVisibleColumns &&
           p.row >= c.originRow && p.row < c.originRow + kVisibleRows;
}

// Sets the attribute of the selection (or of the DOS-current mark).
void Highlight(NodeRef ref, bool on) {
    const Attributes& a = State().attr;
    bool dos = IsDosCurrent(ref);
    // On gives select, or selectBlink for the DOS-current node; off gives normal, or brightBlink
    // for it, matching what DrawTree painted.
    uint8_t attribute = on ? (dos ? a.selectBlink : a.select) : (dos ? a.brightBlink : a.normal);
    // The root is no node: its label runs down column 0 from row 4 and is on screen only while the
    // window sits at the origin. A DOS-current root that is switched off gets back the blink
    // DrawTree gave it.
    if (!Valid(ref)) {
        if (Chooser().originColumn != 0 || Chooser().originRow != 0) return;
        if (!on && dos) attribute = a.blink;
        for (uint8_t r = 0; r < 4; ++r)
            FillCells(Pos(uint8_t(kFirstTreeRow + r), 0), attribute, 1, false);
        return;
    }
    TreePosition p = PositionOf(ref);
    if (!Visible(p)) return;
    int length = NameLength(TreeNodes()[ref]);
    if (length == 0) return;
    uint8_t row = uint8_t(p.row - Chooser().originRow + kFirstTreeRow);
    // The name begins two cells right of its connector: tree column 3 with origin 1 has its
    // connector at 32 and its name from 34.
    FillCells(Pos(row, uint8_t(ConnectorX(p.column) + 2)), attribute, uint16_t(length), false);
}

void DrawTree() {
    const ChooserState& c = Chooser();
    const Attributes& a = State().attr;
    // The root label is drawn only when the window is at the origin.
    ClearRows(kWindowTop, kWindowBottom);
    if (c.originColumn == 0 && c.originRow == 0) {
        Put(kFirstTreeRow, 1, kHorizontal, a.normal);
        const std::string_view root = MessageText(Msg::DirRootLabel);
        bool rootBlinks = IsDosCurrent(kNoNode);
        for (uint8_t r = 0; r < root.size(); ++r)
            Put(uint8_t(kFirstTreeRow + r), 0, root[r], rootBlinks ? a.blink : a.normal);
    }
    // The visible nodes, and per visible column the nearest node above.
    NodeRef grid[kVisibleColumns][kVisibleRows];
    // above[x] keeps the last node of that column before originRow, whose later sibling, if any,
    // needs a line down through the window.
    NodeRef above[kVisibleColumns];
    for (auto& column : grid)
        for (auto& cell : column) cell = kNoNode;
    for (auto& cell : above) cell = kNoNode;
    const TreeArea tree = ActiveTree();
    TreeWalk(tree, [&](NodeRef node, uint32_t column, uint32_t row) {
        if (column < c.originColumn || column >= c.originColumn + kVisibleColumns) return true;
        // The walk reaches rows in rising order, so the first row below the window ends it.
        if (row >= c.originRow + kVisibleRows) return false;  // rows only grow
        uint32_t x = column - c.originColumn;
        // Later nodes above the window overwrite earlier ones, leaving the nearest.
        if (row < c.originRow) above[x] = node;
        else grid[x][row - c.originRow] = node;
        return true;
    });
    const WorkView<DirNode> nodes = TreeNodes();
    for (uint32_t cx = 0; cx < kVisibleColumns; ++cx) {
        const int x = int(cx) * 15 + 2;
        // pending means a sibling still comes lower in this column, so empty cells get a vertical
        // bar until it is reached.
        bool pending = false;
        for (uint32_t ry = 0; ry < kVisibleRows; ++ry) {
            const uint8_t row = uint8_t(kFirstTreeRow + ry);
            const NodeRef ref = grid[cx][ry];
            // An empty first cell whose nearest node above has a later sibling gets an up arrow in
            // row 3 and starts the line.
            if (ref == kNoNode) {
                if (pending) {
                    Put(row, x, kVertical, a.normal);
                } else if (ry == 0 && above[cx] != kNoNode && Valid(nodes[above[cx]].nextSibling)) {
                    Put(uint8_t(row - 1), x, kMoreAbove, a.normal);
                    pending = true;
                    Put(row, x, kVertical, a.normal);
                }
                continue;
            }
            const DirNode& node = nodes[ref];
            const bool prev = Valid(node.prevSibling), next = Valid(node.nextSibling);
            // A middle child continues the line and a last child ends it. A first child joins its
            // parent's trailing line from x-1 and opens a line only when siblings follow.
            if (prev && next) {
                Put(row, x, kMiddleChild, a.normal);
                pending = true;
            } else if (prev) {
                Put(row, x, kLastChild, a.normal);
                pending = false;
            } else {
                Put(row, x - 1, kHorizontal, a.normal);
                Put(row, x, next ? kFirstOfSeveral : kHorizontal, a.normal);
                pending = next;
            }
            // A first child in the leftmost column whose parent is scrolled off to the left gets a
            // left arrow.
            if (!prev && cx == 0 && Valid(node.parent)) Put(row, x - 2, kMoreLeft, a.normal);
            // A later sibling on the top row has earlier siblings above the window, so row 3 gets
            // an up arrow.
            if (prev && ry == 0) Put(uint8_t(row - 1), x, kMoreAbove, a.normal);
            Put(row, x + 1, kHorizontal, a.normal);
            char name[12];
            std::memcpy(name, node.name, 12);
            // A parent's name is padded with line characters up to its child's connector; in the
            // last column, where the child is off screen, a right arrow stands for it.
            if (Valid(node.firstChild)) {
                for (int k = NameLength(node); k < 12; ++k) name[k] = kHorizontal;
                if (cx == kVisibleColumns - 1) {
                    Put(row, x + 14, kHorizontal, a.normal);
                    Put(row, x + 15, kMoreRight, a.normal);
                }
            }
            WriteText(Pos(row, uint8_t(x + 2)), a.normal, name, 12);
            // Highlight later paints the selection over this blink when the DOS-current node is
            // also selected.
            if (IsDosCurrent(ref))
                FillCells(Pos(row, uint8_t(x + 2)), a.brightBlink, uint16_t(NameLength(node)),
                          false);
        }
        // A line still open at the bottom means a sibling lies below, so row 21 gets a down arrow.
        if (pending) Put(kWindowBottom, x, kMoreBelow, a.normal);
    }
}

// Keys typed before the chooser appeared are dropped so they cannot move the selection.
void DiscardTypedAhead() {
    while (KeyWaiting()) ReadKey();
}

// The new selection for an arrow key, or `from` when the key does nothing.
NodeRef Move(NodeRef from, uint8_t scan, bool* moved) {
    const WorkView<DirNode> nodes = TreeNodes();
    *moved = true;
    // From the root, Right or Down enters the first node (ref 0) when the tree has any; other keys
    // do nothing.
    if (!Valid(from)) {
        if ((scan == Keys::kRight || scan == Keys::kDown) && NodeCount() > 0) return 0;
        *moved = false;
        return from;
    }
    const DirNode& n = nodes[from];
    // Right prefers a child and Down the next sibling, each falling back to the other. Left goes
    // to the parent, and Up to the previous sibling or else the parent, reaching the root when the
    // parent is none.
    switch (scan) {
        case Keys::kRight:
            if (Valid(n.firstChild)) return n.firstChild;
            if (Valid(n.nextSibling)) return n.nextSibling;
            break;
        case Keys::kDown:
            if (Valid(n.nextSibling)) return n.nextSibling;
            if (Valid(n.firstChild)) return n.firstChild;
            break;
        case Keys::kLeft: return Valid(n.parent) ? n.parent : kNoNode;
        case Keys::kUp:
            if (Valid(n.prevSibling)) return n.prevSibling;
            return Valid(n.parent) ? n.parent : kNoNode;
        default: break;
    }
    *moved = false;
    // A key with nowhere to go, or one that is not an arrow, leaves moved false, so the caller
    // redraws nothing.
    return from;
}

}  // namespace

ChooserState& Chooser() { return DirectoryShared().chooser; }

// The selection and DOS current go back to the root and the window to the origin. The path becomes
// label, letter, colon and backslash with blanks after; other code reads the letter back at
// path[5].
void ChooserState::Clear(char letter) {
    selected = dosCurrent = kNoNode;
    dosCurrentKnown = false;
    originColumn = originRow = 0;
    maintenanceMode = treeChanged = false;
    std::memset(path, ' ', sizeof path);
    const std::string_view label = MessageText(Msg::DirPathLabel);
    std::memcpy(path, label.data(), label.size());
    path[label.size()] = letter;
    path[label.size() + 1] = ':';
    path[label.size() + 2] = '\\';
}

void ResetChooser() { Chooser().Clear(char(State().selectedDriveLetter)); }

TreePosition PositionOf(NodeRef target) {
    TreePosition found;
    TreeWalk(ActiveTree(), [&](NodeRef node, uint32_t column, uint32_t row) {
        if (node != target) return true;
        found = TreePosition{column, row};
        return false;
    });
    return found;
}

void FindDosCurrent() {
    ProgramState& s = State();
    ChooserState& c = Chooser();
    // Marks the lookup as asked and clears any earlier failure before trying.
    s.chooserFlags = uint8_t((s.chooserFlags | kChooserDosAsked) & ~kChooserDosNotFound);
    char answer[64] = {};
    // DOS is given selectedDrive + 1, since it numbers drives from 1; a failed call counts as the
    // root.
    if (!platform::Dos::GetCurrentDirectory(uint8_t(s.selectedDrive + 1), answer)) answer[0] = 0;
    answer[63] = 0;
    ResetChooser();
    // An empty answer is the root: the mark is known and the selection stays at the root.
    if (answer[0] == 0) {
        c.dosCurrentKnown = true;
        return;
    }
    // The answer is put in upper case before it is compared with tree names.
    for (char* p = answer; *p; ++p)
        if (*p >= 'a' && *p <= 'z') *p = char(*p - 'a' + 'A');

    const WorkView<DirNode> nodes = TreeNodes();
    NodeRef candidate = NodeCount() > 0 ? 0 : kNoNode;
    NodeRef found = kNoNode;
    const char* part = answer;
    // Each backslash-separated part is searched among the children of the last match, starting
    // with the top-level nodes from ref 0: UTIL\DOS finds UTIL, then DOS among UTIL's children.
    while (*part) {
        const char* end = std::strchr(part, '\\');
        size_t length = end ? size_t(end - part) : std::strlen(part);
        char wanted[12];
        std::memset(wanted, ' ', 12);
        std::memcpy(wanted, part, length < 12 ? length : 12);
        found = kNoNode;
        // guard stops after NodeCount steps even if sibling links loop; a part longer than 12
        // never matches.
        for (uint32_t guard = 0; Valid(candidate) && guard < NodeCount(); ++guard) {
            if (length <= 12 && std::memcmp(nodes[candidate].name, wanted, 12) == 0) {
                found = candidate;
                break;
            }
            candidate = nodes[candidate].nextSibling;
        }
        // A missing part sets kChooserDosNotFound, which StartChooser answers with a reset;
        // dosCurrent stays unknown.
        if (found == kNoNode) {
            s.chooserFlags |= kChooserDosNotFound;
            return;
        }
        candidate = nodes[found].firstChild;
        part = end ? end + 1 : part + length;
    }
    c.selected = c.dosCurrent = found;
    c.dosCurrentKnown = true;
    TreePosition p = PositionOf(found);
    // The origin puts the node at most 4 columns and 16 rows into the window: column 6, row 20
    // gives origin column 2, row 4.
    c.originColumn = p.column > 4 ? p.column - 4 : 0;
    c.originRow = p.row > 16 ? p.row - 16 : 0;
    BuildPath();
    CopyChosenPath();
}

void CopyChosenPath() {
    ProgramState& s = State();
    // "Path=" + "X:\" + 70 places.
    char* field = s.selectedPath + 8;
    // The field after the 8-byte header is zeroed, then the chooser's path goes in without
    // trailing blanks and cut to fit: UTIL\DOS followed by blanks copies 8 bytes.
    std::memset(field, 0, sizeof s.selectedPath - 8);
    const char* from = Chooser().path + 8;
    size_t n = kPathPlaces;
    while (n > 0 && from[n - 1] == ' ') --n;
    if (n > sizeof s.selectedPath - 8) n = sizeof s.selectedPath - 8;
    std::memcpy(field, from, n);
    // Both buffers hold the drive letter at index 5.
    s.selectedPath[5] = Chooser().path[5];
}

void DrawChooser() {
    DrawTree();
    // The path line always follows the selection: maintenance renames and
    // removes nodes on it.
    ShowChooserPath();
    // The highlight comes last so the selection is painted over the name DrawTree just wrote.
    Highlight(Chooser().selected, true);
}

void ShowChooserPath() {
    BuildPath();
    ShowPath();
    if (MarkingOn()) {
        const Attributes& a = State().attr;
        ShowMessage(Msg::DirBlinkLegend, Pos(2, 62), a.blink);
        ShowMessage(Msg::DirDosCurrentLegend, Pos(2, 68), a.normal);
    }
}

bool BringSelectionIntoView() {
    ChooserState& c = Chooser();
    // For the root the only view is the origin; true tells the caller to redraw.
    if (!Valid(c.selected)) {
        if (c.originColumn == 0 && c.originRow == 0) return false;
        c.originColumn = c.originRow = 0;
        return true;
    }
    TreePosition p = PositionOf(c.selected);
    uint32_t column = c.originColumn, row = c.originRow;
    // Scrolls only as far as needed: a node below the window ends up on its last row, one to the
    // right ends up in its last column.
    if (p.row < c.originRow) c.originRow = p.row;
    if (p.row >= c.originRow + kVisibleRows) c.originRow = p.row - (kVisibleRows - 1);
    if (p.column < c.originColumn) c.originColumn = p.column;
    if (p.column >= c.originColumn + kVisibleColumns)
        c.originColumn = p.column - (kVisibleColumns - 1);
    // True when the origin moved, so the tree must be redrawn.
    return column != c.originColumn || row != c.originRow;
}

void ShowChooserKeys(bool maintenanceAllowed) {
    const Attributes& a = State().attr;
    ClearRows(23, 24);
    if (maintenanceAllowed) {
        ShowMessage(Msg::DirMaintenanceHelp1, Pos(23, 7), a.bright);
        ShowMessage(Msg::DirMaintenanceHelp2, Pos(24, 8), a.bright);
    } else {
        ShowMessage(Msg::DirChooserHelp1, Pos(23, 5), a.bright);
        ShowMessage(Msg::DirChooserHelp2, Pos(24, 13), a.bright);
    }
}

size_t NodePath(NodeRef node, char* field, size_t places) {
    // The field is blanked first, so the root returns 0 with a blank field.
    std::memset(field, ' ', places);
    if (!Valid(node)) return 0;
    const WorkView<DirNode> nodes = TreeNodes();
    uint32_t depth = 0;
    // Counts the levels up to the root, stopping after NodeCount steps if parent links loop.
    for (NodeRef n = node; Valid(n) && depth <= NodeCount(); n = nodes[n].parent) ++depth;
    size_t at = 0;
    // Characters beyond places are counted but not stored, so the result can exceed places.
    auto put = [&](char c) {
        if (at < places) field[at] = c;
        ++at;
    };
    for (uint32_t level = 0; level < depth; ++level) {
        NodeRef n = node;
        // Each level climbs again from the node, depth-1-level steps, so ancestors are written
        // root first: DOS under UTIL gives UTIL\DOS, length 8.
        for (uint32_t up = 0; up < depth - 1 - level; ++up) n = nodes[n].parent;
        if (level > 0) put('\\');
        for (int k = 0; k < NameLength(nodes[n]); ++k) put(nodes[n].name[k]);
    }
    return at;
}

namespace {

// The chooser on the screen as it was left: the selection (the root when
// it no longer exists, as after the tree was read again), its path, the
// tree around it and the keys.
void StartChooser(bool maintenanceAllowed) {
    ProgramState& s = State();
    ChooserState& c = Chooser();
    // A failed DOS-current lookup left the chooser half set, so it is reset with its drive letter
    // kept, and the failure is cleared so this happens once.
    if ((s.chooserFlags & kChooserDosAsked) && (s.chooserFlags & kChooserDosNotFound)) {
        char letter = c.path[5];
        ResetChooser();
        c.path[5] = letter;
        s.chooserFlags &= uint8_t(~kChooserDosNotFound);
    }
    c.maintenanceMode = false;
    // A selection or DOS-current ref beyond a smaller, newly read tree becomes the root.
    if (!Valid(c.selected)) c.selected = kNoNode;
    if (c.dosCurrentKnown && !Valid(c.dosCurrent)) c.dosCurrent = kNoNode;
    BuildPath();
    BringSelectionIntoView();
    DrawChooser();
    ShowChooserKeys(maintenanceAllowed);
    HideCursor();
    DiscardTypedAhead();
}

// The selection is the chosen directory.
ChooseResult Chosen() {
    ChooserState& c = Chooser();
    // The root gives cluster 0; any other selection gives its node's start cluster.
    State().currentDirCluster = Valid(c.selected) ? TreeNodes()[c.selected].startCluster : 0;
    // The caller reads the chosen directory; a changed tree needs nothing more.
    c.treeChanged = false;
    // Row 22 holds a caller's hint, except while maintenance used it.
    if (c.maintenanceMode) ClearRows(22, 22);
    c.maintenanceMode = false;
    ClearRows(2, 21);
    ClearRows(23, 24);
    return ChooseResult::Chosen;
}

// ESC outside maintenance: nothing chosen; a tree that maintenance changed
// has the current directory read again.
ChooseResult Cancelled() {
    ChooserState& c = Chooser();
    ClearRows(2, 21);
    ClearRows(23, 24);
    if (c.treeChanged) {
        c.treeChanged = false;
        // Maintenance changed the tree, so the current directory is read again from its cluster.
        LoadDirectory(State().currentDirCluster);
    }
    return ChooseResult::Cancelled;
}

void LeaveMaintenance(bool maintenanceAllowed) {
    Chooser().maintenanceMode = false;
    ClearRows(22, 22);
    ShowChooserKeys(maintenanceAllowed);
}

// F1 to F4 (key 0 to 3) with the caller's maintenance: F1 enters it; in
// it, F1 to F4 are its operations. Chosen when an operation leaves only
// the root to choose.
std::optional<ChooseResult> MaintenanceKey(MaintenanceKeys& maintenance, int key) {
    ChooserState& c = Chooser();
    if (!c.maintenanceMode) {
        // Outside maintenance only F1 does anything.
        if (key == 0) {
            c.maintenanceMode = true;
            maintenance.ShowKeys();
        }
        return std::nullopt;
    }
    const Maintenance next = maintenance.Run(key);
    // When only the root is left to choose, the chooser ends by choosing it, with its path rebuilt
    // first.
    if (next == Maintenance::RootRemaining) {
        c.selected = kNoNode;
        BuildPath();  // the caller lists the root under this path
        return Chosen();
    }
    // Leave restores the chooser's key help; any other outcome shows the operation keys again.
    if (next == Maintenance::Leave) LeaveMaintenance(true);
    else maintenance.ShowKeys();
    return std::nullopt;
}

// A cursor key: the highlight moves to the node it leads to, the tree
// scrolling when that node lies outside the window.
void MoveSelection(uint8_t scan) {
    ChooserState& c = Chooser();
    bool moved = false;
    NodeRef to = Move(c.selected, scan, &moved);
    // A key that moves nothing changes nothing on screen.
    if (!moved) return;
    // The old highlight comes off before the origin may change, so its cell is repainted even when
    // no full redraw follows.
    Highlight(c.selected, false);
    c.selected = to;
    ShowChooserPath();
    // The tree is redrawn only when the window scrolled.
    if (BringSelectionIntoView()) DrawTree();
    Highlight(c.selected, true);
}

}  // namespace

ChooseResult ChooseDirectory(MaintenanceKeys* maintenance) {
    // Without a maintenance object, F1 to F4 are ignored.
    const bool maintenanceAllowed = maintenance != nullptr;
    const ChooserState& c = Chooser();
    StartChooser(maintenanceAllowed);
    for (;;) {
        Key key = ReadKey();
        if (key.ascii == Keys::kEnter) {
            // ENTER is ignored while maintenance runs.
            if (c.maintenanceMode) continue;
            return Chosen();
        }
        if (key.ascii == Keys::kEsc) {
            if (!c.maintenanceMode) return Cancelled();
            LeaveMaintenance(maintenanceAllowed);
            continue;
        }
        // Other ASCII keys are ignored; extended keys arrive with ascii 0 and their scan code.
        if (key.ascii != 0) continue;
        // F1 to F4 become keys 0 to 3.
        if (key.scan >= Keys::kF1 && key.scan <= Keys::kF1 + 3) {
            if (!maintenance) continue;
            if (const auto result = MaintenanceKey(*maintenance, key.scan - Keys::kF1))
                return *result;
            continue;
        }
        MoveSelection(key.scan);
    }
}

}  // namespace quenbrix
