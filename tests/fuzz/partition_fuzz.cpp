// libFuzzer target: arbitrary bytes as a hard-disk image, attached as C:
// with its partitions, then DOS on every drive it gave. Build with clang and
// -DQUENBRIX_FUZZ=ON; see tests/fuzz/README.md.
#include <cstddef>
#include <cstdint>

#include "fuzz/PartitionFuzzBody.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    partitionfuzz::RunOne(data, size);
    return 0;
}
