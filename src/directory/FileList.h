#pragma once
// The file selection list: a scrolling list of the current directory's
// entries on which the user marks what a service will work on; and the
// 80-column listing line shared by listings, printouts and undelete.
#include <cstdint>

#include "core/ProgramState.h"

namespace quenbrix {

// What goes into columns 0 to 3 of a listing line.
enum class MarkColumn : uint8_t { Blank, Marks };

// Formats one entry as an 80-character listing line (no terminator). The
// size takes eight places (17-24); a size above kLargestListedBytes is
// shown in kilobytes, rounded up, as up to seven digits and a "K".
inline constexpr uint32_t kLargestListedBytes = 99999999;
void FormatListingLine(const DirEntry& entry, char* line, MarkColumn marks = MarkColumn::Blank);

// The attribute words of an entry, each after a leading blank
// (" Normal", " Hidden,System", ...). Returns the length written (at most 34).
int AttributeWords(FileAttribute attributes, char* out);

// Clusters an entry of `size` bytes occupies on the loaded drive.
uint32_t ClustersUsed(uint32_t size);

// Row 0 from column 56: "Volume Label=" and the label of the current
// directory (the first volume-label entry), or "None".
void ShowVolumeLabel();
// Row 2: the path and the Directory List argument, or the path alone (the
// services that show one file or a whole disk).
enum class PathLine : uint8_t { WithArgument, PathOnly };
void ShowPathLine(PathLine form = PathLine::WithArgument);
// Row 3: the column header.
void ShowColumnHeader();
// Row 21: the totals of the current directory.
void ShowTotalsLine();

enum class SelectResult : uint8_t { Go, Escape };

// Shows the list of the current directory in the modes of listFlags and
// the entry filter in force; returns Go (with at least one mark, unless in
// go-without-marks mode) or Escape.
SelectResult SelectFiles();

// The first marked entry in directory order, its mark removed; nullptr
// when no mark is left.
DirEntry* TakeNextMarked();
// Numbered mode: the marked entry with the lowest sequence number, its
// mark and number removed; nullptr when none is left.
DirEntry* TakeLowestNumbered();
// Removes every mark (and every sequence number) and resets the counter.
void ClearMarks();

// The sequence number kept in an entry in memory (numbered mode).
uint16_t SequenceNumber(const DirEntry& entry);
void SetSequenceNumber(DirEntry& entry, uint16_t number);

}  // namespace quenbrix
