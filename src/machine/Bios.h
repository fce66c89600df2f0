#pragma once
// Placeholder: to be replaced by the real Bios.

namespace machine {

class Machine;

class Bios {
public:
    explicit Bios(Machine& machine) : machine_(machine) {}
    // Points the vectors this device serves at its handlers.
    void Install() {}

private:
    [[maybe_unused]] Machine& machine_;
};

}  // namespace machine
