// libFuzzer target: arbitrary text as a key script. Build with clang and
// -DQUENBRIX_FUZZ=ON; see tests/fuzz/README.md.
#include <cstddef>
#include <cstdint>

#include "fuzz/KeyScriptFuzzBody.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    keyscriptfuzz::RunOne(data, size);
    return 0;
}
