#pragma once
// Start-up: command-line options, display, DOS version, memory, drive and
// machine facts, and the program's interrupt handlers.
#include <cstddef>
#include <cstdint>

namespace quenbrix {

enum class StartResult : uint8_t {
    Run,       // go on to the main loop
    Resident,  // the residency option was accepted: install resident
    Failed,    // a message was shown; the program ends
};

StartResult StartUp();

// True when a started copy of the program lies in memory below this one.
bool FindResidentCopy();

// The digits of a residency size (at most 5) as a number; 0 when the text
// is not a number or does not fit in 16 bits.
uint16_t ParseResidentSize(const char* text, uint16_t length);

// The size given after "/R" (text points just after the R): the kilobytes,
// at most 576, or 0 when the size is missing, too long or below 128.
uint16_t ResidentSizeOption(const uint8_t* text, size_t available);

// What the command tail asks for, apart from residency.
struct TailOptions {
    uint8_t hotKeyScan = 0x01;  // Esc; F1-F10 with /F
    bool blackWhite = false;    // /BW or /bw
};

// Scans the command tail; calls onResident(kilobytes or 0) for every /R
// option, in order, as it meets them.
template <class OnResident>
TailOptions ScanCommandTail(const uint8_t* tail, size_t length, OnResident&& onResident) {
    TailOptions options;
    auto at = [&](size_t i) -> uint8_t { return i < length ? tail[i] : uint8_t('\r'); };
    for (size_t i = 0; i < length; ++i) {
        if (tail[i] != '/') continue;
        const uint8_t option = at(i + 1);
        if (option == 'R' || option == 'r') {
            onResident(ResidentSizeOption(tail + i + 2, i + 2 < length ? length - (i + 2) : 0));
        } else if (option == 'F' || option == 'f') {
            if (at(i + 2) == '1' && at(i + 3) == '0') options.hotKeyScan = 0x44;
            else if (at(i + 2) >= '1' && at(i + 2) <= '9')
                options.hotKeyScan = uint8_t(at(i + 2) + 10);
        } else if ((option == 'B' && at(i + 2) == 'W') || (option == 'b' && at(i + 2) == 'w')) {
            options.blackWhite = true;
        }
    }
    return options;
}

// INT 23h while the program runs: Ctrl-Break and Ctrl-C do nothing.
void InstallCtrlBreak();

}  // namespace quenbrix
