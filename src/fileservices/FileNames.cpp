#include "fileservices/FileNames.h"

#include <cstring>

#include "fileservices/Messages.h"
#include "screen/TextScreen.h"

namespace quenbrix {

FilePath StoredFilePath(const uint8_t* name11) {
    const ProgramState& s = State();
    constexpr size_t kLabel = 5;  // "Path="
    const char* directory = s.selectedPath + kLabel;
    FilePath path;
    size_t n = 0;
    while (n < sizeof s.selectedPath - kLabel && directory[n] != 0 && directory[n] != ' ') {
        path.text[n] = directory[n];
        ++n;
    }
    if (n == 0 || path.text[n - 1] != '\\') path.text[n++] = '\\';
    char name[12];
    FormatName12(name11, name);
    std::memcpy(path.text + n, name, sizeof name);
    path.text[n + sizeof name] = 0;
    return path;
}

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
    uint8_t end = 8;
    while (end > 0 && name[end - 1] == ' ') --end;
    WriteText(Pos(4, uint8_t(5 + end)), normal, name + 8, 4);
}

}  // namespace quenbrix
