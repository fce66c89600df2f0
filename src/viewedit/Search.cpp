#include "viewedit/Search.h"

#include <cstring>
#include <optional>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/ProgramState.h"
#include "directory/DirectoryTree.h"
#include "directory/DriveLoad.h"
#include "directory/FileList.h"
#include "disk/ErrorReport.h"
#include "disk/FatChain.h"
#include "disk/FatTable.h"
#include "disk/FileOps.h"
#include "disk/FilePaths.h"
#include "platform/Dos.h"
#include "screen/KeyInput.h"
#include "screen/Messages.h"
#include "screen/NumberFormat.h"
#include "screen/ScreenRows.h"
#include "screen/TextScreen.h"
#include "viewedit/Messages.h"
#include "viewedit/SectorEditor.h"
#include "viewedit/SectorView.h"
#include "viewedit/ViewScreen.h"

namespace quenbrix {

// ---- the comparison ----

void BuildOtherCase(SearchArgument& argument) {
    for (uint16_t i = 0; i < kMaxArgumentBytes; ++i) {
        const uint8_t c = argument.bytes[i];
        if (c >= 'A' && c <= 'Z') argument.otherCase[i] = uint8_t(c + 0x20);
        else if (c >= 'a' && c <= 'z') argument.otherCase[i] = uint8_t(c - 0x20);
        else argument.otherCase[i] = c;
    }
}

namespace {

// A whole sector in 16-byte moves: a memcpy of 512 bytes is compiled to a
// string move (rep movsq), which costs several times as much for a size
// this small, once for every sector searched.
void CopySector(uint8_t* to, const uint8_t* from) {
#if defined(__SSE2__)
#pragma GCC unroll 32
    for (int i = 0; i < 512; i += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
#else
    std::memcpy(to, from, 512);
#endif
}

}  // namespace

void SectorMatcher::Start(const SearchArgument& argument) {
    length_ = argument.length == 0                  ? uint16_t(1)
              : argument.length > kMaxArgumentBytes ? kMaxArgumentBytes
                                                    : argument.length;
    std::memcpy(bytes_, argument.bytes, sizeof bytes_);
    std::memcpy(other_, argument.otherCase, sizeof other_);
    kept_ = filled_ = next_ = 0;
    previousCount_ = lastCount_ = 0;
    // The anchor: a byte that only matches itself, preferably not one that
    // fills text and empty sectors.
    anchor_ = -1;
    int best = -1;
    for (uint16_t i = 0; i < length_; ++i) {
        if (bytes_[i] != other_[i]) continue;
        const uint8_t b = bytes_[i];
        const bool common = b == 0x00 || b == 0x20 || b == 0x0D || b == 0x0A || b == 0xFF ||
                            b == 0xF6 || b == 0xE5 || (b >= '0' && b <= '9');
        const int score = common ? 1 : 2;
        if (score > best) {
            best = score;
            anchor_ = i;
        }
    }
}

void SectorMatcher::NextSector(const uint8_t* bytes, uint16_t count) {
    // The starts that could not be tried whole in the window so far go on
    // into the next sector: at most the argument's length less one.
    const uint32_t tail = uint32_t(length_ - 1);
    uint32_t from = filled_ > tail ? filled_ - tail : 0;
    if (next_ > from) from = next_;
    if (from > filled_) from = filled_;
    const uint32_t keep = filled_ - from;
    std::memmove(window_, window_ + from, keep);
    if (count >= 512) CopySector(window_ + keep, bytes);
    else std::memcpy(window_ + keep, bytes, count);
    if (count > 512) count = 512;
    kept_ = keep;
    filled_ = keep + count;
    next_ = 0;
    previousCount_ = lastCount_;
    lastCount_ = count;
}

bool SectorMatcher::MatchesAt(uint32_t position) const {
    const uint8_t* data = window_ + position;
    for (uint16_t i = 1; i < length_; ++i)
        if (data[i] != bytes_[i] && data[i] != other_[i]) return false;
    return true;
}

void SectorMatcher::Found(uint32_t position, Match* match) {
    next_ = position;
    match->spanning = position < kept_;
    if (match->spanning) {
        match->matchedInPrevious = uint16_t(kept_ - position);
        match->offset = uint16_t(previousCount_ - match->matchedInPrevious);
    } else {
        match->matchedInPrevious = 0;
        match->offset = uint16_t(position - kept_);
    }
}

bool SectorMatcher::Find(Match* match) {
    if (filled_ < length_) return false;
    const uint32_t end = filled_ - length_ + 1;  // the starts that can be tried whole
    const uint32_t last = uint32_t(length_ - 1);
    uint32_t at = next_;
    if (anchor_ >= 0) {
        // Where the anchor byte lies, each such place is a start to try.
        const uint8_t anchor = bytes_[anchor_];
        while (at < end) {
            const auto* hit =
                static_cast<const uint8_t*>(std::memchr(window_ + at + anchor_, anchor, end - at));
            if (!hit) break;
            const uint32_t candidate = uint32_t(hit - window_) - uint32_t(anchor_);
            if ((window_[candidate] == bytes_[0] || window_[candidate] == other_[0]) &&
                MatchesAt(candidate)) {
                Found(candidate, match);
                return true;
            }
            at = candidate + 1;
        }
        if (next_ < end) next_ = end;
        return false;
    }
#if defined(__SSE2__)
    // Sixteen starts at a time: those whose first and last bytes both match
    // (in either case) are compared in full, in order.
    const __m128i first = _mm_set1_epi8(char(bytes_[0]));
    const __m128i firstOther = _mm_set1_epi8(char(other_[0]));
    const __m128i lastByte = _mm_set1_epi8(char(bytes_[last]));
    const __m128i lastOther = _mm_set1_epi8(char(other_[last]));
    for (; at < end; at += 16) {
        const __m128i heads = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window_ + at));
        const __m128i tails =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(window_ + at + last));
        const __m128i both = _mm_and_si128(
            _mm_or_si128(_mm_cmpeq_epi8(heads, first), _mm_cmpeq_epi8(heads, firstOther)),
            _mm_or_si128(_mm_cmpeq_epi8(tails, lastByte), _mm_cmpeq_epi8(tails, lastOther)));
        uint32_t candidates = uint32_t(_mm_movemask_epi8(both));
        if (end - at < 16) candidates &= (1u << (end - at)) - 1;
        for (; candidates != 0; candidates &= candidates - 1) {
            const uint32_t candidate = at + uint32_t(__builtin_ctz(candidates));
            if (MatchesAt(candidate)) {
                Found(candidate, match);
                return true;
            }
        }
    }
#else
    for (; at < end; ++at) {
        const uint8_t head = window_[at];
        if ((head == bytes_[0] || head == other_[0]) && MatchesAt(at)) {
            Found(at, match);
            return true;
        }
    }
#endif
    if (next_ < end) next_ = end;
    return false;
}

void SectorMatcher::ResumeAfter(const Match& match) {
    next_ = match.spanning ? kept_ - match.matchedInPrevious + 1 : kept_ + match.offset + 1u;
}

void SectorMatcher::ReplaceSector(const uint8_t* bytes, uint16_t count) {
    if (count > filled_ - kept_) count = uint16_t(filled_ - kept_);
    std::memcpy(window_ + kept_, bytes, count);
}

void SectorMatcher::ReplacePrevious(const uint8_t* bytes, uint16_t count) {
    if (count < kept_) return;
    std::memcpy(window_, bytes + (count - kept_), kept_);
}

// ---- the service ----

namespace {

constexpr uint8_t kCrcError = 4, kSectorNotFound = 8, kGeneralFailure = 12;
constexpr uint8_t kMessageRow = 16;
constexpr uint8_t kCharRow = 9, kCharColumn = 2, kHexRow = 14, kHexColumn = 1;
constexpr uint8_t kLengthRow = 13, kLengthColumn = 75;
constexpr uint8_t kSectorDigits = 7;

// The 7-digit number placed in a message's "NNNNNNN".
std::string WithNumber(MessageId message, uint32_t number) {
    std::string text(MessageText(message));
    const size_t at = text.find('N');
    if (at != std::string::npos) FormatDecimal(number, text.data() + at, kSectorDigits);
    return text;
}

bool Letter(uint8_t c, char upper) { return c == uint8_t(upper) || c == uint8_t(upper + 0x20); }

class SearchService {
public:
    void RunDisk() {
        ProgramState& s = State();
        ShowServiceHeader(Msg::SearchTitle);
        LoadDrive(LoadScope::ParamsOnly);
        // Sectors may be changed through the editor.
        s.runFlags |= kTreeStale;
        ShowPathLine(PathLine::PathOnly);
        foundAny_ = stopRequested_ = false;
        if (AskArgument()) {
            SearchSectors(VolumeSectorCount(), 0);
            EndOfRun();
        }
        ClearRows(3, 24);
    }

    void RunFile() {
        RunFileForm(Msg::SearchTitle, FileMarks::Several, [this](DirEntry& entry) {
            argumentEntered_ = foundAny_ = stopRequested_ = false;
            ShowPathLine(PathLine::PathOnly);
            ClearRows(3, 24);
            SearchFiles(&entry);
            EndOfRun();
            ShowPathLine();
        });
    }

private:
    // The marked files one after another, until none is left or the run is
    // stopped.
    void SearchFiles(DirEntry* entry) {
        while (entry && !stopRequested_) {
            ShowFileName(*entry);
            const uint32_t size = OpenFile(*entry);
            if (!argumentEntered_ && !AskArgument()) {
                CloseSlot(State().sourceHandle);
                entry = TakeNextMarked();
                if (entry) ClearRows(3, 24);
                continue;
            }
            view_.startCluster = entry->startCluster;
            const uint32_t bytes = State().driveInfo.boot.bytesPerSector;
            const uint32_t sectors = size / bytes + (size % bytes ? 1 : 0);
            const uint16_t lastBytes = uint16_t(size % bytes ? size % bytes : bytes);
            SearchSectors(sectors, lastBytes);
            CloseSlot(State().sourceHandle);
            if (stopRequested_) break;
            ClearRows(kMessageRow, 20);
            entry = TakeNextMarked();
        }
    }

    // Opens the file through DOS to learn its size (the sectors are read
    // through its chain); the handle stays open until its search ends.
    static uint32_t OpenFile(const DirEntry& entry) {
        ProgramState& s = State();
        s.sourceHandle = OpenForRead(SourceFilePath(NameBytes(entry)).text);
        uint32_t size = 0;
        Seek(s.sourceHandle, 2, &size);
        uint32_t start = 0;
        Seek(s.sourceHandle, 0, &start);
        return size;
    }

    static void Seek(uint16_t handle, uint8_t method, uint32_t* position) {
        Persist([&] { return platform::Dos::Seek(handle, method, 0, position); });
    }

    // ---- the argument ----

    void DrawEntryScreen() {
        const Attributes& a = State().attr;
        ClearRows(4, 24);
        ShowMessage(Msg::SearchPrompt1, Pos(5, 0), a.normal);
        ShowMessage(Msg::SearchPrompt2, Pos(6, 0), a.normal);
        ShowMessage(Msg::SearchPrompt3, Pos(7, 0), a.normal);
        WriteText(Pos(kCharRow, 0), a.normal, "[");
        WriteText(Pos(kCharRow, 65), a.normal, "]");
        ShowMessage(Msg::SearchAsciiMark, Pos(kCharRow, 66), a.normal);
        const std::string rule(64, char(0xC4));
        WriteText(Pos(10, 1), a.normal, rule);
        ShowMessage(Msg::SearchRuler1, Pos(11, 1), a.normal);
        ShowMessage(Msg::SearchRuler2, Pos(12, 1), a.normal);
        WriteText(Pos(kLengthRow, 1), a.normal, rule);
        ShowMessage(Msg::SearchLength, Pos(kLengthRow, 68), a.normal);
        WriteText(Pos(kHexRow, 0), a.normal, "[");
        WriteText(Pos(kHexRow, 65), a.normal, "]");
        ShowMessage(Msg::SearchHexMark, Pos(kHexRow, 66), a.normal);
        ShowMessage(Msg::SearchKeys, Pos(23, 0), a.normal);
        DrawArgument();
    }

    // Both areas and the length, in attrBright.
    void DrawArgument() const {
        const uint8_t bright = State().attr.bright;
        const SearchArgument& arg = argument_;
        char characters[63];
        char hex[64];
        std::memset(characters, ' ', sizeof characters);
        std::memset(hex, ' ', sizeof hex);
        for (uint16_t p = 0; p < kMaxArgumentBytes; ++p) {
            characters[2 * p] = char(arg.bytes[p]);
            if (p < arg.length) {
                const HexPair pair = HexByte(arg.bytes[p]);
                hex[2 * p] = pair.high;
                hex[2 * p + 1] = pair.low;
            }
        }
        WriteText(Pos(kCharRow, kCharColumn), bright, characters, sizeof characters);
        WriteText(Pos(kHexRow, kHexColumn), bright, hex, sizeof hex);
        char length[2] = {char('0' + arg.length / 10), char('0' + arg.length % 10)};
        WriteText(Pos(kLengthRow, kLengthColumn), bright, length, 2);
    }

    // Removes byte `p`: the bytes after it move left, the last position
    // becomes 0.
    void RemoveByte(uint16_t p) {
        SearchArgument& arg = argument_;
        if (p >= kMaxArgumentBytes) return;
        std::memmove(arg.bytes + p, arg.bytes + p + 1, kMaxArgumentBytes - p - 1u);
        arg.bytes[kMaxArgumentBytes - 1] = 0;
        if (p < arg.length) --arg.length;
    }

    void CharacterKey(const Key& key) {
        SearchArgument& arg = argument_;
        const uint8_t c = key.ascii;
        if (c >= 0x20 && c <= 0x7E) {
            if (position_ < kMaxArgumentBytes) {
                arg.bytes[position_++] = c;
                if (position_ > arg.length) arg.length = position_;
            }
        } else if (c == Keys::kBackspace) {
            if (arg.length > 0) {
                if (position_ > 0) --position_;
                if (position_ < arg.length) RemoveByte(position_);
            }
        } else if (c == 0 && key.scan == Keys::kLeft) {
            if (position_ > 0) --position_;
        } else if (c == 0 && key.scan == Keys::kRight) {
            if (position_ < kMaxArgumentBytes) {
                if (position_ < arg.length) {
                    ++position_;
                } else {
                    arg.bytes[position_++] = ' ';
                    arg.length = position_;
                }
            }
        }
    }

    void HexDigit(uint8_t value) {
        SearchArgument& arg = argument_;
        if (position_ >= kMaxArgumentBytes) return;
        uint8_t& byte = arg.bytes[position_];
        if (!rightDigit_) {
            byte = uint8_t((byte & 0x0F) | value << 4);
            rightDigit_ = true;
            return;
        }
        byte = uint8_t((byte & 0xF0) | value);
        rightDigit_ = false;
        ++position_;
        if (position_ > arg.length) arg.length = position_;
    }

    void HexKey(const Key& key) {
        SearchArgument& arg = argument_;
        uint8_t c = key.ascii;
        if (c >= 'a' && c <= 'f') c = uint8_t(c - 'a' + 'A');
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) {
            HexDigit(HexDigitValue(c));
        } else if (c == Keys::kBackspace) {
            if (rightDigit_) {
                rightDigit_ = false;
            } else if (position_ > 0) {
                --position_;
                RemoveByte(position_);
            } else if (arg.length > 0) {
                RemoveByte(0);
            }
        } else if (c == 0 && key.scan == Keys::kLeft) {
            if (rightDigit_) {
                rightDigit_ = false;
            } else if (position_ > 0) {
                --position_;
                rightDigit_ = true;
            }
        } else if (c == 0 && key.scan == Keys::kRight) {
            if (position_ < kMaxArgumentBytes) {
                if (position_ < arg.length) {
                    if (rightDigit_) {
                        rightDigit_ = false;
                        ++position_;
                    } else {
                        rightDigit_ = true;
                    }
                } else {
                    HexDigit(0);
                }
            }
        } else if (c >= 0x20) {
            Beep();
        }
    }

    // Asks for the argument; false on ESC.
    bool AskArgument() {
        argument_ = SearchArgument{};
        DrawEntryScreen();
        bool hex = false;  // the character area takes the keys first
        position_ = 0;
        rightDigit_ = false;
        for (;;) {
            ShowCursor();
            SetCursor(
                hex ? Pos(kHexRow, uint8_t(kHexColumn + 2 * position_ + (rightDigit_ ? 1 : 0)))
                    : Pos(kCharRow, uint8_t(kCharColumn + 2 * position_)));
            const Key key = ReadKey();
            if (key.ascii == Keys::kEsc) {
                HideCursor();
                return false;
            }
            if (key.ascii == Keys::kEnter) {
                if (argument_.length == 0) continue;
                HideCursor();
                argumentEntered_ = true;
                return true;
            }
            if (key.ascii == 0 && key.scan == Keys::kF1) {
                hex = !hex;
                rightDigit_ = false;
                continue;
            }
            if (hex) HexKey(key);
            else CharacterKey(key);
            DrawArgument();
        }
    }

    // ---- searching ----

    // Reads sector `sector` for the search into the buffer; a sector whose
    // read error the user ignores is searched as zeros. False when the run
    // is to stop (ESC at the read-error prompt).
    bool ReadForSearch(uint32_t logical) {
        const Attributes& a = State().attr;
        for (;;) {
            if (!silent_) silent_.emplace();
            const platform::Dos::Result r = platform::Dos::AbsoluteRead(
                State().selectedDrive, logical, 1, SectorBufferAddress());
            if (r) return true;
            const uint16_t code = r.error;
            if (code != kCrcError && code != kSectorNotFound && code != kGeneralFailure) {
                ErrorReport(ErrorClass::AbsoluteRead, code);
                continue;
            }
            Beep();
            ShowMessage(Msg::SearchReadError, Pos(17, 0), a.bright);
            ShowMessage(Msg::SearchReadErrorKeys, Pos(18, 0), a.bright);
            for (;;) {
                const Key key = ReadKey();
                if (key.ascii == Keys::kEsc) {
                    stopRequested_ = true;
                    return false;
                }
                if (Letter(key.ascii, 'R')) break;
                if (Letter(key.ascii, 'I')) {
                    std::memset(SectorBuffer(), 0, kViewSectorBytes);
                    ClearRows(17, 18);
                    return true;
                }
                Beep();
            }
            ClearRows(17, 18);
        }
    }

    // "Searching sector NNNNNNN": the whole line when it is not on the
    // screen, else only the number.
    void ShowSearching(uint32_t sector) {
        const uint8_t normal = State().attr.normal;
        if (!searchingShown_) {
            const std::string line = WithNumber(Msg::SearchingSector, sector);
            WriteText(Pos(kMessageRow, 0), normal, line);
            std::memcpy(shownDigits_, line.data() + 17, kSectorDigits);
            shownNumber_ = sector;
            searchingShown_ = true;
            return;
        }
        // The next number is mostly the shown one plus 1: the digits are
        // counted on in place, and only those from the first that changed
        // on are written.
        const bool next = sector == shownNumber_ + 1;
        shownNumber_ = sector;
        int from = 0;
        if (next) {
            int i = kSectorDigits - 1;
            while (i >= 0 && shownDigits_[i] == '9') shownDigits_[i--] = '0';
            if (i >= 0) ++shownDigits_[i];
            from = i >= 0 ? i : 0;
        } else {
            char digits[kSectorDigits];
            FormatDecimal(sector, digits, kSectorDigits);
            while (from < kSectorDigits && digits[from] == shownDigits_[from]) ++from;
            std::memcpy(shownDigits_ + from, digits + from, size_t(kSectorDigits - from));
        }
        if (from == kSectorDigits) return;
        WriteText(Pos(kMessageRow, uint8_t(17 + from)), normal, shownDigits_ + from,
                  uint16_t(kSectorDigits - from));
    }

    void ClearMessages() {
        ClearRows(kMessageRow, 20);
        searchingShown_ = false;
    }

    // Searches relative sectors 0 .. sectors-1 (of the file through its
    // chain, or of the disk); the last one is searched over `lastBytes`
    // bytes when that is not 0. Returns when they are done or the run stops.
    void SearchSectors(uint32_t sectors, uint16_t lastBytes) {
        const uint16_t bytesPerSector = State().driveInfo.boot.bytesPerSector;
        BuildOtherCase(argument_);
        matcher_.Start(argument_);
        ChainCursor chain(view_.startCluster);
        searchingShown_ = false;
        bool chainShort = false;
        for (uint32_t sector = 0; sector < sectors; ++sector) {
            view_.relativeSector = sector;
            ShowSearching(sector);
            if (KeyWaiting() && ReadKey().ascii == Keys::kEsc) stopRequested_ = true;
            const uint32_t logical = FileForm() ? chain.Sector(sector) : sector;
            if (logical == ChainEnd || logical == ChainBad) {
                chainShort = true;
                break;
            }
            if (!stopRequested_) ReadForSearch(logical);
            if (stopRequested_) {
                ClearMessages();
                return;
            }
            const uint16_t count =
                sector + 1 == sectors && lastBytes != 0 ? lastBytes : bytesPerSector;
            matcher_.NextSector(SectorBuffer(), count);
            SectorMatcher::Match match;
            while (matcher_.Find(&match)) {
                if (!Report(match, sector, count)) {
                    stopRequested_ = true;
                    return;
                }
                matcher_.ResumeAfter(match);
            }
        }
        if (chainShort) {
            // The chain ends before the file's size says: what it reaches
            // was searched, never a sector beyond it.
            const Attributes& a = State().attr;
            ShowMessage(Msg::SearchChainEnds, Pos(19, 0), a.bright);
            ShowMessage(Msg::PressAnyKeyToContinue, Pos(20, 0), a.bright);
            ReadKey();
        }
        ClearMessages();
    }

    // The match report and its keys; false when ESC ends the run.
    bool Report(const SectorMatcher::Match& match, uint32_t sector, uint16_t count) {
        foundAny_ = true;
        const uint32_t where = match.spanning ? sector - 1 : sector;
        for (;;) {
            ShowReport(where);
            for (;;) {
                const Key key = ReadKey();
                if (Letter(key.ascii, 'G')) {
                    ClearMessages();
                    return true;
                }
                if (key.ascii == Keys::kEsc) {
                    ClearMessages();
                    return false;
                }
                if (Letter(key.ascii, 'E')) break;
            }
            ViewMatch(match, sector, count);
            if (stopRequested_) {
                ClearMessages();
                return false;
            }
        }
    }

    void ShowReport(uint32_t where) {
        const uint8_t normal = State().attr.normal;
        ClearRows(kMessageRow, 20);
        searchingShown_ = false;
        WriteText(Pos(kMessageRow, 0), normal, WithNumber(Msg::SearchFound, where));
        ShowMessage(Msg::SearchPressE, Pos(17, 0), normal);
        ShowMessage(Msg::SearchPressG, Pos(18, 0), normal);
    }

    // "E": the sector where the match begins in the sector editor, with the
    // cursor on the match; then the entry screen again.
    void ViewMatch(const SectorMatcher::Match& match, uint32_t sector, uint16_t count) {
        const uint16_t bytesPerSector = State().driveInfo.boot.bytesPerSector;
        ClearRows(5, 24);
        std::memcpy(argument_.saved, argument_.bytes, sizeof argument_.saved);
        ShowDumpHeading(5);
        const uint32_t where = match.spanning ? sector - 1 : sector;
        view_.relativeSector = where;
        if (match.spanning) ReadSector(where);
        // The match's line on the screen, as far up as the sector allows.
        view_.top = uint16_t(match.offset & ~(kDumpLineBytes - 1));
        if (view_.top > kDumpHalfBytes) view_.top = kDumpHalfBytes;
        ShowViewLines(view_, 6);
        ShowRelativeSector(view_);
        if (EditSector(view_, match.offset) == EditResult::Cancelled) ReadSector(where);
        // The search goes on over the bytes as they now are.
        if (match.spanning) {
            matcher_.ReplacePrevious(SectorBuffer(), bytesPerSector);
            view_.relativeSector = sector;
            ReadSector(sector);
        }
        matcher_.ReplaceSector(SectorBuffer(), count);

        std::memcpy(argument_.bytes, argument_.saved, sizeof argument_.bytes);
        ShowServiceTitle(Msg::SearchTitle);
        DrawEntryScreen();
        ClearCells(3, 20, 60);
    }

    // Reads relative sector `sector` again (after the editor, or for the
    // sector a spanning match begins in).
    void ReadSector(uint32_t sector) {
        const uint32_t logical = ViewLogicalSector(view_, sector);
        if (logical == ChainEnd || logical == ChainBad) return;
        ReadForSearch(logical);
    }

    void EndOfRun() {
        const Attributes& a = State().attr;
        ClearRows(kMessageRow, 21);
        ShowMessage(foundAny_ ? Msg::SearchComplete : Msg::SearchNotFound, Pos(kMessageRow, 0),
                    a.bright);
        ShowMessage(Msg::PressAnyKeyToContinue, Pos(17, 0), a.bright);
        ReadKey();
    }

    SectorView view_;
    SectorMatcher matcher_;
    SearchArgument argument_;  // what is searched for, as entered
    // Read errors go without the error box from the first read until the
    // service returns to the main menu.
    std::optional<SilentErrors> silent_;
    bool argumentEntered_ = false;
    bool foundAny_ = false;
    bool stopRequested_ = false;
    bool searchingShown_ = false;
    char shownDigits_[kSectorDigits] = {};  // the number on the "Searching sector" line
    uint32_t shownNumber_ = 0;
    uint16_t position_ = 0;    // argument position of the entry cursor
    bool rightDigit_ = false;  // hex area: on the byte's right digit
};

}  // namespace

void SearchDisk() {
    SearchService service;
    service.RunDisk();
}

void SearchFile() {
    SearchService service;
    service.RunFile();
}

}  // namespace quenbrix
