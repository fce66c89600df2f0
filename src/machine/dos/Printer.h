#pragma once
// Placeholder: to be replaced by the real Printer.

namespace machine {

class Machine;

class Printer {
public:
    explicit Printer(Machine& machine) : machine_(machine) {}
    // Points the vectors this device serves at its handlers.
    void Install() {}

private:
    [[maybe_unused]] Machine& machine_;
};

}  // namespace machine
