#pragma once
// The sector editor: changes the bytes of the sector in the sector view's
// buffer in place on the dump screen, in hex or in characters, over the
// whole sector (the 16 lines shown scroll line by line), and then writes
// the sector back (F5) or cancels (F6).
#include <cstdint>
#include <optional>

#include "viewedit/SectorView.h"

namespace quenbrix {

// How an edit ended: the sector written back, the changes cancelled (the
// buffer holds them: the caller reads the sector again), or left without
// changes.
enum class EditResult : uint8_t { Updated, Cancelled, Left };

// Edits the sector in the buffer, the view's relativeSector, whose lines
// from view.top are on the screen. The cursor starts on `cursorByte` (a
// match Search hands over), else on the first byte shown. The view is left
// as it was.
EditResult EditSector(const SectorView& view, std::optional<uint16_t> cursorByte = {});

}  // namespace quenbrix
