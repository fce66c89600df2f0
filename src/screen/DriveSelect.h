#pragma once
// The steps before a service: FILE or DISK (or FILE or SUB-DIRECTORY), and
// one drive or a pair of drives, asked in boxes over the main menu screen.
// Each step returns true when answered and false when cancelled with Esc.
// The two mode menus start on their last choice (ScreenShared()).
#include <cstdint>

namespace quenbrix {

bool ChooseFileOrDisk();    // serviceMode File or Disk
bool ChooseFileOrSubDir();  // serviceMode File or SubDirectory

bool SelectDrive();
bool SelectSourceDrive();
bool SelectFirstDrive();
bool SelectTargetDrive();
bool SelectSecondDrive();

// Stores the letter in selectedDriveLetter and selectedPath, its number in
// selectedDrive, and clears the path part of selectedPath.
void SetSelectedDrive(uint8_t letter);

// On a machine with one diskette drive, maps the pair (source, target) of
// upper-case letters onto the one physical drive. Returns true when source
// and target are then the same drive holding different diskettes.
bool MapSingleDiskettePair(uint8_t& source, uint8_t& target);

}  // namespace quenbrix
