#include "support/ProgramReset.h"

#include "core/ProgramState.h"
#include "directory/Chooser.h"
#include "directory/DirectoryTree.h"
#include "directory/FileList.h"
#include "directory/SelectionArgument.h"
#include "disk/DisketteBios.h"
#include "disk/ErrorReport.h"
#include "disk/SectorIo.h"
#include "screen/DriveSelect.h"
#include "screen/Menu.h"
#include "screen/TextScreen.h"
#include "shell/MainMenu.h"
#include "shell/Resident.h"

namespace qbtest {

void ResetProgram() {
    using namespace quenbrix;
    // core
    State() = ProgramState{};
    // screen
    MenuDriver() = MenuDriverState{};
    ResetModeMenus();
    ResetRetraceWatch();
    // disk
    TransferChunks() = TransferChunkTable{};
    ResetErrorAnswer();
    ResetDisketteBios();
    // directory (ClearMarks meets no entries in the empty directory)
    ActiveTree() = TreeArea{};
    ResetChooser();
    ResetTotals();
    ResetFileSelectionArgument();
    ClearMarks();
    // shell
    RememberMainMenuItem(&MainMenuItem(0));
    ResetResident();
}

}  // namespace qbtest
