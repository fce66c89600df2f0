#pragma once
// The track map that disk copy and compare draw on rows 19 to 22 of their
// screens, one position per track side, for the layout of the diskette
// they work on.
#include <cstdint>

#include "disk/DisketteBios.h"

namespace quenbrix {

// The frame. For 40 tracks: the two heading rows and "Side 0"/"Side 1",
// track t of head h at row 21 + h, column 22 + t. For 80 tracks the map
// spans the screen: tens on row 19 after "Track", units on row 20, track t
// of head h at row 21 + h, column t.
void DrawTrackMap(const DisketteFormat& format);
// `letter` in attrSelect at the position of (track, head).
void ShowTrackStatus(const DisketteFormat& format, char letter, uint8_t track, uint8_t head);

}  // namespace quenbrix
