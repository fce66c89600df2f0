// libFuzzer target: arbitrary bytes as a disk under DOS's directory and
// file calls. Build with clang and -DQUENBRIX_FUZZ=ON; run with the seed
// corpus in tests/fuzz/corpus/dos (tests/fuzz/README.md).
#include <cstddef>
#include <cstdint>

#include "fuzz/DosFuzzBody.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dosfuzz::RunOne(data, size);
    return 0;
}
