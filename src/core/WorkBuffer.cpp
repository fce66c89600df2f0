/*
 * Measures the WorkBuffer from workSegment up to workTop, stops the program with the offsets of
 * any overrun, and gives the room left above freePointer, which ReleaseServiceSpace lowers back to
 * dirEnd.
 */
#include "core/WorkBuffer.h"

#include <cstdio>
#include <cstdlib>

namespace quenbrix {

uint32_t WorkBufferBytes() {
    const ProgramState& s = State();
    // Paragraphs become bytes: workTop 0x9000 over workSegment 0x8000 gives 0x1000 * 16 = 65,536;
    // a workTop not above workSegment gives 0.
    return s.workTop > s.workSegment ? (uint32_t(s.workTop) - s.workSegment) * 16 : 0;
}

void WorkBufferOverrun(uint64_t offset, uint64_t length, uint64_t limit) {
    std::fprintf(stderr,
                 "quenbrix: WorkBuffer overrun: %llu bytes at offset %llu reach beyond %llu\n",
                 static_cast<unsigned long long>(length), static_cast<unsigned long long>(offset),
                 static_cast<unsigned long long>(limit));
    std::abort();
}

uint32_t FreeWorkBytes() {
    const uint32_t size = WorkBufferBytes();
    const uint32_t free = State().freePointer;
    return free < size ? size - free : 0;
}

void ReleaseServiceSpace() {
    ProgramState& s = State();
    s.freePointer = s.dirEnd;
}

}  // namespace quenbrix
