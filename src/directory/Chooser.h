#pragma once
// The directory chooser: the tree of the active drive drawn sideways with
// line characters, walked with the arrow keys; returns the chosen
// directory's start cluster and path. DOS's current directory blinks.
#include <cstddef>
#include <cstdint>

#include "directory/DirectoryState.h"
#include "directory/DirectoryTree.h"

namespace quenbrix {

// chooserFlags bits (reset by the main loop before every service).
enum ChooserFlag : uint8_t {
    kChooserNoDosMark = 0x01,    // the DOS-current marking is left out
    kChooserDosAsked = 0x02,     // FindDosCurrent ran in this service
    kChooserDosNotFound = 0x04,  // ... and DOS's current directory is not in the tree
    kChooserListShown = 0x08,    // the file list has been opened in this service
    kChooserMapping = 0x20,      // disk mapping: reveal row 22 once a directory is chosen
};

// Visible part of the tree: five tree columns, seventeen tree rows.
inline constexpr uint32_t kVisibleColumns = 5, kVisibleRows = 17;

// The chooser's place (DirectoryState.h).
ChooserState& Chooser();

// Back to the root with the window at (0, 0); the path keeps its drive
// letter (the selected drive's after a drive load).
void ResetChooser();

// The chooser's path without "Path=": drive letter, ":", "\", 72 places.
inline char* ChooserPathField() { return Chooser().path + 5; }

// Sets selected and dosCurrent on DOS's current directory of the drive.
void FindDosCurrent();

// What the chooser does after a maintenance operation.
enum class Maintenance : uint8_t {
    Continue,       // stay in maintenance mode
    Leave,          // leave maintenance mode (ESC in the name entry)
    RootRemaining,  // the last sub-directory is gone: the root is chosen
};

// Directory maintenance that a caller lets the chooser offer: F1 puts the
// chooser in maintenance mode, and there F1 to F4 run the caller's
// operations on the selection. An operation that changes the tree sets
// treeChanged; the chooser then reads the current directory again when it
// is left with ESC.
class MaintenanceKeys {
public:
    // The maintenance key lines on rows 22 to 24.
    virtual void ShowKeys() = 0;
    // F1 (0), F2 (1), F3 (2) or F4 (3) in maintenance mode.
    virtual Maintenance Run(int key) = 0;

protected:
    ~MaintenanceKeys() = default;
};

enum class ChooseResult : uint8_t { Chosen, Cancelled };
// Runs the chooser, with the caller's maintenance when there is one;
// Chosen sets currentDirCluster. The caller takes the path
// (CopyChosenPath) and reads the directory (LoadDirectory).
ChooseResult ChooseDirectory(MaintenanceKeys* maintenance = nullptr);

// Copies the chooser's path into the path part of State().selectedPath.
void CopyChosenPath();

// Full-width tree position of a node (column, row).
struct TreePosition {
    uint32_t column = 0, row = 0;
};
TreePosition PositionOf(NodeRef node);

// Redraws the tree window and the path line as they stand (also used by
// the caller's maintenance after it changed the tree).
void DrawChooser();

// The caller's maintenance changes the tree while the chooser is on the
// screen; these keep the chooser's screen and state in step with it.
// The path of the selection built again from the tree, shown on row 2.
void ShowChooserPath();
// Moves the window so that the selection lies inside it; true when it moved.
bool BringSelectionIntoView();
// The chooser's instructions on rows 23 and 24.
void ShowChooserKeys(bool maintenanceAllowed);

// The path of a node of the active tree as DOS names it below the drive's
// root ("A\A1"), written into `places` characters and blank-padded; as
// much of it as fits. Returns the path's whole length (more than `places`
// when it did not fit).
size_t NodePath(NodeRef node, char* field, size_t places);

}  // namespace quenbrix
