#pragma once
// The sector editor: changes the bytes of the sector in the sector view's
// buffer in place on the dump screen, in hex or in characters, over the
// whole sector (the 16 lines shown scroll line by line), and then writes
// the sector back (F5) or cancels (F6).

namespace quenbrix {

// Edits the sector in the buffer. On entry the dump is on the screen with
// ViewState().displacement just past the half shown; with editSource "S"
// the cursor starts on cursorByte. Returns after an update (bufferChanged
// clear), a cancel (bufferChanged set: the caller reads the sector again)
// or a departure without changes; displacement is as it was at entry.
void EditSector();

}  // namespace quenbrix
