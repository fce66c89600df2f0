#pragma once
// The numbered fixed texts of the screens. Each subsystem lists its own
// messages in a Messages.inc of its folder as QB_MESSAGE(Id, "text") lines
// (code page 437 bytes as \x escapes); they are numbered in the order of the
// includes below, and packed into one table of offsets and texts.
#include <cstdint>
#include <string_view>

namespace quenbrix {

enum class Msg : uint16_t {
#define QB_MESSAGE(id, text) id,
#include "screen/messages/Screen.inc"
#include "screen/messages/Disk.inc"
#include "screen/messages/Directory.inc"
#include "diskservices/Messages.inc"
#include "sysinfo/Messages.inc"
#undef QB_MESSAGE
    Count
};

// The text of message `number` (empty for an unknown number).
std::string_view MessageText(Msg number);
// The packed catalog: 16-bit offsets (one per message and an end mark),
// then the texts back to back.
std::string_view CatalogBytes();

}  // namespace quenbrix
