/*
 * Tells an image's kind from the device number of a block device, the bytes at its start, the VHD
 * test and the name's extension, in that order, and makes the words that name a format.
 * IdentifyImage tries the signature table before the VHD test, so a file with a container's mark
 * is never taken for a VHD. It falls back to a Raw ImageFormat with empty names. ContainerForName
 * and OtherVirtualDiskLine go by the path alone and read nothing.
 */
#include "machine/drives/ImageFormat.h"

#include <sys/sysmacros.h>
#include <sys/types.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "machine/drives/Vhd.h"

namespace machine {

namespace {

// One entry of the table below: `length` bytes of `bytes` expected at offset `at`, and the
// ImageFormat fields returned on a match.
struct Signature {
    size_t at;
    const char* bytes;
    size_t length;
    ImageKind kind;
    const char* name;
    const char* libdsk;
    bool writable;
};

// The first bytes of the containers. LibDsk writes back every diskette
// container here but ApriDisk (its writer crashes) and TeleDisk's
// "advanced" compression (read only).
constexpr Signature kSignatures[] = {
    {0, "IMD ", 4, ImageKind::DisketteContainer, "ImageDisk", "imd", true},
    {0, "TD\0", 3, ImageKind::DisketteContainer, "TeleDisk", "tele", true},
    {0, "td\0", 3, ImageKind::DisketteContainer, "TeleDisk (advanced compression)", "tele", false},
    {0, "CQ\x14", 3, ImageKind::DisketteContainer, "CopyQM", "copyqm", true},
    {0, "MV - CPC", 8, ImageKind::DisketteContainer, "CPCEMU DSK", "dsk", true},
    {0, "EXTENDED CPC DSK", 16, ImageKind::DisketteContainer, "extended CPCEMU DSK", "edsk", true},
    {0, "ACT Apricot disk image\x1a\x04", 24, ImageKind::DisketteContainer, "ApriDisk", "apridisk",
     false},
    {0, "LBS\x01", 4, ImageKind::DisketteContainer, "LibDsk block store", "ldbs", true},
    {0, "QFI\xfb", 4, ImageKind::OtherVirtualDisk, "QCOW2", "", false},
    {0, "KDMV", 4, ImageKind::OtherVirtualDisk, "VMDK", "", false},
    {0, "# Disk DescriptorFile", 21, ImageKind::OtherVirtualDisk, "VMDK", "", false},
    {0x40, "\x7f\x10\xda\xbe", 4, ImageKind::OtherVirtualDisk, "VDI", "", false},
    {0, "vhdxfile", 8, ImageKind::OtherVirtualDisk, "VHDX", "", false},
    {0, "QED\0", 4, ImageKind::OtherVirtualDisk, "QED", "", false},
};

// Each byte goes through uint8_t first, since std::tolower on a negative char value is undefined.
std::string Lower(std::string text) {
    for (char& c : text) c = char(std::tolower(uint8_t(c)));
    return text;
}

// The extension with its dot, in lower case, or empty when the last dot lies in a directory name:
// "/a.b/disk" gives "", "X.IMD" gives ".imd".
std::string Extension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    return Lower(path.substr(dot));
}

// A word of a command line as a shell reads it back.
std::string ShellWord(const std::string& word) {
    // An empty word is never plain, so it comes out as two quotes.
    bool plain = !word.empty();
    for (char c : word)
        if (!std::isalnum(uint8_t(c)) && std::strchr("_-./:=,+%@", c) == nullptr) plain = false;
    if (plain) return word;
    std::string quoted = "'";
    // A quote inside the word becomes quote, backslash, quote, quote: "it's" becomes 'it'\''s'.
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace

ImageFormat IdentifyImage(const Image& image) {
    // A diskette drive: LibDsk's floppy driver gives the BIOS its tracks.
    if (image.blockDevice() && major(dev_t(image.identity().first)) == 2)
        return {ImageKind::DisketteDrive, "diskette drive", "floppy", true};
    // 72 bytes reach the farthest mark, 4 bytes at 40h; bytes past a short file stay zero, and no
    // entry is compared beyond `length`.
    uint8_t head[0x48] = {};
    const size_t length = size_t(std::min<uint64_t>(image.size(), sizeof head));
    // A file that cannot be read is reported as Raw with no name.
    if (length > 0 && !image.Read(0, head, length)) return {};
    for (const Signature& s : kSignatures) {
        // The first matching entry wins, so the table's order decides between marks that overlap.
        if (s.at + s.length > length || std::memcmp(head + s.at, s.bytes, s.length) != 0) continue;
        return {s.kind, s.name, s.libdsk, s.writable};
    }
    // Only after the table comes the VHD test, which looks for a footer at the end or its copy at
    // the start.
    if (Vhd::Recognize(image)) return {ImageKind::Vhd, "VHD", "", true};
    // CFI files have no mark of their own: the name says it.
    if (Extension(image.path()) == ".cfi")
        return {ImageKind::DisketteContainer, "CFI", "cfi", true};
    return {};
}

std::string Named(const ImageFormat& format) {
    // An empty name takes "a ".
    const bool vowel = !format.name.empty() && std::strchr("AEIOUaeiou", format.name[0]);
    return (vowel ? "an " : "a ") + format.name;
}

// Reads no bytes: any extension other than these four gives a Raw format.
ImageFormat ContainerForName(const std::string& path) {
    const std::string extension = Extension(path);
    if (extension == ".imd") return {ImageKind::DisketteContainer, "ImageDisk", "imd", true};
    if (extension == ".td0") return {ImageKind::DisketteContainer, "TeleDisk", "tele", true};
    if (extension == ".cqm") return {ImageKind::DisketteContainer, "CopyQM", "copyqm", true};
    if (extension == ".vhd") return {ImageKind::Vhd, "VHD", "", true};
    return {};
}

std::string OtherVirtualDiskLine(const std::string& path, const ImageFormat& format) {
    std::string raw = path;
    const std::string extension = Extension(path);
    // The extension is swapped for ".img" unless it already is ".img", so the suggested output
    // never names the input: "x.qcow2" gives "x.img", "x.img" gives "x.img.img", "x" gives
    // "x.img".
    if (!extension.empty() && extension != ".img") raw.resize(path.size() - extension.size());
    raw += ".img";
    return path + ": " + Named(format) +
           " virtual disk, which Quenbrix does not open; make it a raw image with: qemu-img "
           "convert -O raw " +
           ShellWord(path) + " " + ShellWord(raw);
}

}  // namespace machine
