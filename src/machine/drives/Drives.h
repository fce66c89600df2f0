#pragma once
// Placeholder: to be replaced by the real Drives.

namespace machine {

class Machine;

class Drives {
public:
    explicit Drives(Machine& machine) : machine_(machine) {}
    // Points the vectors this device serves at its handlers.
    void Install() {}

private:
    [[maybe_unused]] Machine& machine_;
};

}  // namespace machine
