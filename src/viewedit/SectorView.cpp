/*
 * Finds the sector buffer in the program's data area, gives it as a far address or as
 * kViewSectorBytes bytes, and draws its dump lines from view.top.
 */
#include "viewedit/SectorView.h"

#include "core/Program.h"
#include "platform/Machine.h"

namespace quenbrix {

platform::FarPtr SectorBufferAddress() { return DataAt(DataArea::kSectorBuffer); }

uint8_t* SectorBuffer() {
    return platform::Memory::Span(SectorBufferAddress(), kViewSectorBytes).data();
}

void ShowViewLines(const SectorView& view, uint8_t firstRow) {
    ShowDumpLines(SectorBuffer(), view.top, firstRow, kDumpLinesPerHalf);
}

}  // namespace quenbrix
