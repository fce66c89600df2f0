#include "fileservices/FileNames.h"

#include <cstring>

#include "fileservices/Messages.h"
#include "screen/TextScreen.h"

namespace quenbrix {

namespace {

uint8_t Shown(uint8_t c, int place) {
    return place == 0 && c == kEntryE5Escape ? uint8_t(0xE5) : c;
}

}  // namespace

void BuildFilePath(const uint8_t* name11, NameForm form, char (&path)[kFilePathRoom]) {
    const char* directory = State().selectedPath + 5;
    constexpr size_t kDirectoryRoom = sizeof State().selectedPath - 5;
    size_t n = 0;
    while (n < kDirectoryRoom && directory[n] != 0 && directory[n] != ' ') {
        path[n] = directory[n];
        ++n;
    }
    if (n == 0 || path[n - 1] != '\\') path[n++] = '\\';
    auto part = [&](int from, int length) {
        for (int i = 0; i < length; ++i) {
            const uint8_t c = name11[from + i];
            if (form == NameForm::Short && c == ' ') break;
            path[n++] = char(Shown(c, from + i));
        }
    };
    part(0, 8);
    path[n++] = '.';
    part(8, 3);
    path[n] = 0;
}

void ScreenName(const uint8_t* name11, char* out) {
    for (int i = 0; i < 8; ++i) out[i] = char(Shown(name11[i], i));
    out[8] = '.';
    std::memcpy(out + 9, name11 + 8, 3);
}

void FillNameTemplate(MessageId id, const uint8_t* name11, char* out, uint16_t* length) {
    const std::string_view text = MessageText(id);
    const size_t n = text.size() < 80 ? text.size() : 80;
    std::memcpy(out, text.data(), n);
    ScreenName(name11, out);
    *length = uint16_t(n);
}

void ShowFileLine(const DirEntry& entry) {
    const uint8_t normal = State().attr.normal;
    ShowMessage(Msg::StatusFile, Pos(4, 0), normal);
    char name[12];
    ScreenName(NameBytes(entry), name);
    WriteText(Pos(4, 5), normal, name, 8);
    uint8_t end = 8;
    while (end > 0 && name[end - 1] == ' ') --end;
    WriteText(Pos(4, uint8_t(5 + end)), normal, name + 8, 4);
}

}  // namespace quenbrix
