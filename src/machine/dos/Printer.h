#pragma once
// The printer behind DOS handle 4 (PRN) and the BIOS print screen: bytes go
// to a host file, created only when something is printed. The file must be
// a regular file (or none yet), /dev/null or a terminal, and none of the
// attached images; anything else leaves the printer not ready.
//
// What the program sends is held in a buffer, as a printer holds a line,
// and written to the file in one host write at the points where it must be
// on paper: the buffer full, a form feed, a status call, the close of a
// printer handle, the machine waiting for a key, and Finish (the program
// leaving, or the power cut). Bytes reach the file in the order sent.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace machine {

class Machine;

class Printer {
public:
    explicit Printer(Machine& machine);
    ~Printer();
    Printer(const Printer&) = delete;
    Printer& operator=(const Printer&) = delete;
    void Install();
    // False when the printer is not ready (offline, the file cannot be
    // made, or what it holds could not be written out); the caller reports
    // a device error.
    bool Write(uint8_t byte);
    // The bytes of one DOS write; returns how many of them the printer
    // took (none when it is not ready).
    size_t Write(const uint8_t* bytes, size_t count);
    // The status call: writes out what the printer holds first.
    bool ready();
    // Writes out what the printer holds; false when the host write fails
    // (the bytes stay held, to be tried again).
    bool Flush();
    // Closes the printer file. The first host error met while writing or
    // closing it ("quenbrix-printer.txt: No space left on device"), or "".
    std::string Finish();

private:
    bool Open();

    Machine& machine_;
    // A buffer of this size takes a page of text between host writes.
    static constexpr size_t kHeldBytes = 8192;

    int fd_ = -1;
    std::vector<uint8_t> held_;
    bool stuck_ = false;  // the last write-out left bytes held
    std::string hostError_;
};

}  // namespace machine
