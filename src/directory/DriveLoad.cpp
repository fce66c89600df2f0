/*
 * Loads the selected drive into the work area: the drive parameters, the FAT, the directory tree
 * and the root as current directory, in that order and as far as the scope asks. The offsets
 * fatStart, treeStart, dirStart, dirEnd and freePointer are zeroed first and then filled by the
 * calls that follow, so the tree ends where the current directory begins. kTreeStale stays set
 * while the load runs. A failure shows a message and goes back to the menu without returning here.
 */
#include "directory/DriveLoad.h"

#include "core/ProgramState.h"
#include "core/ReturnToMenu.h"
#include "directory/Chooser.h"
#include "directory/DirectoryTree.h"
#include "directory/Messages.h"
#include "disk/DriveLayout.h"
#include "disk/FatTable.h"
#include "screen/KeyInput.h"
#include "screen/Messages.h"
#include "screen/ScreenRows.h"
#include "screen/TextScreen.h"

namespace quenbrix {

namespace {

// Sets kTreeStale so that no later service reuses a half-loaded drive, shows the message, waits
// for a key and leaves through ReturnToMenu.
[[noreturn]] void ReportDamagedFat() {
    ProgramState& s = State();
    s.runFlags |= kTreeStale;
    ShowMessage(Msg::DirFatDamaged, Pos(8, 24), s.attr.bright);
    ShowMessage(Msg::PressAnyKeyToReturn, Pos(10, 24), s.attr.bright);
    ReadKey();
    ReturnToMenu();
}

}  // namespace

void LoadDrive(LoadScope scope, Reuse reuse) {
    ProgramState& s = State();
    const Attributes& a = s.attr;
    // On reuse, memory up to dirEnd is kept. A subdirectory as current directory is replaced by
    // the root. A root already in place is only recounted and its free space refreshed.
    if (reuse == Reuse::IfUnchanged && FatUnchanged()) {
        // Putting freePointer back at dirEnd drops whatever an earlier service placed after the
        // directory.
        s.freePointer = s.dirEnd;
        if (s.currentDirCluster != 0) {
            LoadDirectory(0);
        } else {
            CountEntries();
            RefreshFreeSpace();
        }
        ActiveTree() = LoadedTree();
        return;
    }

    // Until the load is complete nothing in memory may be reused.
    s.runFlags |= kTreeStale;
    const bool paramsOnly = scope == LoadScope::ParamsOnly;
    const bool rootOnly = scope == LoadScope::RootOnly;
    if (!paramsOnly) ShowMessage(Msg::DirReadingRoot, Pos(8, 24), a.normal);
    s.currentDirCluster = 0;
    s.listFlags &= uint8_t(~kHasSubdirs);
    // Every offset is zeroed before DeriveDriveInfo, so a failure leaves no stale layout behind.
    s.fatStart = s.treeStart = s.dirStart = s.dirEnd = s.freePointer = 0;
    ActiveTree() = TreeArea{};
    ResetChooser();
    if (!DeriveDriveInfo()) ReportDamagedFat();

    if (paramsOnly) {
        // A parameters-only load keeps nothing in the work area, so freePointer stays at 0.
        s.freePointer = 0;
        ClearCells(8, 24, 28);
        s.runFlags &= uint8_t(~kTreeStale);
        return;
    }

    if (LoadFat() == FatLoad::Damaged) ReportDamagedFat();
    s.freePointer = s.treeStart;

    // With RootOnly no tree is built: treeEnd stays at treeStart and the root directory is placed
    // there.
    uint32_t treeEnd = s.treeStart;
    if (!rootOnly) {
        ShowMessage(Msg::DirScanning, Pos(8, 24), a.normal);
        treeEnd = BuildTree(LoadedDriveBuild());
        s.freePointer = treeEnd;
    }
    ClearCells(8, 24, 28);

    // The current directory always begins where the tree ends. LoadDirectory(0) reads the root
    // into it.
    s.dirStart = treeEnd;
    ActiveTree() = LoadedTree();
    LoadDirectory(0);
    // A load without the tree leaves nothing that a later service may
    // take for the whole drive.
    if (!rootOnly) s.runFlags &= uint8_t(~kTreeStale);
}

}  // namespace quenbrix
