// libFuzzer target over the program: a boot sector (the start of a disk in A:) read into the
// drive's parameters. Build with clang and -DQUENBRIX_FUZZ=ON -DQUENBRIX_TESTS=ON; see
// tests/fuzz/README.md.
#include <cstddef>
#include <cstdint>

#include "fuzz/ProgramFuzzBodies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    programfuzz::RunBootSector(programfuzz::SharedRig(), data, size);
    return 0;
}
