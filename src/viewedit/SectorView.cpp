#include "viewedit/SectorView.h"

#include "core/Program.h"
#include "platform/Machine.h"

namespace quenbrix {

namespace {

SectorView gView;

}  // namespace

SectorView& ViewState() { return gView; }

platform::FarPtr SectorBufferAddress() { return DataAt(DataArea::kSectorBuffer); }

uint8_t* SectorBuffer() {
    return platform::Memory::Span(SectorBufferAddress(), kViewSectorBytes).data();
}

void ResetSectorView() { gView = SectorView{}; }

}  // namespace quenbrix
