#pragma once
// The numbered fixed texts of the screens. Each folder of the program lists
// its own messages in its Messages.inc, as QB_MESSAGE(Id, "text") lines
// (code page 437 bytes as \x escapes), and names them in its Messages.h
// (see MessageList.h). A folder owns a block of catalog numbers; its
// messages are numbered from the block's start in the order of its list,
// so an edit in one folder's list never renumbers another's. The catalog
// packs every list into one table of offsets and texts; numbers no list
// uses are empty texts.
#include <cstdint>
#include <string_view>

namespace quenbrix {

// A catalog number.
enum class MessageId : uint16_t {};

// The first catalog number of each folder's block.
enum class MessageBlock : uint16_t {
    Shell = 0,
    Screen = 200,
    Disk = 400,
    Directory = 600,
    FileServices = 800,
    DiskServices = 1000,
    ViewEdit = 1200,
    Undelete = 1400,
    SysInfo = 1600,
    DirectoryService = 1800,
};
inline constexpr uint16_t kMessagesPerBlock = 200;

// The number of message `index` of a folder's list.
constexpr MessageId InBlock(MessageBlock block, uint16_t index) {
    return MessageId(uint16_t(uint16_t(block) + index));
}

// The text of a message (empty for a number no list uses).
std::string_view MessageText(MessageId number);
// Catalog numbers from 0 up to the last one used.
uint16_t CatalogNumbers();
// The packed catalog: 16-bit offsets (one per number and an end mark),
// then the texts back to back.
std::string_view CatalogBytes();

}  // namespace quenbrix
