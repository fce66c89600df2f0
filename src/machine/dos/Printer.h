#pragma once
// The printer behind DOS handle 4 (PRN) and the BIOS print screen: bytes go
// to a host file, created only when something is printed.
#include <cstdint>
#include <cstdio>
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
    bool ready() const;

private:
    Machine& machine_;
    std::FILE* file_ = nullptr;
};

}  // namespace machine
