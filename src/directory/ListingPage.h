#pragma once
// One page of a listing: the 17 entries shown on rows 4 to 20, walked with
// the entry filter in force.
#include <cstdint>

#include "directory/SelectionArgument.h"

namespace quenbrix {

inline constexpr int kPageLines = 17;
inline constexpr int kMiddleLine = 8;
inline constexpr uint8_t kFirstListRow = 4;

struct ListingPage {
    DirEntry* top = nullptr;
    DirEntry* lines[kPageLines] = {};
    int count = 0;

    static DirEntry* First() { return NextEntry(DirFirst()); }
    static DirEntry* After(DirEntry* e) { return e ? NextEntry(e + 1) : nullptr; }
    static DirEntry* Before(DirEntry* e) { return e ? NextEntry(e, Direction::Backward) : nullptr; }

    // The lines from `top` on.
    void Fill() {
        count = 0;
        for (DirEntry* e = top; e && count < kPageLines; e = After(e)) lines[count++] = e;
    }
    void Home() {
        top = First();
        Fill();
    }
    // The last 17 entries (all of them when fewer).
    void End() {
        DirEntry* e = NextEntry(DirLimit(), Direction::Backward);
        for (int i = 1; e && i < kPageLines; ++i) {
            DirEntry* before = Before(e);
            if (!before) break;
            e = before;
        }
        top = e;
        Fill();
    }
    bool MoreBelow() const {
        return count == kPageLines && After(lines[kPageLines - 1]) != nullptr;
    }
    bool MoreAbove() const { return Before(top) != nullptr; }
    // Moves the page by `lines` entries (negative: back), staying within
    // the first and the last page.
    void Scroll(int delta) {
        while (delta > 0 && MoreBelow()) {
            top = After(top);
            Fill();
            --delta;
        }
        while (delta < 0) {
            DirEntry* before = Before(top);
            if (!before) break;
            top = before;
            ++delta;
        }
        Fill();
    }
    // A page that is not full while entries precede it is filled up from
    // above, as the last page is.
    void FillUp() {
        while (count < kPageLines) {
            DirEntry* before = Before(top);
            if (!before) break;
            top = before;
            Fill();
        }
    }
    int LineOf(const DirEntry* e) const {
        for (int i = 0; i < count; ++i)
            if (lines[i] == e) return i;
        return -1;
    }
};

}  // namespace quenbrix
