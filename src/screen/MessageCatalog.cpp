#include "screen/MessageCatalog.h"

#include <array>
#include <string>

namespace quenbrix {

namespace {

constexpr std::string_view kTexts[] = {
#define QB_MESSAGE(id, text) std::string_view(text, sizeof(text) - 1),
#include "screen/messages/Screen.inc"
#include "screen/messages/Disk.inc"
#include "screen/messages/Directory.inc"
#include "diskservices/Messages.inc"
#include "sysinfo/Messages.inc"
#undef QB_MESSAGE
};
constexpr size_t kCount = size_t(Msg::Count);
static_assert(std::size(kTexts) == kCount);

// Offset table (kCount + 1 little-endian words) followed by the texts.
const std::string& Packed() {
    static const std::string packed = [] {
        std::string out((kCount + 1) * 2, '\0');
        size_t offset = out.size();
        for (size_t i = 0; i <= kCount; ++i) {
            out[i * 2] = char(offset & 0xFF);
            out[i * 2 + 1] = char(offset >> 8);
            if (i < kCount) offset += kTexts[i].size();
        }
        for (auto text : kTexts) out += text;
        return out;
    }();
    return packed;
}

}  // namespace

std::string_view CatalogBytes() { return Packed(); }

std::string_view MessageText(Msg number) {
    size_t n = size_t(number);
    if (n >= kCount) return {};
    const std::string& packed = Packed();
    auto word = [&](size_t i) {
        return size_t(uint8_t(packed[i * 2])) | size_t(uint8_t(packed[i * 2 + 1])) << 8;
    };
    size_t from = word(n), to = word(n + 1);
    return std::string_view(packed).substr(from, to - from);
}

}  // namespace quenbrix
