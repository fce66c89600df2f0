/*
 * Draws the frame of the track map and places a status letter per track side. 40-track layouts sit
 * from column 22, and 80-track layouts fill the row from column 0.
 */
#include "diskservices/TrackMap.h"

#include "core/ProgramState.h"
#include "disk/DisketteBios.h"
#include "diskservices/Messages.h"
#include "screen/ScreenRows.h"
#include "screen/TextScreen.h"

namespace quenbrix {

void DrawTrackMap(const DisketteFormat& f) {
    const uint8_t normal = State().attr.normal;
    ClearRows(19, 22);
    if (f.tracks > 40) {
        ShowMessage(Msg::TrackMapTens80, Pos(19, 0), normal);
        ShowMessage(Msg::TrackMapUnits80, Pos(20, 0), normal);
        return;
    }
    ShowMessage(Msg::TrackMapTens, Pos(19, 32), normal);
    ShowMessage(Msg::TrackMapUnits, Pos(20, 16), normal);
    ShowMessage(Msg::TrackMapSide0, Pos(21, 15), normal);
    if (f.heads == 2) ShowMessage(Msg::TrackMapSide1, Pos(22, 15), normal);
}

void ShowTrackStatus(const DisketteFormat& format, char letter, uint8_t track, uint8_t head) {
    // With 40 tracks, track 39 lands in column 61; with 80 tracks, track t uses column t.
    const uint8_t column = format.tracks > 40 ? track : uint8_t(22 + track);
    // Positions beyond the last screen column are not drawn.
    if (column > 79) return;
    WriteText(Pos(uint8_t(21 + (head & 1)), column), State().attr.select, &letter, 1);
}

}  // namespace quenbrix
