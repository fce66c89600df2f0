#pragma once
// The WorkBuffer: the memory from the end of the program's variables up to
// workTop, addressed by byte offsets from its start. Its start holds what
// stays from one service to the next: FAT copy 1, the directory tree and the
// current directory (fatStart .. dirEnd). What a service needs beyond them
// it takes with Reserve, from freePointer on; the main loop gives all of
// that back before the next service (ReleaseServiceSpace).
//
// A WorkView is a typed window onto a piece of the buffer. Machine memory is
// one array, so an overrun inside it is invisible to the address sanitizer;
// in checked builds (debug and sanitizer) every view is therefore checked to
// lie inside the buffer, and every element taken through operator[] to lie
// inside its view. A failed check stops the program with the offending
// offsets instead of writing into the next table.
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>

#include "core/ProgramState.h"
#include "platform/Machine.h"
#include "platform/Registers.h"

namespace quenbrix {

#ifdef QUENBRIX_CHECKED
inline constexpr bool kCheckedViews = true;
#else
inline constexpr bool kCheckedViews = false;
#endif

// The WorkBuffer's length in bytes (up to workTop).
uint32_t WorkBufferBytes();

// Stops the program: `length` bytes at `offset` (bytes from the buffer's
// start) would reach beyond `limit`, the end of the buffer or of a view.
[[noreturn]] void WorkBufferOverrun(uint64_t offset, uint64_t length, uint64_t limit);

template <class T>
class WorkView {
    static_assert(alignof(T) == 1 && std::is_trivially_copyable_v<T>,
                  "a WorkBuffer view holds bytes or packed records");

public:
    WorkView() = default;
    // `count` records of T at `offset` bytes from the buffer's start.
    WorkView(uint32_t offset, uint32_t count) : offset_(offset), count_(count) {
        const uint64_t bytes = uint64_t(count) * sizeof(T);
        if constexpr (kCheckedViews) {
            if (offset + bytes > WorkBufferBytes())
                WorkBufferOverrun(offset, bytes, WorkBufferBytes());
        }
        data_ = reinterpret_cast<T*>(platform::Memory::Span(WorkAt(offset), size_t(bytes)).data());
    }

    uint32_t offset() const { return offset_; }
    uint32_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    uint32_t bytes() const { return count_ * uint32_t(sizeof(T)); }
    // The offset of the first byte after the view.
    uint32_t endOffset() const { return offset_ + bytes(); }
    // The far address of record `index`, for DOS and BIOS transfers.
    platform::FarPtr far(uint32_t index = 0) const {
        return WorkAt(offset_ + index * uint32_t(sizeof(T)));
    }

    T& operator[](uint32_t index) const {
        if constexpr (kCheckedViews) {
            if (index >= count_)
                WorkBufferOverrun(offset_ + uint64_t(index) * sizeof(T), sizeof(T), endOffset());
        }
        return data_[index];
    }
    // `count` records from record `first`: a view inside this one.
    WorkView Part(uint32_t first, uint32_t count) const {
        if constexpr (kCheckedViews) {
            if (uint64_t(first) + count > count_)
                WorkBufferOverrun(offset_ + uint64_t(first) * sizeof(T),
                                  uint64_t(count) * sizeof(T), endOffset());
        }
        return WorkView(offset_ + first * uint32_t(sizeof(T)), count);
    }

    // Unchecked access for code that walks the records with pointers.
    T* data() const { return data_; }
    T* begin() const { return data_; }
    T* end() const { return data_ + count_; }
    std::span<T> span() const { return {data_, count_}; }

private:
    uint32_t offset_ = 0;
    uint32_t count_ = 0;
    T* data_ = nullptr;
};

// A view of `count` records of T at `offset`.
template <class T>
WorkView<T> ViewAt(uint32_t offset, uint32_t count) {
    return WorkView<T>(offset, count);
}

// Takes `count` records of T from freePointer on and moves freePointer past
// them; nothing when they do not fit below workTop (freePointer unchanged).
template <class T>
std::optional<WorkView<T>> Reserve(uint32_t count) {
    ProgramState& s = State();
    const uint64_t end = uint64_t(s.freePointer) + uint64_t(count) * sizeof(T);
    if (end > WorkBufferBytes()) return std::nullopt;
    WorkView<T> view(s.freePointer, count);
    s.freePointer = uint32_t(end);
    return view;
}

// Room left from freePointer up to workTop, in bytes.
uint32_t FreeWorkBytes();

// Gives back everything reserved after the cached FAT, tree and current
// directory: freePointer returns to dirEnd.
void ReleaseServiceSpace();

}  // namespace quenbrix
