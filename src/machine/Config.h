#pragma once
// Everything the command line says about the virtual PC.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace machine {

enum class Model : uint8_t { Pc = 0xFF, Xt = 0xFE, At = 0xFC, PcJr = 0xFD };
enum class Display { Colour, Mono };
// The kind of the diskette drives: 5.25" (a 360K drive, or a 1.2M drive on
// the AT) or 3.5" (a 1.44M drive; only the AT's BIOS knows the type).
enum class DisketteSize { FiveInch, ThreeInch };

struct DriveSpec {
    char letter = 0;                 // 'A', 'B', 'C', ... (0: assign by size)
    std::vector<std::string> paths;  // a diskette drive may hold several diskettes
};

struct Config {
    Model model = Model::At;
    Display display = Display::Colour;
    uint16_t memoryKb = 640;
    uint8_t disketteDrives = 2;
    DisketteSize disketteSize = DisketteSize::FiveInch;
    uint16_t dosVersion = 0x1E03;  // 3.30: major low byte, minor high byte
    // Whether --dos chose the version. When it did not, a FAT32 volume
    // attached makes the version 7.10 (Machine::dosVersion); when it did,
    // a FAT32 volume under a version before 7.10 is foreign.
    bool dosVersionGiven = false;
    std::string romText;  // a maker's text in the system ROM in place of ours

    std::vector<std::string> images;  // named without an option, in order
    std::vector<DriveSpec> drives;    // --drive L=PATH[,PATH...]
    std::set<char> readOnly;          // --read-only L
    bool allReadOnly = false;         // every drive write-protected (--get reads only)
    std::set<char> empty;             // --empty L
    std::map<char, std::vector<uint32_t>> badSectors;  // --bad-sector L:N[,N...]

    std::string printerPath = "quenbrix-printer.txt";
    bool printerOffline = false;

    std::string commandTail;  // /R..., /F..., /BW, passed on unchanged

    uint64_t powerCutAfter = 0;  // --power-cut N: stop after the Nth sector write (0: never)
};

}  // namespace machine
