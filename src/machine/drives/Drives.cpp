// Placeholder until the drives are attached: no drives at all.
#include "machine/drives/Drives.h"

namespace machine {

Drives::Drives(Machine& machine) : machine_(machine) {}
Drives::~Drives() = default;
void Drives::Install() { (void)machine_; }
int Drives::logicalCount() const { return 2; }
LogicalDrive* Drives::Logical(int) { return nullptr; }
void Drives::SwapNext(char) {}
void Drives::Flush() {}

}  // namespace machine
