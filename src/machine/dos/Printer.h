#pragma once
// The printer behind DOS handle 4 (PRN) and the BIOS print screen: bytes go
// to a host file, created only when something is printed. The file must be
// a regular file (or none yet), /dev/null or a terminal, and none of the
// attached images; anything else leaves the printer not ready.
#include <cstddef>
#include <cstdint>
#include <string>

namespace machine {

class Machine;

class Printer {
public:
    explicit Printer(Machine& machine);
    ~Printer();
    Printer(const Printer&) = delete;
    Printer& operator=(const Printer&) = delete;
    void Install();
    // False when the printer is not ready (offline, or the file cannot be
    // written); the caller reports a device error.
    bool Write(uint8_t byte);
    // The bytes of one DOS write in one host write; returns how many of
    // them reached the file (fewer when the printer stopped being ready).
    size_t Write(const uint8_t* bytes, size_t count);
    bool ready() const;
    // Closes the printer file. The first host error met while writing or
    // closing it ("quenbrix-printer.txt: No space left on device"), or "".
    std::string Finish();

private:
    bool Open();

    Machine& machine_;
    int fd_ = -1;
    std::string hostError_;
};

}  // namespace machine
