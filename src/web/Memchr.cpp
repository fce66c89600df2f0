// memchr for the page. Emscripten's C library looks for a byte one machine
// word at a time, and a whole-disk search spends much of its time there
// (it scans each sector for the least frequent byte of its argument). This
// one compares sixteen bytes at a time with WebAssembly's vector
// instructions, as the native C library does with the processor's. Being
// defined here, it takes the place of the library's at the link.
#include <cstddef>
#include <cstdint>
#include <wasm_simd128.h>

extern "C" void* memchr(const void* source, int value, std::size_t length) {
    const auto* at = static_cast<const unsigned char*>(source);
    const auto byte = static_cast<unsigned char>(value);
    const v128_t wanted = wasm_i8x16_splat(static_cast<int8_t>(byte));
    for (; length >= 16; at += 16, length -= 16) {
        const uint32_t hits = wasm_i8x16_bitmask(wasm_i8x16_eq(wasm_v128_load(at), wanted));
        if (hits != 0) return const_cast<unsigned char*>(at + __builtin_ctz(hits));
    }
    for (; length > 0; ++at, --length)
        if (*at == byte) return const_cast<unsigned char*>(at);
    return nullptr;
}
