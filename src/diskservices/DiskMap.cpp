/*
 * Draws a map of where the selected drive's clusters lie: first for the whole disk, then for one
 * file at a time. ShapeFor picks a MapShape. The four 5 1/4-inch layouts get a 40-column track
 * grid, and every other drive gets a 15 by 67 strip. Each map is filled as a linear array of
 * position codes (FillDiskMap or FillFileMap), transposed into screen rows by LayOutGrid and drawn
 * by DrawGrid; both arrays sit in WorkBuffer space that TakeMapSpace reserves before every map.
 * The cluster mark area is used in order: marks are gathered while the drive loads, FillDiskMap
 * reads them, and only then is the whole-disk grid saved over them for the D key.
 */
#include "diskservices/DiskMap.h"

#include <algorithm>
#include <cstring>

#include "core/ProgramState.h"
#include "core/ReturnToMenu.h"
#include "core/WorkBuffer.h"
#include "directory/Chooser.h"
#include "directory/DirectoryTree.h"
#include "directory/DriveLoad.h"
#include "directory/FileList.h"
#include "directory/SelectionArgument.h"
#include "disk/FatChain.h"
#include "disk/FatTable.h"
#include "disk/Messages.h"
#include "disk/SectorIo.h"
#include "diskservices/Messages.h"
#include "platform/Dos.h"
#include "platform/Machine.h"
#include "screen/KeyInput.h"
#include "screen/Messages.h"
#include "screen/NumberFormat.h"
#include "screen/ScreenRows.h"
#include "screen/TextScreen.h"

namespace quenbrix {

namespace {

// The 5 1/4-inch diskettes drawn as a grid of 40 tracks.
struct DisketteLayout {
    uint8_t media;
    uint8_t sectorsPerCluster;
    uint16_t totalSectors;
    uint8_t sectorsPerTrack;
    uint8_t heads;
};
// A row is chosen only when a drive matches all five fields. Columns are totalSectors / heads /
// sectorsPerTrack, which is 40 tracks for all four layouts. Rows are sectorsPerTrack * heads /
// sectorsPerCluster. For 360K that is 9 * 2 / 2 = 9 rows, so one column is a whole two-sided
// track.
constexpr DisketteLayout kDisketteLayouts[] = {
    {0xFC, 1, 360, 9, 1},  // 180K
    {0xFD, 2, 720, 9, 2},  // 360K
    {0xFE, 1, 320, 8, 1},  // 160K
    {0xFF, 2, 640, 8, 2},  // 320K
};

// The fallback strip: positions run down each 15-row column, then on to the next of 67 columns.
constexpr uint8_t kStripRows = 15, kStripColumns = 67;
constexpr uint16_t kStripAt = Pos(6, 2);
constexpr uint16_t kDisketteGridAt = Pos(8, 20);

// The WorkBuffer space of the service: the linear map, then the grid.
constexpr uint32_t kMapWorkBytes = 2025;
// The linear array and the grid each take kMapPositions bytes, one after the other in a single
// reservation.
static_assert(2 * kMapPositions <= kMapWorkBytes);

// Both parts come from one reservation, which the next TakeMapSpace releases and reserves again.
struct MapSpace {
    WorkView<uint8_t> linear;
    WorkView<uint8_t> grid;
};

// The map's place in the WorkBuffer, taken anew after the current directory
// each time: a directory chosen for the file maps is read at the end of the
// cached one and moves it. When it does not fit below workTop, the memory
// message and back to the main menu.
MapSpace TakeMapSpace() {
    ReleaseServiceSpace();
    const std::optional<WorkView<uint8_t>> bytes = Reserve<uint8_t>(kMapWorkBytes);
    if (!bytes) RefuseForMemory({}, RefusalLook::OverScreen);
    return {bytes->Part(0, kMapPositions), bytes->Part(kMapPositions, kMapPositions)};
}

// The display attribute of a position code.
uint8_t CodeAttribute(uint8_t code) {
    const ProgramState& s = State();
    // On a monochrome screen only bad positions stand out, by blinking; every other code shares
    // the select attribute.
    if (!(s.screenFlags & kColour)) return code == kMapBad ? s.attr.selectBlink : s.attr.select;
    switch (code) {
        // In colour each code has its own fixed attribute; available and any unlisted code take
        // the default.
        case kMapBoot: return 0x30;
        case kMapFat: return 0x40;
        case kMapDirectory: return 0x50;
        case kMapAllocated: return 0x06;
        case kMapHidden:
        case kMapReadOnly: return 0x17;
        case kMapBad: return 0xF0;
        default: return 0x20;
    }
}

uint16_t GridOrigin(const MapShape& shape) {
    // Diskette grids sit under the track-number labels that DrawFrame writes at rows 6 and 7,
    // column 20.
    return shape.kind == MapKind::Diskette ? kDisketteGridAt : kStripAt;
}

// Each grid row without its trailing blanks, in runs of one attribute.
void DrawGrid(const MapShape& shape, std::span<const uint8_t> grid) {
    const uint16_t origin = GridOrigin(shape);
    for (uint8_t r = 0; r < shape.rows; ++r) {
        const uint8_t* row = grid.data() + uint32_t(r) * shape.columns;
        uint8_t length = shape.columns;
        while (length > 0 && row[length - 1] == kMapNothing) --length;
        for (uint8_t c = 0; c < length;) {
            const uint8_t attribute = CodeAttribute(row[c]);
            uint8_t end = uint8_t(c + 1);
            while (end < length && CodeAttribute(row[end]) == attribute) ++end;
            // The code bytes themselves are written as the characters, so a code is both the
            // cell's glyph and, through CodeAttribute, its colour. A run ends where the attribute
            // changes, so in colour hidden and read-only cells next to each other go out in one
            // write.
            WriteText(uint16_t(origin + Pos(r, c)), attribute,
                      reinterpret_cast<const char*>(row + c), uint16_t(end - c));
            c = end;
        }
    }
}

// A legend line: the text, its first cell in the code's attribute.
void ShowLegendLine(MessageId text, uint16_t at, uint8_t code) {
    ShowMessage(text, at, State().attr.normal);
    // Recolours only the line's first cell, which serves as the sample of the code.
    FillCells(at, CodeAttribute(code), 1, false);
}

struct LegendPlaces {
    uint16_t available, boot, fat, directory, allocated, hidden, readOnly, bad;
};

void ShowLegend(const LegendPlaces& at) {
    ShowLegendLine(Msg::MapLegendAvailable, at.available, kMapAvailable);
    ShowLegendLine(Msg::MapLegendBoot, at.boot, kMapBoot);
    ShowLegendLine(Msg::MapLegendFat, at.fat, kMapFat);
    ShowLegendLine(Msg::MapLegendDirectory, at.directory, kMapDirectory);
    ShowLegendLine(Msg::MapLegendAllocated, at.allocated, kMapAllocated);
    ShowLegendLine(Msg::MapLegendHidden, at.hidden, kMapHidden);
    ShowLegendLine(Msg::MapLegendReadOnly, at.readOnly, kMapReadOnly);
    ShowLegendLine(Msg::MapLegendBad, at.bad, kMapBad);
}

// "XXX% free disk space" with the percentage of the selected drive.
void FormatFreeLine(char* line) {
    std::string_view text = MessageText(Msg::MapFreeSpace);
    std::memcpy(line, text.data(), text.size());
    // The first three characters are blanked before the percentage is formatted into that
    // three-digit field.
    std::memset(line, ' ', 3);
    State().iteratorFlags |= kZeroSuppress;
    FormatDecimal(FreePercent(), line, 3);
}

// What stays on the screen around the map: labels, the scale line, the
// free space and the legend.
void DrawFrame(const MapShape& shape, const char* freeLine) {
    const Attributes& a = State().attr;
    // The line was formatted once in Run, so every file map shows the same free-space figure.
    WriteText(Pos(5, 40), a.normal, freeLine, uint16_t(MessageText(Msg::MapFreeSpace).size()));
    if (shape.kind == MapKind::Strip) {
        std::string_view scale = MessageText(Msg::MapScale);
        char line[80];
        const size_t length = std::min(scale.size(), sizeof line);
        std::memcpy(line, scale.data(), length);
        // The scale text holds a four-character "xxxx" field, which receives positionCount, the
        // number of cells in use.
        const size_t field = scale.find("xxxx");
        FormatDecimal(shape.positionCount, line + field, 4);
        WriteText(Pos(21, 0), a.normal, line, uint16_t(length));
        ShowLegend({Pos(3, 22), Pos(4, 22), Pos(3, 36), Pos(4, 36), Pos(3, 55), Pos(4, 55),
                    Pos(3, 67), Pos(4, 67)});
        return;
    }
    ShowMessage(Msg::MapTrackTens, Pos(6, 20), a.normal);
    ShowMessage(Msg::MapTrackUnits, Pos(7, 20), a.normal);
    // A nine-row grid is one row taller, so side 1's label and the split line sit one row lower
    // than for eight sectors.
    const bool nine = shape.sectorsPerTrack == 9;
    if (shape.heads == 1) {
        ShowMessage(Msg::MapSingleSided, Pos(8, 0), a.normal);
        ShowMessage(Msg::MapSectorNumber, Pos(10, 8), a.normal);
        // Single-sided grids label each row with its sector number: '1' for row 0, up to '8' or
        // '9'.
        for (uint8_t r = 0; r < shape.rows; ++r) {
            const char digit = char('1' + r);
            WriteText(Pos(uint8_t(8 + r), 18), a.normal, &digit, 1);
        }
    } else {
        ShowMessage(Msg::MapDoubleSided, Pos(8, 0), a.normal);
        ShowMessage(Msg::MapSide0, Pos(10, 12), a.normal);
        ShowMessage(Msg::MapSide1, Pos(nine ? 14 : 13, 12), a.normal);
        if (nine) ShowMessage(Msg::MapSideSplitNine, Pos(12, 16), a.normal);
        else ShowMessage(Msg::MapSideSplitEight, Pos(11, 16), a.normal);
    }
    ShowMessage(Msg::MapLegendTitle, Pos(17, 30), a.normal);
    ShowLegend({Pos(18, 25), Pos(19, 25), Pos(20, 25), Pos(21, 25), Pos(18, 44), Pos(19, 44),
                Pos(20, 44), Pos(21, 44)});
}

// Positions from 0 to positionCount "available", blanks after them.
void ResetPositions(const MapShape& shape, std::span<uint8_t> linear) {
    // Clamped to the array's size, so a positionCount larger than the array cannot overrun it.
    const size_t used = std::min<size_t>(shape.positionCount, linear.size());
    std::fill(linear.begin(), linear.begin() + ptrdiff_t(used), uint8_t(kMapAvailable));
    std::fill(linear.begin() + ptrdiff_t(used), linear.end(), uint8_t(kMapNothing));
}

void SetPosition(const MapShape& shape, std::span<uint8_t> linear, uint32_t cluster, uint8_t code) {
    const uint32_t at = ClusterPosition(shape, cluster);
    // Positions past the shape or past the array, including ClusterPosition's kNoPosition, are
    // dropped.
    if (at < shape.positionCount && at < linear.size()) linear[at] = code;
}

// The whole-disk grid kept for redisplay while files are mapped, in the
// memory of the cluster mark table (its marks are used by then).
void SaveDiskGrid(std::span<const uint8_t> grid) {
    std::span<uint8_t> saved = ClusterMarkArea();
    std::copy_n(grid.begin(), std::min(grid.size(), saved.size()), saved.begin());
}

void RestoreDiskGrid(std::span<uint8_t> grid) {
    std::span<const uint8_t> saved = ClusterMarkArea();
    std::copy_n(saved.begin(), std::min(grid.size(), saved.size()), grid.begin());
}

class DiskMapScreen {
public:
    void Run() {
        ProgramState& s = State();
        ServiceHeader(MessageText(Msg::MapTitle));
        std::span<uint8_t> marks = ClusterMarkArea();
        // Zeroed before the load, so FillDiskMap sees only marks gathered by this load.
        std::fill(marks.begin(), marks.end(), uint8_t(0));
        s.chooserFlags |= kChooserMapping;
        // A diskette is read again so that its directories' marks are
        // collected; the tree of another drive is not reused anyway.
        const DriveInfo& loaded = s.driveInfo;
        // All four media bytes in kDisketteLayouts are 0xFC or above, so a diskette is always read
        // again.
        const bool again = loaded.loadedDrive != s.selectedDrive || loaded.dosMediaByte >= 0xFC;
        LoadDrive(LoadScope::Whole, again ? Reuse::Never : Reuse::IfUnchanged);
        ShowVolumeLabel();
        FormatFreeLine(freeLine_);
        shape_ = ShapeFor(s.driveInfo);

        // BuildDiskMap must read the marks before SaveDiskGrid overwrites their area with the
        // grid.
        BuildDiskMap(shape_);
        DrawFrame(shape_, freeLine_);
        SaveDiskGrid(TakeMapSpace().grid.span());
        MapFiles();
        // Marks left on entries not yet mapped go with the service.
        ClearMarks();
        // Clearing both flags keeps a later file list from accepting Go without marks, or from
        // taking the marks as collected.
        s.listFlags &= uint8_t(~(kListGoWithoutMarks | kListMarksCollected));
    }

private:
    // Keys typed while a map was being drawn would otherwise step through several files at once.
    static void DiscardTypedAhead() {
        while (KeyWaiting()) ReadKey();
    }

    void MapFiles() {
        const Attributes& a = State().attr;
        ShowMessage(Msg::MapFilesOrReturn, Pos(24, 25), a.bright);
        for (;;) {
            const Key key = ReadKey();
            if (key.ascii == Keys::kEsc) return;
            // Any key other than Esc or F is ignored here.
            if (key.ascii == 'F' || key.ascii == 'f') break;
        }
        DirEntry* entry = ChooseFirstFile();
        while (entry) entry = ShowFileMap(entry);
    }

    // The file list; the first marked entry, or the directory's first
    // entry when Go was given without marks. nullptr ends the service.
    DirEntry* ChooseFirstFile() {
        ProgramState& s = State();
        for (;;) {
            ClearRows(21, 24);
            // The chooser comes first on a drive with sub-directories; the
            // file list reveals the line once it shows.
            const bool chooserFirst = HasSubdirectories() && !(s.chooserFlags & kChooserListShown);
            // With the hidden attribute the prompt stays invisible until the file list is shown.
            ShowMessage(Msg::MapSelectFirstFile, Pos(22, 2),
                        chooserFirst ? s.attr.hidden : s.attr.bright);
            // Set on every pass, so Go is accepted with nothing marked and FirstEntry supplies the
            // entry.
            s.listFlags |= kListGoWithoutMarks;
            if (SelectFiles() != SelectResult::Go) return nullptr;
            if (DirEntry* marked = TakeNextMarked()) return marked;
            // With neither a marked entry nor a first entry, the list is offered again instead of
            // ending the service.
            if (DirEntry* first = FirstEntry()) return first;
        }
    }

    // In a sub-directory its first entry (the "." entry); in the root the
    // first entry that the entry walk passes.
    static DirEntry* FirstEntry() {
        if (State().currentDirCluster == 0) return NextEntry(DirFirst());
        DirEntry* first = DirFirst();
        // Returns nullptr when the sub-directory's first slot is past DirLimit or was never used.
        return first < DirLimit() && first->name[0] != kEntryNeverUsed ? first : nullptr;
    }

    // One file's map and its keys; returns the entry to show next, or
    // nullptr when the service ends.
    DirEntry* ShowFileMap(DirEntry* entry) {
        ClearRows(3, 24);
        DrawFrame(shape_, freeLine_);
        MapFile(shape_, *entry);
        DiscardTypedAhead();
        for (;;) {
            const Key key = ReadKey();
            if (key.ascii == Keys::kEsc) return nullptr;
            if (key.ascii == 'D' || key.ascii == 'd') {
                ShowWholeDisk();
                // D returns the same entry, so its map is drawn again after the whole-disk view.
                return entry;
            }
            if (key.ascii == 'F' || key.ascii == 'f') return ChooseFirstFile();
            // Only extended keys, with ascii 0, reach the arrow checks; other characters are
            // ignored.
            if (key.ascii != 0) continue;
            if (key.scan == Keys::kLeft) {
                DirEntry* previous = NextEntry(entry, Direction::Backward);
                // In a sub-directory, a backward walk that finds nothing falls back to the "."
                // entry.
                if (!previous && State().currentDirCluster != 0) previous = FirstEntry();
                // At either end of the directory the same entry comes back and is redrawn.
                return previous ? previous : entry;
            }
            if (key.scan == Keys::kRight) {
                DirEntry* next = NextEntry(entry + 1);
                return next ? next : entry;
            }
        }
    }

    void ShowWholeDisk() {
        const Attributes& a = State().attr;
        MapSpace space = TakeMapSpace();
        // The saved grid is drawn directly, so the FAT and the marks are not read again.
        RestoreDiskGrid(space.grid.span());
        DrawGrid(shape_, space.grid.span());
        // Clears the file label, the first 40 cells of row 5.
        ClearCells(5, 0, 40);
        ClearRows(23, 24);
        ShowMessage(Msg::MapEntireDisk, Pos(5, 0), a.normal);
        ShowMessage(Msg::PressAnyKeyToReturn, Pos(24, 28), a.bright);
        ReadKey();
    }

    MapShape shape_;
    char freeLine_[20] = {};
};

}  // namespace

uint32_t SystemPositions(const DriveInfo& info, uint8_t* linear, uint32_t room) {
    const DriveParameters& b = info.boot;
    // A zero cluster size counts as 1, so the divisions below never divide by zero.
    const uint32_t perCluster = b.sectorsPerCluster ? b.sectorsPerCluster : 1;
    // Boot record and FAT sectors; a position that holds the last of them
    // and the first root sectors counts as FAT.
    const uint32_t bootAndFat =
        uint32_t(b.reservedSectors) + uint32_t(b.sectorsPerFat) * b.fatCount;
    // Example for 360K: 1 reserved sector plus 2 FATs of 2 sectors makes 5 sectors; with 2 sectors
    // per cluster, whole is 2 and rest is 1. That gives 1 boot position, 2 FAT positions and (7 +
    // 1) / 2 - 1 = 3 directory positions, 6 in all, matching the 12 system sectors.
    const uint32_t whole = bootAndFat / perCluster;
    const uint32_t rest = bootAndFat % perCluster;
    // When whole is 0, one cluster holds more sectors than boot and FAT together, and a single FAT
    // position is shown.
    const uint32_t fat = whole == 0 ? 1 : whole - 1 + (rest ? 1 : 0);
    const uint32_t rootPositions = (uint32_t(info.rootSectors) + rest) / perCluster;
    const uint32_t directory = rest && rootPositions > 0 ? rootPositions - 1
                               : rest                    ? 0
                                                         : rootPositions;
    uint32_t at = 0;
    // put advances at even without an array, so ShapeFor gets the count alone by passing nullptr.
    auto put = [&](uint8_t code, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i, ++at)
            if (linear && at < room) linear[at] = code;
    };
    put(kMapBoot, 1);
    put(kMapFat, fat);
    put(kMapDirectory, directory);
    return at;
}

MapShape ShapeFor(const DriveInfo& info) {
    MapShape shape;
    // Clusters are numbered from 2, so a clusterLimit of 356 gives 354 data clusters.
    shape.clusterCount = info.clusterLimit > 2 ? uint32_t(info.clusterLimit) - 2 : 0;
    const DriveParameters& b = info.boot;
    for (const DisketteLayout& d : kDisketteLayouts) {
        if (info.dosMediaByte != d.media || b.sectorsPerCluster != d.sectorsPerCluster ||
            b.totalSectors != d.totalSectors || b.sectorsPerTrack != d.sectorsPerTrack ||
            b.heads != d.heads)
            continue;
        const uint32_t system = SystemPositions(info, nullptr, 0);
        MapShape grid = shape;
        grid.kind = MapKind::Diskette;
        grid.heads = d.heads;
        grid.sectorsPerTrack = d.sectorsPerTrack;
        // 180K: 9 * 1 / 1 = 9 rows; 160K: 8 rows. Every layout has 40 columns, so positionCount is
        // 360 or 320.
        grid.rows = uint8_t(d.sectorsPerTrack * d.heads / d.sectorsPerCluster);
        grid.columns = uint8_t(d.totalSectors / d.heads / d.sectorsPerTrack);
        grid.positionCount = uint32_t(grid.rows) * grid.columns;
        grid.firstDataPosition = system;
        grid.systemShown = true;
        // A FAT or root of another size would not fit the tracks' grid.
        if (system + shape.clusterCount <= grid.positionCount) return grid;
    }

    shape.kind = MapKind::Strip;
    shape.rows = kStripRows;
    shape.columns = kStripColumns;
    // Rounded up, so every cluster index maps below kStripPositions.
    shape.clustersPerPosition = (shape.clusterCount + kStripPositions - 1) / kStripPositions;
    shape.positionCount = kStripPositions;
    // This also covers a clusterCount of 0, which would otherwise leave clustersPerPosition at 0.
    if (shape.clustersPerPosition <= 1) {
        shape.clustersPerPosition = 1;
        shape.positionCount = shape.clusterCount;
        // System positions are shown on the strip only when the system area and the data clusters
        // fit it together.
        if (uint32_t(info.firstDataSector) + shape.clusterCount <= kStripPositions) {
            shape.systemShown = true;
            shape.firstDataPosition = SystemPositions(info, nullptr, 0);
            shape.positionCount =
                std::min<uint32_t>(shape.firstDataPosition + shape.clusterCount, kMapPositions);
        }
    }
    return shape;
}

uint32_t ClusterPosition(const MapShape& shape, uint32_t cluster) {
    // Clusters 0 and 1, and any cluster past the last data cluster, have no position.
    if (cluster < 2 || cluster - 2 >= shape.clusterCount) return kNoPosition;
    const uint32_t index = cluster - 2;
    if (shape.clustersPerPosition <= 1) return shape.firstDataPosition + index;
    // Proportional mapping in 64 bits, so index * kStripPositions cannot overflow 32 bits;
    // neighbouring clusters share a position.
    return uint32_t(uint64_t(index) * kStripPositions / shape.clusterCount);
}

void FillDiskMap(const MapShape& shape, std::span<uint8_t> linear) {
    ResetPositions(shape, linear);
    const DriveInfo& info = State().driveInfo;
    if (shape.systemShown)
        SystemPositions(info, linear.data(),
                        std::min<uint32_t>(shape.positionCount, uint32_t(linear.size())));
    const uint16_t bad = BadClusterValue();
    // When several clusters share a position, the last cluster written decides its code.
    for (uint32_t c = 2; c < shape.clusterCount + 2; ++c) {
        const uint16_t entry = FatEntry(uint16_t(c));
        SetPosition(shape, linear, c,
                    entry == 0     ? kMapAvailable
                    : entry == bad ? kMapBad
                                   : kMapAllocated);
    }
    if (!(State().listFlags & kListMarksCollected)) return;
    // Directories, hidden and read-only files by the mark at their start
    // cluster, along their whole chain.
    std::span<const uint8_t> marks = ClusterMarkArea();
    // Bounded by the mark table's size as well as by the cluster count.
    const uint32_t last = std::min<uint32_t>(kClusterMarkCount - 1, shape.clusterCount + 2);
    for (uint32_t c = 2; c < last; ++c) {
        const uint8_t mark = marks[c];
        // Only these three marks repaint whole chains, over the codes set by the FAT pass.
        if (mark != kMapDirectory && mark != kMapHidden && mark != kMapReadOnly) continue;
        ForEachChainCluster(uint16_t(c),
                            [&](uint16_t cluster) { SetPosition(shape, linear, cluster, mark); });
    }
}

void FillFileMap(const MapShape& shape, const DirEntry& entry, std::span<uint8_t> linear) {
    ResetPositions(shape, linear);
    // A file that is both hidden and read-only is shown as hidden.
    const uint8_t code = Has(entry.attributes, FileAttribute::Hidden)     ? kMapHidden
                         : Has(entry.attributes, FileAttribute::ReadOnly) ? kMapReadOnly
                                                                          : kMapAllocated;
    ForEachChainCluster(entry.startCluster,
                        [&](uint16_t cluster) { SetPosition(shape, linear, cluster, code); });
}

void LayOutGrid(const MapShape& shape, std::span<const uint8_t> linear, std::span<uint8_t> grid) {
    const uint32_t rows = shape.rows, columns = shape.columns;
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < columns; ++c) {
            // The linear array is column-major. With 9 rows and 40 columns, position 10 is column
            // 1, row 1, and lands at grid index 41.
            const uint32_t from = c * rows + r, to = r * columns + c;
            if (to < grid.size())
                grid[to] = from < linear.size() ? linear[from] : uint8_t(kMapNothing);
        }
}

uint32_t PercentFree(uint32_t availableClusters, uint32_t totalClusters) {
    // A total of zero gives 0 rather than dividing by zero.
    if (totalClusters == 0) return 0;
    const uint64_t available = std::min(availableClusters, totalClusters);
    const uint64_t scaled = available * 100;
    uint32_t percent = uint32_t(scaled / totalClusters);
    const uint64_t remainder = scaled % totalClusters;
    // Halves round up: 3 of 8 free gives 300 / 8 = 37, remainder 4, and 4 >= 4 makes 38.
    if (remainder != 0 && remainder >= totalClusters / 2) ++percent;
    return percent;
}

uint32_t FreePercent() {
    // DOS numbers drives from 1 for A, hence the + 1.
    const platform::Dos::FreeSpace space =
        platform::Dos::GetFreeSpace(uint8_t(State().selectedDrive + 1));
    // 0xFFFF in sectors-per-cluster is DOS's answer for an invalid drive; 0% is shown then.
    if (space.sectorsPerCluster == 0xFFFF) return 0;
    return PercentFree(space.freeClusters, space.totalClusters);
}

void BuildDiskMap(const MapShape& shape) {
    MapSpace space = TakeMapSpace();
    FillDiskMap(shape, space.linear.span());
    LayOutGrid(shape, space.linear.span(), space.grid.span());
    DrawGrid(shape, space.grid.span());
    ShowMessage(Msg::MapEntireDisk, Pos(5, 0), State().attr.normal);
}

void MapFile(const MapShape& shape, const DirEntry& entry) {
    const Attributes& a = State().attr;
    ClearCells(5, 0, 40);
    ShowMessage(Msg::MapFileLabel, Pos(5, 0), a.normal);
    // Dot entries show their raw eight-character name and a sub-directory note instead of
    // DisplayName's form.
    if (entry.name[0] == '.') {
        WriteText(Pos(5, 5), a.normal, reinterpret_cast<const char*>(entry.name), 8);
        ShowMessage(Msg::MapThisSubdirectory, Pos(5, 7), a.normal);
    } else {
        char name[12];
        DisplayName(entry.name, name);
        WriteText(Pos(5, 5), a.normal, name, sizeof name);
    }
    ShowMessage(Msg::MapArrows, Pos(23, 22), a.bright);
    ShowMessage(Msg::MapFileKeys, Pos(24, 8), a.bright);
    MapSpace space = TakeMapSpace();
    FillFileMap(shape, entry, space.linear.span());
    LayOutGrid(shape, space.linear.span(), space.grid.span());
    DrawGrid(shape, space.grid.span());
}

void MapDisk() {
    DiskMapScreen screen;
    screen.Run();
}

}  // namespace quenbrix
