/*
 * Puts an 11-byte directory name into a message template, or onto the status row's file line, both
 * through FormatName12.
 */
#include "fileservices/FileNames.h"

#include <cstring>

#include "disk/FilePaths.h"
#include "fileservices/Messages.h"
#include "screen/TextScreen.h"

namespace quenbrix {

void FillNameTemplate(MessageId id, const uint8_t* name11, char* out, uint16_t* length) {
    const std::string_view text = MessageText(id);
    const size_t n = text.size() < 80 ? text.size() : 80;
    std::memcpy(out, text.data(), n);
    FormatName12(name11, out);
    *length = uint16_t(n);
}

void ShowFileLine(const DirEntry& entry) {
    const uint8_t normal = State().attr.normal;
    ShowMessage(Msg::StatusFile, Pos(4, 0), normal);
    char name[12];
    FormatName12(NameBytes(entry), name);
    WriteText(Pos(4, 5), normal, name, 8);
    // Trailing blanks of the name are skipped: for "AB" the four characters from index 8 go to
    // column 7, over the blanks written before.
    uint8_t end = 8;
    while (end > 0 && name[end - 1] == ' ') --end;
    WriteText(Pos(4, uint8_t(5 + end)), normal, name + 8, 4);
}

}  // namespace quenbrix
