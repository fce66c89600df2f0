/*
 * Defines the real-mode far address and the register block that software interrupts take and
 * return. A linear address is the segment times 16 plus the offset, so many segment:offset pairs
 * name one byte, and Normalized picks the pair whose offset is below 16. Registers holds the
 * 16-bit general, index and segment registers and the flags. It adds byte-half accessors, carry
 * and zero flag helpers that calls use to report results, and segment:offset pairs that name the
 * buffers calls take.
 */
#pragma once
// The register block that every software interrupt receives and returns,
// and the far address type that names a place in the machine's memory.
#include <cstdint>

namespace platform {

struct FarPtr {
    uint16_t segment = 0;
    uint16_t offset = 0;

    // Example: 0040:0017 gives 0x400 + 0x17 = 0x417. The sum is not cut to 20 bits, so FFFF:0010
    // gives 0x100000.
    constexpr uint32_t Linear() const { return (uint32_t(segment) << 4) + offset; }
    // Only the offset changes, truncated to 16 bits: 0040:FFFF + 2 gives 0040:0001, not the next
    // segment.
    constexpr FarPtr operator+(uint32_t delta) const {
        return FarPtr{segment, uint16_t(offset + delta)};
    }
    // Same linear address, smallest offset.
    constexpr FarPtr Normalized() const {
        // Example: 1234:0105 is linear 0x12445, which becomes 1244:0005.
        uint32_t lin = Linear();
        return FarPtr{uint16_t(lin >> 4), uint16_t(lin & 15)};
    }
    constexpr bool operator==(const FarPtr&) const = default;
};

enum Flag : uint16_t {
    kCarry = 0x0001,
    kZero = 0x0040,
    kInterrupt = 0x0200,
};

struct Registers {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
    uint16_t si = 0, di = 0, bp = 0;
    uint16_t ds = 0, es = 0;
    // Starts with only the interrupt-enable bit set, so carry and zero read as clear.
    uint16_t flags = kInterrupt;

    static constexpr uint8_t Hi(uint16_t r) { return uint8_t(r >> 8); }
    static constexpr uint8_t Lo(uint16_t r) { return uint8_t(r); }
    // Replaces one byte and keeps the other: SetHi on 0x1234 with 0xAB gives 0xAB34.
    static constexpr void SetHi(uint16_t& r, uint8_t v) { r = uint16_t((r & 0x00FF) | (v << 8)); }
    static constexpr void SetLo(uint16_t& r, uint8_t v) { r = uint16_t((r & 0xFF00) | v); }

    uint8_t ah() const { return Hi(ax); }
    uint8_t al() const { return Lo(ax); }
    uint8_t bh() const { return Hi(bx); }
    uint8_t bl() const { return Lo(bx); }
    uint8_t ch() const { return Hi(cx); }
    uint8_t cl() const { return Lo(cx); }
    uint8_t dh() const { return Hi(dx); }
    uint8_t dl() const { return Lo(dx); }
    void set_ah(uint8_t v) { SetHi(ax, v); }
    void set_al(uint8_t v) { SetLo(ax, v); }
    void set_bh(uint8_t v) { SetHi(bx, v); }
    void set_bl(uint8_t v) { SetLo(bx, v); }
    void set_ch(uint8_t v) { SetHi(cx, v); }
    void set_cl(uint8_t v) { SetLo(cx, v); }
    void set_dh(uint8_t v) { SetHi(dx, v); }
    void set_dl(uint8_t v) { SetLo(dx, v); }

    bool carry() const { return flags & kCarry; }
    void set_carry(bool on) { flags = on ? uint16_t(flags | kCarry) : uint16_t(flags & ~kCarry); }
    bool zero() const { return flags & kZero; }
    void set_zero(bool on) { flags = on ? uint16_t(flags | kZero) : uint16_t(flags & ~kZero); }

    // These pair a segment register with an offset register to give the far buffer a DOS or BIOS
    // call reads or fills.
    FarPtr ds_dx() const { return {ds, dx}; }
    FarPtr ds_bx() const { return {ds, bx}; }
    FarPtr ds_si() const { return {ds, si}; }
    FarPtr es_bx() const { return {es, bx}; }
    FarPtr es_di() const { return {es, di}; }
};

}  // namespace platform
