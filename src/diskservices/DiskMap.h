#pragma once
// The disk map: a picture of the selected drive in which every position
// stands for a part of the disk (boot record, FAT, directory, a file's
// cluster, a bad or a free cluster). Standard 5 1/4-inch diskettes are
// drawn as a grid of tracks and sectors, every other disk as a strip of up
// to 1,000 positions; single files can then be mapped one at a time. The
// service only reads: it works on the FAT and directories that LoadDrive
// brought into memory.
#include <cstdint>
#include <span>

#include "core/ProgramState.h"

namespace quenbrix {

// Position codes: one code page 437 character per position.
enum MapCode : uint8_t {
    kMapAvailable = 0xB2,  // free cluster, or a position covered by nothing else
    kMapBoot = 'B',
    kMapFat = 'F',
    kMapDirectory = 'D',  // the root; on diskettes every sub-directory's clusters too
    kMapAllocated = 0x08,
    kMapHidden = 'h',
    kMapReadOnly = 'r',
    kMapBad = 'x',
    kMapNothing = ' ',  // beyond the positions of the map: not drawn
};

// The most positions a map has (the strip's 15 x 67 grid).
inline constexpr uint32_t kMapPositions = 1005;
// Positions of the strip; the scale line counts in these.
inline constexpr uint32_t kStripPositions = 1000;

enum class MapKind : uint8_t { Diskette, Strip };

// How the selected drive is mapped. Sector and cluster counts are 32-bit.
struct MapShape {
    MapKind kind = MapKind::Strip;
    uint8_t rows = 0;  // positions per column
    uint8_t columns = 0;
    // Positions that stand for a part of the disk. For a strip without the
    // system area: the cluster count or 1,000. With the system area: the
    // system positions and one per cluster, so that every drawn position
    // stands for something (on a disk with several sectors per cluster the
    // system area is counted in cluster-sized positions as well).
    uint32_t positionCount = 0;
    uint32_t firstDataPosition = 0;  // position of cluster 2; 0 without the system area
    uint32_t clusterCount = 0;
    uint32_t clustersPerPosition = 1;
    bool systemShown = false;
    // Diskette frame: sides and sectors per track.
    uint8_t heads = 0;
    uint8_t sectorsPerTrack = 0;
};

// The map for a drive's layout: the diskette grid when the media byte DOS
// reports is 0xFC to 0xFF and the layout is that diskette's, else the strip.
MapShape ShapeFor(const DriveInfo& info);

// The system positions at the start of the map: one "B", then "F" for the
// reserved and FAT sectors and "D" for the root directory, counted in
// cluster-sized positions. Returns their number (the first data position).
uint32_t SystemPositions(const DriveInfo& info, uint8_t* linear, uint32_t room);

// The position of data cluster `cluster`, or kNoPosition when it lies
// outside the map (a damaged entry pointing beyond the last cluster).
inline constexpr uint32_t kNoPosition = 0xFFFFFFFFu;
uint32_t ClusterPosition(const MapShape& shape, uint32_t cluster);

// The whole-disk map in disk order into `linear` (kMapPositions bytes):
// system positions, every cluster's code from the FAT, and on diskettes
// the "D", "h" and "r" marks that the tree build collected.
void FillDiskMap(const MapShape& shape, std::span<uint8_t> linear);
// One entry's map: every position "available", the entry's clusters in its
// code ("h" hidden, "r" read-only, else allocated).
void FillFileMap(const MapShape& shape, const DirEntry& entry, std::span<uint8_t> linear);
// Rearranges the positions by rows: position p goes to row p mod rows,
// column p / rows. `grid` holds rows x columns bytes.
void LayOutGrid(const MapShape& shape, std::span<const uint8_t> linear, std::span<uint8_t> grid);

// The percentage of free space from DOS's counts, rounded half up.
uint32_t PercentFree(uint32_t availableClusters, uint32_t totalClusters);
// The percentage of free space of the selected drive (DOS function 36h).
uint32_t FreePercent();

// Draws the whole-disk map of the selected drive (fills, lays out, draws).
void BuildDiskMap(const MapShape& shape);
// Draws the map of one directory entry's clusters and its name line.
void MapFile(const MapShape& shape, const DirEntry& entry);

// The main menu's "M" service. Runs until ESC.
void MapDisk();

}  // namespace quenbrix
