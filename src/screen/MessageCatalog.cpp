/*
 * Builds the message catalog at compile time from each folder's Messages.inc. The X-macro table
 * kListed holds every text tagged with its folder's block. Number turns it into kNumbered, a table
 * indexed by catalog number. Packed lays that table out once, on first use, as little-endian word
 * offsets followed by the texts. MessageText and CatalogBytes both read that packed string.
 */
#include "screen/MessageCatalog.h"

#include <array>
#include <string>

namespace quenbrix {

namespace {

// One text of a folder's list, with the list's block.
struct ListedText {
    MessageBlock block;
    std::string_view text;
};

// Every folder's list, block by block. The lists of folders that have no
// messages yet are left out until they exist.
#define QB_MESSAGE(id, text) {QB_BLOCK, std::string_view(text, sizeof(text) - 1)},
// Each included list adds one consecutive run of entries with the same block. Number relies on
// this grouping to restart the index at each run.
constexpr ListedText kListed[] = {
#define QB_BLOCK MessageBlock::Shell
#include "shell/Messages.inc"
#undef QB_BLOCK
#define QB_BLOCK MessageBlock::Screen
#include "screen/Messages.inc"
#undef QB_BLOCK
#define QB_BLOCK MessageBlock::Disk
#include "disk/Messages.inc"
#undef QB_BLOCK
#define QB_BLOCK MessageBlock::Directory
#include "directory/Messages.inc"
#undef QB_BLOCK
#if __has_include("fileservices/Messages.inc")
#define QB_BLOCK MessageBlock::FileServices
#include "fileservices/Messages.inc"
#undef QB_BLOCK
#endif
#if __has_include("diskservices/Messages.inc")
#define QB_BLOCK MessageBlock::DiskServices
#include "diskservices/Messages.inc"
#undef QB_BLOCK
#endif
#if __has_include("viewedit/Messages.inc")
#define QB_BLOCK MessageBlock::ViewEdit
#include "viewedit/Messages.inc"
#undef QB_BLOCK
#endif
#if __has_include("undelete/Messages.inc")
#define QB_BLOCK MessageBlock::Undelete
#include "undelete/Messages.inc"
#undef QB_BLOCK
#endif
#if __has_include("sysinfo/Messages.inc")
#define QB_BLOCK MessageBlock::SysInfo
#include "sysinfo/Messages.inc"
#undef QB_BLOCK
#endif
#if __has_include("directoryservice/Messages.inc")
#define QB_BLOCK MessageBlock::DirectoryService
#include "directoryservice/Messages.inc"
#undef QB_BLOCK
#endif
};
#undef QB_MESSAGE

// The texts by catalog number: each list's texts from its block's start.
struct Numbered {
    // Ten blocks of 200 give 2000 slots, enough for the last block, DirectoryService, which spans
    // 1800 to 1999.
    static constexpr size_t kRoom = 10 * kMessagesPerBlock;
    std::array<std::string_view, kRoom> texts{};
    size_t count = 0;  // numbers 0 .. count-1 are in the table
};

constexpr Numbered Number() {
    Numbered n;
    size_t i = 0;
    while (i < std::size(kListed)) {
        const MessageBlock block = kListed[i].block;
        // The index restarts at 0 for each block's run; for example, the third Screen message gets
        // number 202. The throw inside constant evaluation makes the build fail when a list passes
        // 200 entries.
        for (size_t index = 0; i < std::size(kListed) && kListed[i].block == block; ++i, ++index) {
            if (index >= kMessagesPerBlock) throw "a folder's message list has outgrown its block";
            const size_t number = size_t(uint16_t(InBlock(block, uint16_t(index))));
            n.texts[number] = kListed[i].text;
            // count becomes the highest used number + 1. Numbers no list uses stay empty views in
            // between.
            if (number + 1 > n.count) n.count = number + 1;
        }
    }
    return n;
}
constexpr Numbered kNumbered = Number();

// Offset table (count + 1 little-endian words) followed by the texts.
const std::string& Packed() {
    // The local static is built once, on the first call. For count 3, the table takes 8 bytes, so
    // the first offset is 8. Each following offset adds the previous text's length, and the fourth
    // word marks the end.
    static const std::string packed = [] {
        const size_t count = kNumbered.count;
        std::string out((count + 1) * 2, '\0');
        size_t offset = out.size();
        for (size_t i = 0; i <= count; ++i) {
            out[i * 2] = char(offset & 0xFF);
            // Offsets are stored as 16-bit words, so they are exact only while the whole pack
            // stays under 65536 bytes.
            out[i * 2 + 1] = char(offset >> 8);
            if (i < count) offset += kNumbered.texts[i].size();
        }
        for (size_t i = 0; i < count; ++i) out += kNumbered.texts[i];
        return out;
    }();
    return packed;
}

}  // namespace

uint16_t CatalogNumbers() { return uint16_t(kNumbered.count); }

std::string_view CatalogBytes() { return Packed(); }

std::string_view MessageText(MessageId id) {
    const size_t n = size_t(id);
    // An out-of-range number returns an empty view before the pack is built or read.
    if (n >= kNumbered.count) return {};
    const std::string& packed = Packed();
    auto word = [&](size_t i) {
        return size_t(uint8_t(packed[i * 2])) | size_t(uint8_t(packed[i * 2 + 1])) << 8;
    };
    // Text n runs from word n to word n + 1. An unused number has equal words and gives an empty
    // view.
    const size_t from = word(n), to = word(n + 1);
    return std::string_view(packed).substr(from, to - from);
}

}  // namespace quenbrix
