#pragma once
// Placeholder: to be replaced by the real DosKernel.

namespace machine {

class Machine;

class DosKernel {
public:
    explicit DosKernel(Machine& machine) : machine_(machine) {}
    // Points the vectors this device serves at its handlers.
    void Install() {}

private:
    [[maybe_unused]] Machine& machine_;
};

}  // namespace machine
