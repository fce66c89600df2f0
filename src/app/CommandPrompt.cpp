/*
 * Runs a small DOS-style command interpreter on the virtual machine, doing its work through INT
 * 21h (plus INT 10h and INT 16h) calls, as a program running under DOS would. Prompt places every
 * buffer it hands to DOS at a fixed offset inside a 4 KB area at segment_, and passes them as
 * segment_:offset pairs. The path slots and the data buffer are shared by all commands, so each
 * result must be read before the next call overwrites that slot. Run installs a Ctrl-Break handler
 * and the transfer area, then loops: it shows the drive prompt, reads a line with function 0Ah,
 * and lets Execute split off the command name and dispatch it.
 */
#include "app/CommandPrompt.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DosRecords.h"
#include "platform/Registers.h"

namespace app {

using platform::FarPtr;
using platform::Registers;

namespace {

// The prompt's memory: the last 4 KB below the top of memory, which a
// resident program leaves to DOS (and a program started from the prompt
// keeps free as its DOS reserve).
constexpr uint16_t kAreaParagraphs = 0x100;
// Out copies at most kTextRoom (512) bytes here per write, so this slot spans 0x000 to 0x1FF,
// ending just where kInput begins.
constexpr uint16_t kText = 0x000;  // text on its way to DOS (kTextRoom bytes)
constexpr uint16_t kTextRoom = 0x200;
// Function 0Ah layout: byte 0 holds the capacity, byte 1 the count DOS fills in, and the text
// starts at byte 2. With a capacity of 128 the buffer ends by 0x282, below kTransferArea.
constexpr uint16_t kInput = 0x200;  // buffered input: capacity, count, text, CR
constexpr uint8_t kInputCapacity = 128;
// Find reads sizeof(platform::FindRecord) bytes from here after each search, and they have to stay
// within the 0x30 bytes before kPathA.
constexpr uint16_t kTransferArea = 0x290;           // DOS transfer area for directory searches
// Path cuts each name to 127 characters plus a NUL, filling at most the 128 bytes of a slot.
// kPathB holds the second name for rename and the copy target.
constexpr uint16_t kPathA = 0x2C0, kPathB = 0x340;  // NUL-terminated paths, 128 bytes each
constexpr uint16_t kCurrentDir = 0x3C0;             // 64 bytes for function 47h
// 0x400 + 0x800 ends at 0xC00, clear of the break entry at 0xFF0.
constexpr uint16_t kData = 0x400;                   // file data for TYPE and COPY
constexpr uint16_t kDataRoom = 0x800;
// 0x100 paragraphs are 4096 bytes, so this entry sits in the area's last 16 bytes.
constexpr uint16_t kBreakEntry = 0xFF0;  // the prompt's Ctrl-Break (INT 23h) handler
constexpr uint8_t kIret = 0xCF;
// DOS attribute bits, used both as search attributes and to test the attributes of found entries.
constexpr uint8_t kDirectory = 0x10, kVolumeLabel = 0x08;
// Ctrl-Z: TYPE stops showing a file at the first one.
constexpr uint8_t kEndOfText = 0x1A;

// Keys: the test program polls this many times without finding a key, then
// rests until the next key (function 0), so it neither spins for ever in a
// terminal nor misses keys a script types without Early.
constexpr int kPollsBeforeWaiting = 1000;

// Each char goes through uint8_t before toupper, because a negative char value is not a valid
// argument to it.
std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return char(std::toupper(uint8_t(c))); });
    return text;
}

bool HasWildcard(std::string_view path) { return path.find_first_of("*?") != std::string::npos; }

// "A:\DIR\NAME.EXT" -> "A:\DIR\" (the part a found name is appended to).
std::string DirectoryPart(const std::string& path) {
    // The cut falls after the last backslash or colon, so "A:NAME" gives "A:" and a bare "NAME"
    // gives "", and found names are then appended to nothing.
    const size_t cut = path.find_last_of("\\:");
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

// Codes not listed fall back to "DOS error N", with N in decimal.
std::string DosErrorText(uint16_t code) {
    switch (platform::DosError(code)) {
        case platform::DosError::FileNotFound:
        case platform::DosError::NoMoreFiles: return "File not found";
        case platform::DosError::PathNotFound: return "Path not found";
        case platform::DosError::TooManyOpenFiles: return "Too many open files";
        case platform::DosError::AccessDenied: return "Access denied";
        case platform::DosError::InvalidDrive: return "Invalid drive specification";
        case platform::DosError::CurrentDirectory: return "Attempt to remove the current directory";
        case platform::DosError::NotSameDevice: return "Not same device";
        case platform::DosError::FailedOnCriticalError: return "Disk error";
        default: return "DOS error " + std::to_string(code);
    }
}

// One command-prompt session; it holds no state between commands except what it keeps in machine
// memory at segment_.
class Prompt {
public:
    // memoryBytes / 16 is the number of paragraphs in memory. For 640 KB that is 0xA000, so
    // segment_ becomes 0x9F00.
    Prompt(machine::Machine& pc, const StartQuenbrix& start)
        : pc_(pc), start_(start), segment_(uint16_t(pc.memoryBytes() / 16 - kAreaParagraphs)) {}

    // The order matters: the handler and its vector come first, then the transfer area that every
    // search needs, then the input header. It returns 0 only after EXIT; other ends leave as
    // exceptions.
    int Run() {
        // Ctrl-C and Ctrl-Break cancel the line being typed; they do not end
        // the prompt.
        pc_.WriteByte(At(kBreakEntry).Linear(), kIret);
        // The IRET byte gives the vector a real return instruction at that address. The registered
        // handler only clears carry.
        pc_.RegisterHandler(At(kBreakEntry), [](Registers& r) { r.set_carry(false); });
        Registers v;
        v.set_al(0x23);
        SetDsDx(v, kBreakEntry);
        // Function 25h points vector AL (23h) at DS:DX.
        Dos(0x25, v);
        Registers dta;
        SetDsDx(dta, kTransferArea);
        // Function 1Ah sets the transfer area where functions 4Eh and 4Fh leave each entry that
        // Find reads back.
        Dos(0x1A, dta);
        // The count byte stays from one line to the next, so DOS's editing
        // keys (F1, F3, ...) take the previous line as their template.
        pc_.WriteByte(At(kInput).Linear(), kInputCapacity);
        // A count of 0 at the start means the first line has no template.
        pc_.WriteByte(At(kInput + 1).Linear(), 0);
        for (;;) {
            // Function 19h returns the current drive in AL with 0 = A, so drive 2 shows as "C>".
            Out("\r\n" + std::string(1, char('A' + Dos(0x19).al())) + ">");
            const std::string line = ReadLine();
            Out("\r\n");
            // Execute returns false only for EXIT, which ends the loop.
            if (!Execute(line)) return 0;
        }
    }

private:
    // Converts an offset in the area to a far pointer; callers take .Linear() to reach the
    // machine's memory.
    FarPtr At(uint16_t offset) const { return {segment_, offset}; }
    void SetDsDx(Registers& r, uint16_t offset) const {
        r.ds = segment_;
        r.dx = offset;
    }
    // Sets AH, runs INT 21h, and returns the registers after the call, so callers read carry and
    // AX from the result.
    Registers Dos(uint8_t function, Registers r = {}) {
        r.set_ah(function);
        pc_.Interrupt(0x21, r);
        return r;
    }
    // Writes no terminator. Offsets wrap at 16 bits.
    void Put(uint16_t offset, std::string_view bytes) {
        for (size_t i = 0; i < bytes.size(); ++i)
            pc_.WriteByte(At(uint16_t(offset + i)).Linear(), uint8_t(bytes[i]));
    }
    // Stops at the first NUL or after `limit` bytes, whichever comes first.
    std::string GetString(uint16_t offset, size_t limit) const {
        std::string text;
        for (size_t i = 0; i < limit; ++i) {
            const uint8_t c = pc_.ReadByte(At(uint16_t(offset + i)).Linear());
            if (c == 0) break;
            text += char(c);
        }
        return text;
    }
    // A path for DOS in one of the two path slots.
    uint16_t Path(uint16_t slot, const std::string& path) {
        // A 200-character path is sent as its first 127 characters, leaving room for the NUL.
        const std::string text = path.substr(0, 127);
        Put(slot, text);
        pc_.WriteByte(At(uint16_t(slot + text.size())).Linear(), 0);
        return slot;
    }

    // Console output through DOS (handle 1), so that "$" in a name is shown.
    void Out(std::string_view text) {
        // Chunks of at most 512 bytes fit kText. A 1000-byte text goes out as 512 bytes, then 488.
        while (!text.empty()) {
            const std::string_view part = text.substr(0, kTextRoom);
            Put(kText, part);
            WriteHandle(1, kText, uint16_t(part.size()));
            text.remove_prefix(part.size());
        }
    }
    void Line(std::string_view text) {
        Out(text);
        Out("\r\n");
    }
    // DOS read (3Fh) and write (40h) of `count` bytes at `offset` of the
    // shell's segment.
    Registers ReadHandle(uint16_t handle, uint16_t offset, uint16_t count) {
        return Transfer(0x3F, handle, offset, count);
    }
    Registers WriteHandle(uint16_t handle, uint16_t offset, uint16_t count) {
        return Transfer(0x40, handle, offset, count);
    }
    // BX is the handle, CX the count and DS:DX the buffer. AX comes back as the byte count, or as
    // the error code with carry set.
    Registers Transfer(uint8_t function, uint16_t handle, uint16_t offset, uint16_t count) {
        Registers r;
        r.bx = handle;
        r.cx = count;
        SetDsDx(r, offset);
        return Dos(function, r);
    }

    // The returned line has no trailing CR and at most 127 characters.
    std::string ReadLine() {
        Registers r;
        SetDsDx(r, kInput);
        Dos(0x0A, r);
        const uint8_t count =
            std::min<uint8_t>(pc_.ReadByte(At(kInput + 1).Linear()), kInputCapacity - 1);
        std::string line;
        for (uint8_t i = 0; i < count; ++i)
            line += char(pc_.ReadByte(At(uint16_t(kInput + 2 + i)).Linear()));
        return line;
    }

    // Runs one line; false after EXIT.
    bool Execute(const std::string& line) {
        // A blank line does nothing and keeps the prompt going.
        size_t at = line.find_first_not_of(" \t");
        if (at == std::string::npos) return true;
        // The command's name: letters (so "CD\" and "CD.." work as in DOS).
        size_t end = at;
        while (end < line.size() && std::isalpha(uint8_t(line[end]))) ++end;
        // The name is only the leading letters, uppercased, so "cd.." gives name "CD" and rest
        // "..".
        std::string name = Upper(line.substr(at, end - at));
        const std::string rest = line.substr(end);
        std::vector<std::string> args;
        // Arguments are split on spaces and tabs, while `rest` keeps the raw text that QUENBRIX
        // passes on as its command tail.
        for (size_t i = 0; i < rest.size();) {
            i = rest.find_first_not_of(" \t", i);
            if (i == std::string::npos) break;
            const size_t stop = std::min(rest.find_first_of(" \t", i), rest.size());
            args.push_back(rest.substr(i, stop - i));
            i = stop;
        }
        // A single letter, a colon and nothing but blanks, such as "b:", selects drive B. The
        // letter is already uppercased in `name`.
        if (name.size() == 1 && rest.starts_with(":") &&
            rest.find_first_not_of(" \t", 1) == std::string::npos) {
            ChangeDrive(name[0]);
            return true;
        }
        if (name == "EXIT") return false;
        // Unknown names, and QUENBRIX when no start function was given, print "Bad command or file
        // name".
        if (name == "DIR") Dir(args);
        else if (name == "TYPE") Type(args);
        else if (name == "CD" || name == "CHDIR") ChangeDirectory(args);
        else if (name == "MD" || name == "MKDIR") Simple(0x39, args, "Unable to create directory");
        else if (name == "RD" || name == "RMDIR")
            Simple(0x3A, args, "Invalid path, not directory, or directory not empty");
        else if (name == "DEL" || name == "ERASE") Delete(args);
        else if (name == "REN" || name == "RENAME") Rename(args);
        else if (name == "COPY") Copy(args);
        else if (name == "VOL") Volume(args);
        else if (name == "VER") Version();
        else if (name == "CLS") ClearScreen();
        else if (name == "HELP") Help();
        else if (name == "KEYS") Keys();
        else if (name == "QUENBRIX" && start_) start_(rest);
        else Line("Bad command or file name");
        return true;
    }

    // Function 0Eh takes the drive in DL (0 = A). Success is judged by reading the drive back with
    // 19h and comparing it with the one asked for.
    void ChangeDrive(char letter) {
        Registers r;
        r.set_dl(uint8_t(letter - 'A'));
        Dos(0x0E, r);
        if (Dos(0x19).al() != uint8_t(letter - 'A')) Line("Invalid drive specification");
    }

    uint8_t CurrentDrive() { return Dos(0x19).al(); }

    // The drive a path names (0 = A), or the default one.
    uint8_t DriveOf(const std::string& path) {
        // The letter is uppercased, so "b:..." gives 1.
        if (path.size() >= 2 && path[1] == ':')
            return uint8_t(std::toupper(uint8_t(path[0])) - 'A');
        return CurrentDrive();
    }

    // The current directory of a drive, "" for its root; false when the
    // drive is not valid.
    bool CurrentDirectory(uint8_t drive, std::string& directory) {
        // Function 47h numbers drives from 1 (0 = default), hence the +1. It writes the path with
        // no drive and no leading backslash to DS:SI, so the root reads as "".
        Registers r;
        r.set_dl(uint8_t(drive + 1));
        r.ds = segment_;
        r.si = kCurrentDir;
        r = Dos(0x47, r);
        if (r.carry()) return false;
        directory = GetString(kCurrentDir, 64);
        return true;
    }

    // Empty names, names ending in a backslash or colon, and dot names count as directories
    // without asking DOS. Any other name asks function 43h (AL=0) for its attributes in CX, and a
    // failing call gives false. Copy relies on "" meaning the current directory.
    bool IsDirectory(const std::string& path) {
        if (path.empty()) return true;
        if (path.back() == '\\' || path.back() == ':') return true;
        if (path == "." || path == ".." || path.ends_with("\\.") || path.ends_with("\\.."))
            return true;
        Registers r;
        r.set_al(0);
        SetDsDx(r, Path(kPathA, path));
        r = Dos(0x43, r);
        return !r.carry() && (r.cx & kDirectory);
    }

    // What a file argument searches for: a directory stands for its files.
    std::string SearchPattern(const std::string& argument) {
        // "" becomes "*.*", "A:" becomes "A:*.*", "A:\DOS" (a directory) becomes "A:\DOS\*.*", and
        // a file name or a name with wildcards is kept as it is.
        if (argument.empty()) return "*.*";
        if (HasWildcard(argument) || !IsDirectory(argument)) return argument;
        const char last = argument.back();
        return argument + (last == '\\' || last == ':' ? "*.*" : "\\*.*");
    }

    struct Found {
        std::string name;
        uint8_t attributes = 0;
        uint16_t time = 0, date = 0;
        uint32_t size = 0;
    };

    // Every entry a search finds; the DOS error of the first search when
    // there is none.
    std::vector<Found> Find(const std::string& pattern, uint8_t attributes, uint16_t* error) {
        std::vector<Found> found;
        Registers r;
        r.cx = attributes;
        SetDsDx(r, Path(kPathA, pattern));
        r = Dos(0x4E, r);
        if (r.carry() && error) *error = r.ax;
        while (!r.carry()) {
            // The record is copied from machine memory into a host buffer before RecordAt reads
            // its fields.
            uint8_t bytes[sizeof(platform::FindRecord)];
            for (size_t i = 0; i < sizeof bytes; ++i)
                bytes[i] = pc_.ReadByte(At(uint16_t(kTransferArea + i)).Linear());
            const auto& record = platform::RecordAt<platform::FindRecord>(bytes);
            Found f;
            // strnlen keeps the name within its field even when no NUL ends it there.
            f.name = std::string(record.name, strnlen(record.name, sizeof record.name));
            f.attributes = uint8_t(record.attributes);
            f.time = record.time;
            f.date = record.date;
            f.size = record.size;
            found.push_back(f);
            r = Dos(0x4F);
        }
        return found;
    }

    // " Volume in drive A is NAME" or " ... has no label".
    void VolumeLine(uint8_t drive) {
        // The label search can also return entries without the label bit, which the loop skips.
        // The dot is removed, so a label found as "MYDISK.01" shows as "MYDISK01".
        const std::string root = std::string(1, char('A' + drive)) + ":\\*.*";
        std::string label;
        for (const Found& f : Find(root, kVolumeLabel, nullptr)) {
            if (!(f.attributes & kVolumeLabel)) continue;
            label = f.name;
            label.erase(std::remove(label.begin(), label.end(), '.'), label.end());
            break;
        }
        const std::string head = std::string(" Volume in drive ") + char('A' + drive);
        Line(label.empty() ? head + " has no label" : head + " is " + label);
    }

    // DOS packed date: day in bits 0-4, month in 5-8, years since 1980 in 9-15. Time: hour in bits
    // 11-15, minute in 5-10; seconds are dropped. Date 0x2A21 gives year 21, month 1, day 1, shown
    // as "01-01-01" ((21 + 80) % 100 = 1).
    static std::string Stamp(uint16_t date, uint16_t time) {
        char text[32];
        std::snprintf(text, sizeof text, "%02u-%02u-%02u  %2u:%02u", (date >> 5) & 15u, date & 31u,
                      ((date >> 9) + 80u) % 100u, (time >> 11) & 31u, (time >> 5) & 63u);
        return text;
    }

    // "NAME.EXT" as a listing shows it: name in 8 columns, extension in 3.
    static std::string ListedName(const std::string& name) {
        // "README.TXT" becomes "README   TXT". resize pads or cuts to 8 and 3. "." and ".." keep
        // their dots as the name.
        const size_t dot = name.find('.');
        std::string base = name.substr(0, dot),
                    ext = dot == std::string::npos ? "" : name.substr(dot + 1);
        if (name == "." || name == "..") base = name, ext.clear();
        base.resize(8, ' ');
        ext.resize(3, ' ');
        return base + " " + ext;
    }

    // Order of work: check the drive, build the pattern, search, then print the volume line, the
    // heading, the entries and the free-space footer.
    void Dir(const std::vector<std::string>& args) {
        const std::string argument = args.empty() ? "" : args[0];
        const uint8_t drive = DriveOf(argument);
        std::string current;
        if (!CurrentDirectory(drive, current)) {
            Line("Invalid drive specification");
            return;
        }
        std::string pattern = SearchPattern(argument);
        // A name without an extension lists every extension of it.
        if (pattern.substr(DirectoryPart(pattern).size()).find('.') == std::string::npos)
            pattern += ".*";
        uint16_t error = 0;
        // Searching with the directory bit returns subdirectories as well as normal files.
        const std::vector<Found> entries = Find(pattern, kDirectory, &error);
        VolumeLine(drive);
        // Heading path: the drive is removed and a relative part is put after the current
        // directory. With current "GAMES" and pattern "SUB\*.*" this gives "\GAMES\SUB\", trimmed
        // to "\GAMES\SUB"; the root stays "\".
        std::string where = DirectoryPart(pattern);
        if (where.size() >= 2 && where[1] == ':') where.erase(0, 2);
        if (where.empty() || where[0] != '\\')
            where = "\\" + current + (current.empty() || where.empty() ? "" : "\\") + where;
        if (where.size() > 1 && where.back() == '\\') where.pop_back();
        Line(std::string(" Directory of  ") + char('A' + drive) + ":" + where);
        Line("");
        // An empty listing still prints the volume line and the heading before the error.
        if (entries.empty()) {
            Line(error == uint16_t(platform::DosError::PathNotFound) ? "Path not found"
                                                                     : "File not found");
            return;
        }
        for (const Found& f : entries) {
            char size[16];
            if (f.attributes & kDirectory) std::snprintf(size, sizeof size, "%-9s", "<DIR>");
            else std::snprintf(size, sizeof size, "%9lu", static_cast<unsigned long>(f.size));
            Line(ListedName(f.name) + "  " + size + "  " + Stamp(f.date, f.time));
        }
        Registers r;
        r.set_dl(uint8_t(drive + 1));
        // Function 36h returns sectors per cluster in AX (FFFFh for a bad drive), free clusters in
        // BX and bytes per sector in CX. For example 4 * 1000 * 512 = 2,048,000 bytes free.
        r = Dos(0x36, r);
        const unsigned long free =
            r.ax == 0xFFFF ? 0ul : static_cast<unsigned long>(r.ax) * r.bx * r.cx;
        char footer[64];
        std::snprintf(footer, sizeof footer, "%9zu File(s) %10lu bytes free", entries.size(), free);
        Line(footer);
    }

    // Opens the file read-only (AL=0), copies it in 2 KB reads to handle 1, and stops at end of
    // file, on a read error, or at the first Ctrl-Z, which is not shown.
    void Type(const std::vector<std::string>& args) {
        if (args.empty()) {
            Line("Required parameter missing");
            return;
        }
        Registers r;
        r.set_al(0);
        SetDsDx(r, Path(kPathA, args[0]));
        r = Dos(0x3D, r);
        if (r.carry()) {
            Line(DosErrorText(r.ax));
            return;
        }
        const uint16_t handle = r.ax;
        for (;;) {
            const Registers read = ReadHandle(handle, kData, kDataRoom);
            if (read.carry() || read.ax == 0) break;
            uint16_t count = read.ax;
            bool end = false;
            for (uint16_t i = 0; i < count; ++i) {
                if (pc_.ReadByte(At(uint16_t(kData + i)).Linear()) == kEndOfText) {
                    count = i;
                    end = true;
                    break;
                }
            }
            WriteHandle(1, kData, count);
            if (end) break;
        }
        Close(handle);
    }

    void Close(uint16_t handle) {
        Registers r;
        r.bx = handle;
        Dos(0x3E, r);
    }

    // With no argument, or just "D:", it prints that drive's current directory. Otherwise function
    // 3Bh changes directory, and carry means it failed.
    void ChangeDirectory(const std::vector<std::string>& args) {
        const std::string argument = args.empty() ? "" : args[0];
        if (argument.empty() || (argument.size() == 2 && argument[1] == ':')) {
            const uint8_t drive = DriveOf(argument);
            std::string current;
            if (!CurrentDirectory(drive, current)) Line("Invalid drive specification");
            else Line(std::string(1, char('A' + drive)) + ":\\" + current);
            return;
        }
        Registers r;
        SetDsDx(r, Path(kPathA, argument));
        if (Dos(0x3B, r).carry()) Line("Invalid directory");
    }

    // MD and RD: one DOS call on the path.
    void Simple(uint8_t function, const std::vector<std::string>& args, const char* failure) {
        if (args.empty()) {
            Line("Required parameter missing");
            return;
        }
        Registers r;
        SetDsDx(r, Path(kPathA, args[0]));
        if (Dos(function, r).carry()) Line(failure);
    }

    // Function 01h reads one character with echo; anything other than Y or y counts as no.
    bool AskYes(const char* question) {
        Out(question);
        const uint8_t answer = Dos(0x01).al();
        Out("\r\n");
        return answer == 'Y' || answer == 'y';
    }

    // The confirmation is asked only when the file part is exactly "*.*", so "DEL A:\" (made
    // "A:\*.*") asks and "DEL *.TXT" does not. The search uses attribute 0, so only plain files
    // are found. A file that fails to delete is reported and the rest are still tried.
    void Delete(const std::vector<std::string>& args) {
        if (args.empty()) {
            Line("Required parameter missing");
            return;
        }
        const std::string pattern = SearchPattern(args[0]);
        const std::string name = pattern.substr(DirectoryPart(pattern).size());
        if (name == "*.*" &&
            !AskYes("All files in directory will be deleted!\r\nAre you sure (Y/N)?"))
            return;
        uint16_t error = 0;
        const std::vector<Found> files = Find(pattern, 0, &error);
        if (files.empty()) {
            Line(DosErrorText(error));
            return;
        }
        for (const Found& f : files) {
            Registers r;
            SetDsDx(r, Path(kPathA, DirectoryPart(pattern) + f.name));
            r = Dos(0x41, r);
            if (r.carry()) Line(f.name + ": " + DosErrorText(r.ax));
        }
    }

    // Function 56h renames DS:DX to ES:DI. The new name takes the old name's directory, so "REN
    // A:\X\OLD.TXT NEW.TXT" stays in A:\X.
    void Rename(const std::vector<std::string>& args) {
        if (args.size() < 2) {
            Line("Required parameter missing");
            return;
        }
        Registers r;
        SetDsDx(r, Path(kPathA, args[0]));
        r.es = segment_;
        r.di = Path(kPathB, DirectoryPart(args[0]) + args[1]);
        if (Dos(0x56, r).carry()) Line("Duplicate file name or file not found");
    }

    // The full path of a name, for telling whether two names are one file:
    // drive, the current directory when relative, "." and ".." resolved.
    std::string Qualified(const std::string& path) {
        const uint8_t drive = DriveOf(path);
        std::string rest = path.size() >= 2 && path[1] == ':' ? path.substr(2) : path;
        std::string current;
        // The result is not checked; for a drive it cannot read, `current` stays "".
        CurrentDirectory(drive, current);
        if (rest.empty() || rest[0] != '\\') rest = current + "\\" + rest;
        std::vector<std::string> parts;
        for (size_t i = 0; i <= rest.size();) {
            const size_t stop = std::min(rest.find('\\', i), rest.size());
            const std::string part = Upper(rest.substr(i, stop - i));
            if (part == "..") {
                if (!parts.empty()) parts.pop_back();
            } else if (!part.empty() && part != ".") {
                parts.push_back(part);
            }
            i = stop + 1;
        }
        std::string full = std::string(1, char('A' + drive)) + ":";
        for (const std::string& part : parts) full += "\\" + part;
        return full;
    }

    // Finds the sources first, then decides whether the target is a directory or a single file
    // name.
    void Copy(const std::vector<std::string>& args) {
        if (args.empty()) {
            Line("Required parameter missing");
            return;
        }
        const std::string pattern = SearchPattern(args[0]);
        uint16_t error = 0;
        const std::vector<Found> files = Find(pattern, 0, &error);
        if (files.empty()) {
            Line(DosErrorText(error));
            return;
        }
        const std::string target = args.size() > 1 ? args[1] : "";
        // An empty target counts as a directory, so "COPY A:\X.TXT" copies into the current
        // directory under the same name.
        const bool intoDirectory = IsDirectory(target);
        // A file target accepts exactly one source and no wildcards.
        if (!intoDirectory && (files.size() > 1 || HasWildcard(target))) {
            Line("Only one file can be copied to a file name");
            return;
        }
        int copied = 0;
        for (const Found& f : files) {
            const std::string from = DirectoryPart(pattern) + f.name;
            std::string to = target;
            if (intoDirectory) {
                const bool joined = to.empty() || to.back() == '\\' || to.back() == ':';
                to += (joined ? "" : "\\") + f.name;
            }
            // Names are compared fully qualified, so with current "DOS" on A, "X.TXT" and
            // "A:\DOS\X.TXT" are the same file and that one is skipped.
            if (Qualified(from) == Qualified(to)) {
                Line("File cannot be copied onto itself");
                continue;
            }
            // The first failure stops the copy; the summary counts only finished files.
            if (!CopyFile(from, to)) break;
            ++copied;
        }
        char summary[48];
        std::snprintf(summary, sizeof summary, "%9d File(s) copied", copied);
        Line(summary);
    }

    // Opens the source read-only and creates the target with attribute 0, then copies in 2 KB
    // chunks. A failed or short write marks the disk as full. The source's date and time are read
    // with function 57h (AL=0) and set on the still-open target (AL=1) before both handles are
    // closed.
    bool CopyFile(const std::string& from, const std::string& to) {
        Registers open;
        open.set_al(0);
        SetDsDx(open, Path(kPathA, from));
        open = Dos(0x3D, open);
        if (open.carry()) {
            Line(from + ": " + DosErrorText(open.ax));
            return false;
        }
        const uint16_t source = open.ax;
        Registers create;
        create.cx = 0;
        SetDsDx(create, Path(kPathB, to));
        create = Dos(0x3C, create);
        if (create.carry()) {
            Close(source);
            Line(to + ": " + DosErrorText(create.ax));
            return false;
        }
        const uint16_t target = create.ax;
        bool full = false;
        for (;;) {
            const Registers read = ReadHandle(source, kData, kDataRoom);
            if (read.carry() || read.ax == 0) break;
            const Registers written = WriteHandle(target, kData, read.ax);
            // Writing fewer bytes than were read is taken as running out of disk space.
            if (written.carry() || written.ax < read.ax) {
                full = true;
                break;
            }
        }
        Registers stamp;
        stamp.set_al(0);
        stamp.bx = source;
        stamp = Dos(0x57, stamp);
        Registers set;
        set.set_al(1);
        set.bx = target;
        set.cx = stamp.cx;
        set.dx = stamp.dx;
        Dos(0x57, set);
        Close(target);
        Close(source);
        if (full) {
            // A partial copy is not left behind.
            Registers erase;
            // The target name is written to kPathB again, because the slot may have changed since
            // the create call.
            SetDsDx(erase, Path(kPathB, to));
            Dos(0x41, erase);
            Line("Insufficient disk space");
            return false;
        }
        return true;
    }

    // The drive is checked with function 47h first, so a bad drive prints an error instead of a
    // volume line.
    void Volume(const std::vector<std::string>& args) {
        const uint8_t drive = DriveOf(args.empty() ? "" : args[0]);
        std::string current;
        if (!CurrentDirectory(drive, current)) {
            Line("Invalid drive specification");
            return;
        }
        VolumeLine(drive);
    }

    // Function 30h returns the major version in AL and the minor in AH, so AL=3, AH=30 shows
    // "3.30".
    void Version() {
        const Registers v = Dos(0x30);
        char text[64];
        std::snprintf(text, sizeof text, "Quenbrix virtual PC, DOS version %u.%02u", v.al(),
                      v.ah());
        Line(text);
    }

    // INT 10h AH=06h with AL=0 blanks the window from row 0, column 0 (CX) to row 24, column 79
    // (DX=184Fh), using attribute 07h from BH. AH=02h then sets the cursor position.
    void ClearScreen() {
        Registers s;
        s.ax = 0x0600;
        s.bx = 0x0700;
        s.cx = 0;
        s.dx = 0x184F;
        pc_.Interrupt(0x10, s);
        Registers c;
        c.set_ah(0x02);
        pc_.Interrupt(0x10, c);
    }

    void Help() {
        Line("A: B: ...        make that drive the default one");
        Line("DIR [path]       list files        TYPE file        show a text file");
        Line("CD [dir]         change directory  MD dir / RD dir  make / remove a directory");
        Line("COPY from [to]   copy files        DEL files        delete files");
        Line("REN old new      rename a file     VOL [d:]         show the volume label");
        Line("VER  CLS  EXIT   version, clear the screen, end");
        Line("QUENBRIX [/F1..] start Quenbrix    KEYS             show keys polled from the BIOS");
    }

    // The BIOS polling test program: INT 16h function 1 in a loop, each key
    // taken with function 0 and shown; Esc ends it.
    void Keys() {
        Line("KEYS polls the keyboard through the BIOS (INT 16h function 1). Esc ends.");
        int idle = 0;
        for (;;) {
            Registers poll;
            poll.set_ah(0x01);
            poll.set_zero(true);
            pc_.Interrupt(0x16, poll);
            if (poll.zero() && ++idle < kPollsBeforeWaiting) continue;
            idle = 0;
            Registers take;
            take.set_ah(0x00);
            pc_.Interrupt(0x16, take);
            const uint8_t ascii = take.al();
            if (ascii == 0x1B) {
                Line("Esc: end of KEYS");
                return;
            }
            char text[32];
            // AX holds the scan code in AH and the character in AL; printable characters are also
            // shown in quotes.
            std::snprintf(text, sizeof text, "Key %04X", take.ax);
            std::string shown = text;
            if (ascii >= 0x20 && ascii < 0x7F) shown += std::string(" '") + char(ascii) + "'";
            Line(shown);
        }
    }

    machine::Machine& pc_;
    // A reference, so the start function has to outlive the Prompt; RunCommandPrompt keeps both
    // alive for the whole Run.
    const StartQuenbrix& start_;
    // Paragraph of the 4 KB working area, fixed at construction.
    uint16_t segment_;
};

}  // namespace

// Builds a Prompt for this call only and runs it until EXIT or until an exception leaves.
int RunCommandPrompt(machine::Machine& pc, const StartQuenbrix& startQuenbrix) {
    return Prompt(pc, startQuenbrix).Run();
}

}  // namespace app
