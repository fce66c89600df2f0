// libFuzzer target: arbitrary bytes as an ImageDisk file and as a VHD, the
// container readers Quenbrix has of its own. Build with clang and
// -DQUENBRIX_FUZZ=ON; run with the seed corpus in tests/fuzz/containers.
#include <cstddef>
#include <cstdint>

#include "fuzz/ContainerFuzzBody.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    containerfuzz::RunOne(data, size);
    return 0;
}
