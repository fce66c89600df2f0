#pragma once
// One reset of every global of the program, so that each test starts from
// the program's state at load time. A folder that keeps state of its own
// outside ProgramState offers a reset for it, and ResetProgram calls it.
namespace qbtest {

void ResetProgram();

}  // namespace qbtest
