// Placeholder printer: never ready.
#include "machine/dos/Printer.h"

namespace machine {

Printer::Printer(Machine& machine) : machine_(machine) {}
void Printer::Install() { (void)machine_; }
bool Printer::Write(uint8_t) { return false; }
bool Printer::ready() const { return false; }

}  // namespace machine
