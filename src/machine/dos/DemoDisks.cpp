// The demo disks that Quenbrix attaches when no drive is given: a 360K
// diskette (A:) and a 20 MB hard disk (C:) in the user's data directory,
// made on first run through DOS itself. Both hold text and binary files,
// nested directories, a volume label, hidden, read-only and system files,
// and deleted files and a deleted directory whose data is still there.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "machine/ImageCommands.h"
#include "machine/Machine.h"
#include "machine/dos/DosKernel.h"
#include "machine/dos/ImageWork.h"
#include "machine/drives/Drives.h"

namespace machine {

namespace {

using dos::Stamp;

using platform::FileAttribute;
constexpr FileAttribute kReadOnly = FileAttribute::ReadOnly, kHidden = FileAttribute::Hidden,
                        kSystem = FileAttribute::System, kArchive = FileAttribute::Archive;

// Packs a DOS directory date and time: the date word holds the years since 1980 in bits 9-15, the
// month in bits 5-8 and the day in bits 0-4; the time word holds the hour in bits 11-15 and the
// minute in bits 5-10, with the seconds left 0. For example, On(1987, 3, 14, 10, 30) gives the
// date 7<<9 | 3<<5 | 14 = 0x0E6E and the time 10<<11 | 30<<5 = 0x53C0.
Stamp On(int year, int month, int day, int hour, int minute) {
    return Stamp{uint16_t((year - 1980) << 9 | month << 5 | day),
                 uint16_t(hour << 11 | minute << 5)};
}

// Turns each newline into DOS's CR LF pair and copies every other character as it is, so "A\nB"
// becomes 'A', 0x0D, 0x0A, 'B'.
std::vector<uint8_t> Text(const std::string& text) {
    std::vector<uint8_t> bytes;
    for (char c : text) {
        if (c == '\n') bytes.push_back('\r');
        bytes.push_back(uint8_t(c));
    }
    return bytes;
}

// Text of `lines` numbered lines on a subject.
std::vector<uint8_t> Lines(const std::string& subject, int lines) {
    std::string text;
    // Every line repeats one sentence with its own counter, so a file's size follows from its line
    // count: Lines("Dear Mom", 12) gives 12 lines, each ending in CR LF.
    for (int i = 1; i <= lines; ++i)
        text += subject + ", line " + std::to_string(i) + " of " + std::to_string(lines) +
                ": the quick brown fox jumps over the lazy dog.\n";
    return Text(text);
}

// Binary data that looks like something: a small header, then records.
std::vector<uint8_t> Binary(const std::string& tag, size_t length, uint32_t seed) {
    std::vector<uint8_t> bytes(length);
    uint32_t x = seed;
    for (size_t i = 0; i < length; ++i) {
        // A fixed linear congruential step from `seed` gives each file its own bytes, and the same
        // bytes on every run.
        x = x * 1103515245u + 12345u;
        // In each 64-byte block, the first 16 bytes are their own index (0 to 15), which looks
        // like a record header; the other 48 bytes take the high bits of the generator.
        bytes[i] = (i % 64 < 16) ? uint8_t(i % 64) : uint8_t(x >> 16);
    }
    // The tag overwrites the first bytes; "MZ" makes GAME.EXE begin with those two letters. A tag
    // longer than `length` is cut short.
    for (size_t i = 0; i < tag.size() && i < length; ++i) bytes[i] = uint8_t(tag[i]);
    return bytes;
}

// One file to write, with the attributes and stamp it is given when it is put on the image.
struct Item {
    std::string path;
    std::vector<uint8_t> bytes;
    FileAttribute attributes;
    Stamp stamp;
};

struct Demo {
    std::string size;   // for NewImage
    // Created as a file with the volume-label attribute, so the name after the drive, dot
    // included, is the label.
    std::string label;  // the path that makes the label
    std::vector<std::string> directories;
    std::vector<Item> files;
    // Each of these paths must also be in `files`, since it is deleted after it has been written.
    std::vector<std::string> deleted;         // files deleted at the end
    // Each folder here must already be empty when it is removed, so all of its files have to be in
    // `deleted`.
    std::vector<std::string> removedFolders;  // emptied, then removed
};

Demo DisketteDemo() {
    Demo d;
    d.size = "360K";
    d.label = "A:\\FLOPPY D.EMO";
    d.directories = {"A:\\LETTERS", "A:\\LETTERS\\OLD", "A:\\DATA", "A:\\DRAFTS"};
    d.files = {
        {"A:\\README.TXT",
         Text("Quenbrix demo diskette\n\n"
              "A 360K diskette with letters, data files, a hidden, a read-only and a\n"
              "system file, two deleted files (OLDNOTES.TXT and GAME.EXE) and a deleted\n"
              "sub-directory (DRAFTS) that can all be brought back with Undelete.\n"),
         kArchive, On(1987, 3, 14, 10, 30)},
        {"A:\\LETTERS\\MOM.TXT", Lines("Dear Mom", 12), kArchive, On(1987, 5, 2, 19, 5)},
        {"A:\\LETTERS\\BANK.TXT", Lines("To the bank", 30), kArchive, On(1987, 6, 11, 9, 12)},
        {"A:\\LETTERS\\OLD\\1985.TXT", Lines("Letters of 1985", 60), FileAttribute::None,
         On(1985, 12, 31, 23, 58)},
        {"A:\\DATA\\SALES.DAT", Binary("SALES", 6000, 1), kArchive, On(1987, 1, 20, 14, 0)},
        {"A:\\DATA\\CHART.PIC", Binary("PIC1", 12000, 2), kArchive, On(1986, 11, 3, 8, 45)},
        {"A:\\SECRET.TXT", Lines("Hidden file", 5), kHidden, On(1986, 2, 2, 2, 2)},
        {"A:\\READ.ME", Lines("Read-only file", 8), kReadOnly, On(1986, 4, 1, 12, 0)},
        {"A:\\DRIVER.SYS", Binary("DRV", 1500, 3), kSystem, On(1985, 8, 15, 12, 0)},
        {"A:\\LOADER.SYS", Binary("LDR", 2048, 4), kHidden | kSystem | kReadOnly,
         On(1985, 8, 15, 12, 0)},
        {"A:\\OLDNOTES.TXT", Lines("Old notes", 90), kArchive, On(1986, 9, 9, 9, 9)},
        {"A:\\GAME.EXE", Binary("MZ", 9000, 5), kArchive, On(1986, 10, 10, 10, 10)},
        {"A:\\DRAFTS\\DRAFT1.TXT", Lines("First draft", 25), kArchive, On(1987, 2, 1, 11, 0)},
        {"A:\\DRAFTS\\DRAFT2.TXT", Lines("Second draft", 40), kArchive, On(1987, 2, 8, 11, 0)},
    };
    // Both files in DRAFTS are deleted here, which leaves the folder empty for its removal below.
    d.deleted = {"A:\\OLDNOTES.TXT", "A:\\GAME.EXE", "A:\\DRAFTS\\DRAFT1.TXT",
                 "A:\\DRAFTS\\DRAFT2.TXT"};
    d.removedFolders = {"A:\\DRAFTS"};
    return d;
}

Demo HardDiskDemo() {
    Demo d;
    d.size = "20M";
    d.label = "C:\\HARD DIS.K";
    d.directories = {"C:\\WORK",     "C:\\WORK\\REPORTS",  "C:\\WORK\\REPORTS\\1987",
                     "C:\\PROGRAMS", "C:\\PROGRAMS\\GAME", "C:\\OLDPROJ"};
    d.files = {
        {"C:\\AUTOEXEC.BAT", Text("ECHO OFF\nPROMPT $P$G\nPATH C:\\PROGRAMS\n"), kArchive,
         On(1987, 3, 1, 8, 0)},
        {"C:\\CONFIG.SYS", Text("FILES=20\nBUFFERS=15\n"), kArchive, On(1987, 3, 1, 8, 0)},
        {"C:\\README.TXT",
         Text("Quenbrix demo hard disk\n\n"
              "A 20 MB disk with nested directories, a hidden, a read-only and a system\n"
              "file, deleted files (LETTER.TXT, WORK\\OLDPLAN.TXT) and a deleted\n"
              "sub-directory (OLDPROJ) that can be brought back with Undelete.\n"),
         kArchive, On(1987, 3, 14, 10, 30)},
        {"C:\\WORK\\BUDGET.WKS", Binary("WKS", 24000, 11), kArchive, On(1987, 4, 4, 16, 20)},
        {"C:\\WORK\\REPORTS\\SUMMARY.TXT", Lines("Summary", 80), kArchive, On(1987, 7, 1, 9, 0)},
        {"C:\\WORK\\REPORTS\\1987\\Q1.TXT", Lines("First quarter", 120), kArchive,
         On(1987, 4, 2, 9, 0)},
        {"C:\\WORK\\REPORTS\\1987\\Q2.TXT", Lines("Second quarter", 140), kArchive,
         On(1987, 7, 2, 9, 0)},
        {"C:\\PROGRAMS\\GAME\\GAME.EXE", Binary("MZ", 40000, 12), kArchive,
         On(1986, 12, 24, 20, 0)},
        {"C:\\PROGRAMS\\GAME\\SCORES.DAT", Binary("HI", 700, 13), kArchive, On(1987, 8, 8, 21, 30)},
        {"C:\\BIG.DAT", Binary("BIG", 150000, 14), kArchive, On(1987, 9, 1, 12, 0)},
        {"C:\\HIDDEN.DAT", Binary("HID", 3000, 15), kHidden, On(1986, 1, 1, 0, 0)},
        {"C:\\NOTES.TXT", Lines("Read-only notes", 20), kReadOnly, On(1986, 6, 6, 6, 6)},
        {"C:\\BOOT.SYS", Binary("SYS", 4096, 16), kHidden | kSystem | kReadOnly,
         On(1985, 8, 15, 12, 0)},
        {"C:\\LETTER.TXT", Lines("A letter never sent", 35), kArchive, On(1987, 2, 14, 18, 0)},
        {"C:\\WORK\\OLDPLAN.TXT", Lines("The old plan", 50), kArchive, On(1986, 5, 5, 15, 0)},
        {"C:\\OLDPROJ\\PLAN.TXT", Lines("Project plan", 45), kArchive, On(1986, 3, 3, 10, 0)},
        {"C:\\OLDPROJ\\DATA.BIN", Binary("PRJ", 5000, 17), kArchive, On(1986, 3, 4, 10, 0)},
    };
    // The two files in OLDPROJ are listed so that the folder is empty when it is removed.
    d.deleted = {"C:\\LETTER.TXT", "C:\\WORK\\OLDPLAN.TXT", "C:\\OLDPROJ\\PLAN.TXT",
                 "C:\\OLDPROJ\\DATA.BIN"};
    d.removedFolders = {"C:\\OLDPROJ"};
    return d;
}

// Starts a throwaway machine whose only image is `image` and writes the demo through that
// machine's DOS. The order is needed: the label first, then each directory before the files in it,
// then deletions and removals. On a DOS failure or any other exception it returns false with
// `error` set.
bool Fill(const std::string& image, const Demo& demo, std::string& error) {
    Config config;
    config.images = {image};
    try {
        Machine pc(config);
        dos::FileSystem& fs = pc.dos().fileSystem();
        // Directories and the label get a date of the time, like the files.
        fs.SetClock([] { return On(1987, 3, 1, 8, 0); });
        dos::ImageWork work(fs);
        // The label is only an entry on the disk, so its handle is closed at once.
        fs.Close(*fs.Create(demo.label, FileAttribute::VolumeLabel));
        for (const std::string& directory : demo.directories) fs.MakeDirectory(directory);
        for (const Item& item : demo.files)
            work.Put(item.path, item.bytes, item.stamp, item.attributes);
        // Deleted last, so that nothing written later covers their data.
        for (const std::string& path : demo.deleted) fs.Delete(path);
        for (const std::string& path : demo.removedFolders) fs.RemoveDirectory(path);
        // Runs while `pc` still exists; the machine is destroyed when the try block ends.
        pc.drives().Flush();
    } catch (const dos::DosFailure& failure) {
        // The DOS error code is given as a decimal number.
        error = image + ": DOS error " + std::to_string(uint16_t(failure.code));
        return false;
    } catch (const std::exception& e) {
        error = image + ": " + e.what();
        return false;
    }
    return true;
}

// XDG_DATA_HOME is used only when it is an absolute path. Otherwise HOME/.local/share is used, and
// the result is an empty string when HOME is unset or empty; the caller treats that as an error.
std::string DataDirectory() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg == '/') return std::string(xdg) + "/quenbrix";
    const char* home = std::getenv("HOME");
    if (!home || !*home) return "";
    return std::string(home) + "/.local/share/quenbrix";
}

}  // namespace

// Returns the paths of both images and makes any that are missing. An image that already exists is
// used as it is, without checks. On the first failure it returns an empty list and sets `error`.
std::vector<std::string> EnsureDemoDisks(std::string& error) {
    std::string directory = DataDirectory();
    if (directory.empty()) {
        error = "neither XDG_DATA_HOME nor HOME is set";
        return {};
    }
    std::error_code ec;
    std::filesystem::create_directories(directory, ec);
    if (ec) {
        error = directory + ": " + ec.message();
        return {};
    }
    struct Wanted {
        std::string path;
        Demo (*make)();
    };
    const Wanted wanted[] = {{directory + "/demo-a.img", DisketteDemo},
                             {directory + "/demo-c.img", HardDiskDemo}};
    std::vector<std::string> paths;
    for (const Wanted& w : wanted) {
        paths.push_back(w.path);
        // An error while checking for the file counts as the file being absent, so the image is
        // built again.
        if (std::filesystem::exists(w.path, ec)) continue;
        // Made under another name and moved into place when complete.
        std::string temporary = w.path + ".new" + std::to_string(::getpid());
        Demo demo = w.make();
        if (NewImage(temporary, demo.size, true, error) != 0 || !Fill(temporary, demo, error) ||
            ::rename(temporary.c_str(), w.path.c_str()) != 0) {
            // When the failed step left `error` empty, as a failed rename does, the text for errno
            // is used instead.
            if (error.empty()) error = w.path + ": " + std::strerror(errno);
            ::unlink(temporary.c_str());
            // Stops at the first failure; a diskette image that was already finished stays in
            // place.
            return {};
        }
    }
    return paths;
}

}  // namespace machine
