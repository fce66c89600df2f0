// libFuzzer target over the program: a disk in A: whose directory tree the program loads. Build
// with clang and -DQUENBRIX_FUZZ=ON -DQUENBRIX_TESTS=ON; see tests/fuzz/README.md.
#include <cstddef>
#include <cstdint>

#include "fuzz/ProgramFuzzBodies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    programfuzz::RunTree(programfuzz::SharedRig(), data, size);
    return 0;
}
