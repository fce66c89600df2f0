#include "machine/dos/ImageWork.h"

#include <algorithm>
#include <optional>

namespace machine::dos {

namespace {

struct Parsed {
    std::string drive;  // "A:"
    std::vector<std::string> parts;
};

Parsed Parse(const std::string& path) {
    SplitPath split;
    if (!Split(path, split) || split.drive < 0)
        throw ImageWork::Refused(path + ": name the drive, as in A:\\DIR\\NAME.EXT");
    Parsed p;
    p.drive = std::string(1, char('A' + split.drive)) + ":";
    for (const std::string& part : split.parts) {
        Name11 name;
        if (part == "." || part == ".." || !PackName(part, name) || HasWildcards(name) ||
            DeviceNamed(name) != Device::None)
            throw ImageWork::Refused(path + ": \"" + part + "\" is not a DOS file name");
        // DOS would cut a longer name to fit, and the file written or read
        // would be another one than the name says.
        size_t dot = part.find('.');
        size_t extension = dot == std::string::npos ? 0 : part.size() - dot - 1;
        if (std::min(dot, part.size()) > 8 || extension > 3)
            throw ImageWork::Refused(path + ": \"" + part +
                                     "\" is longer than a DOS name (8 characters, a dot and 3)");
    }
    p.parts = split.parts;
    if (p.parts.empty()) throw ImageWork::Refused(path + ": names no file or directory");
    return p;
}

std::string Join(const Parsed& p, size_t count) {
    std::string text = p.drive;
    for (size_t i = 0; i < count; ++i) text += "\\" + p.parts[i];
    return text;
}

// The attributes of a path, or nothing when there is nothing of that name.
std::optional<FileAttribute> AttributesOf(FileSystem& fs, const std::string& path) {
    try {
        return fs.GetAttributes(path);
    } catch (const DosFailure& failure) {
        if (failure.code == DosError::FileNotFound || failure.code == DosError::PathNotFound)
            return std::nullopt;
        throw;
    }
}

}  // namespace

void ImageWork::Undo(const std::vector<std::string>& made) {
    for (auto it = made.rbegin(); it != made.rend(); ++it) {
        try {
            fs_.RemoveDirectory(*it);
        } catch (const DosFailure&) {
        }
    }
}

std::vector<std::string> ImageWork::MakeDirectories(const std::string& path, bool includingLast) {
    Parsed p = Parse(path);
    size_t count = includingLast ? p.parts.size() : p.parts.size() - 1;
    std::vector<std::string> made;
    try {
        for (size_t i = 1; i <= count; ++i) {
            std::string prefix = Join(p, i);
            std::optional<FileAttribute> attributes = AttributesOf(fs_, prefix);
            if (attributes && Has(*attributes, FileAttribute::Directory)) {
                if (i == p.parts.size() && includingLast)
                    throw Refused(prefix + ": already exists");
                continue;
            }
            if (attributes) throw Refused(prefix + ": a file of that name is in the way");
            fs_.MakeDirectory(prefix);
            made.push_back(prefix);
        }
    } catch (...) {
        Undo(made);
        throw;
    }
    return made;
}

void ImageWork::RemoveLeftovers(const std::string& folder) {
    std::vector<std::string> names;
    FindState state;
    DirEntry found;
    try {
        fs_.FindFirst(folder + "\\" + kTemporaryPattern,
                      FileAttribute::Hidden | FileAttribute::System | FileAttribute::ReadOnly,
                      state, found);
        for (;;) {
            names.push_back(folder + "\\" + ShowName(platform::NameBytes(found)));
            fs_.FindNext(state, found);
        }
    } catch (const DosFailure& failure) {
        if (failure.code != DosError::FileNotFound && failure.code != DosError::PathNotFound &&
            failure.code != DosError::NoMoreFiles)
            throw;
    }
    for (const std::string& name : names) {
        if (DosError error = fs_.SetAttributes(name, FileAttribute{}); error != DosError::None)
            throw DosFailure{error};
        fs_.Delete(name);
        notices_.push_back(name + " was left by an interrupted --put: removed");
    }
}

void ImageWork::RemoveLeftoversFromDrive(int drive) {
    // A damaged disk may have a directory that holds itself: the walk goes
    // no deeper than a DOS path of 64 characters can (two per level) and
    // looks at no more directories than a FAT16 volume could hold.
    constexpr size_t kDeepest = 32;
    constexpr size_t kMostDirectories = 65536;
    Name11 pattern;
    PackName(kTemporaryPattern, pattern);
    std::vector<std::pair<std::string, size_t>> folders{
        {std::string(1, char('A' + drive)) + ":", 0}};
    for (size_t next = 0; next < folders.size() && next < kMostDirectories; ++next) {
        const auto [folder, depth] = folders[next];
        bool leftover = false;
        FindState state;
        DirEntry found;
        try {
            // One outer call for the whole listing: DOS mounts the drive
            // once for it instead of once for every entry.
            FileSystem::Call listing(fs_);
            fs_.FindFirst(folder + "\\*.*",
                          FileAttribute::Directory | FileAttribute::Hidden | FileAttribute::System |
                              FileAttribute::ReadOnly,
                          state, found);
            for (;;) {
                const uint8_t* name = platform::NameBytes(found);
                if (Has(found.attributes, FileAttribute::Directory)) {
                    if (name[0] != '.' && depth + 1 < kDeepest)
                        folders.push_back({folder + "\\" + ShowName(name), depth + 1});
                } else if (NameMatches(pattern, name)) {
                    leftover = true;
                }
                fs_.FindNext(state, found);
            }
        } catch (const DosFailure&) {
        }
        if (!leftover) continue;
        try {
            RemoveLeftovers(folder);
        } catch (const DosFailure&) {
        }
    }
}

void ImageWork::WriteWhole(const std::string& path, const std::vector<uint8_t>& bytes, Stamp stamp,
                           FileAttribute attributes, const std::string& full) {
    // One call: the data reaches the disk first, then the FAT, and the
    // entry last, so an interruption leaves no entry for a partial file.
    FileSystem::Call call(fs_);
    std::shared_ptr<OpenFile> file = fs_.Create(path, attributes);
    for (size_t at = 0; at < bytes.size();) {
        uint32_t chunk = uint32_t(std::min<size_t>(bytes.size() - at, 0x8000));
        if (fs_.Write(*file, bytes.data() + at, chunk) != chunk) throw Refused(full);
        at += chunk;
    }
    file->stamp = stamp;
    file->stampSet = true;
    fs_.Close(*file);
    call.Commit();
}

void ImageWork::Put(const std::string& path, const std::vector<uint8_t>& bytes, Stamp stamp,
                    FileAttribute attributes) {
    Parsed p = Parse(path);
    std::string target = Join(p, p.parts.size());
    std::string folder = Join(p, p.parts.size() - 1);
    const std::string full = p.drive + " is full: " + target + " does not fit";

    // Refused before anything is written when it cannot fit: the clusters
    // of the file (beside an old one it replaces, which goes only once the
    // new one is complete) and one for each directory still to be made.
    int drive = p.drive[0] - 'A';
    Bpb g = fs_.Layout(drive);
    uint64_t needed = (uint64_t(bytes.size()) + g.clusterBytes() - 1) / g.clusterBytes();
    for (size_t i = 1; i < p.parts.size(); ++i)
        if (!AttributesOf(fs_, Join(p, i))) ++needed;
    if (needed > fs_.FreeClusters(drive)) throw Refused(full);

    Name11 leaf, pattern;
    PackName(p.parts.back(), leaf);
    PackName(kTemporaryPattern, pattern);
    if (NameMatches(pattern, leaf.data()))
        throw Refused(target + ": names of the form " + kTemporaryPattern +
                      " are kept for --put's temporary files");

    std::vector<std::string> made = MakeDirectories(path, false);
    std::string temporary;  // while it may exist on the disk
    try {
        std::optional<FileAttribute> existing = AttributesOf(fs_, target);
        if (existing && Has(*existing, FileAttribute::Directory))
            throw Refused(target + ": is a directory");
        if (existing && Has(*existing, FileAttribute::ReadOnly))
            throw Refused(target + ": is read-only");

        // The file is written whole under a temporary name in the same
        // directory and takes its name only when complete.
        RemoveLeftovers(folder);
        for (int n = 0; n < 1000 && temporary.empty(); ++n) {
            char leaf[24];
            std::snprintf(leaf, sizeof leaf, "QBPUT%03d.$$$", n);
            if (!AttributesOf(fs_, folder + "\\" + leaf)) temporary = folder + "\\" + leaf;
        }
        if (temporary.empty()) throw Refused(target + ": no room for a temporary file");
        WriteWhole(temporary, bytes, stamp, attributes, full);
        if (existing) fs_.Replace(temporary, target);
        else fs_.Rename(temporary, target);
        temporary.clear();
    } catch (...) {
        if (!temporary.empty()) {
            try {
                fs_.Delete(temporary);
            } catch (const DosFailure&) {
            }
        }
        Undo(made);
        throw;
    }
}

std::vector<uint8_t> ImageWork::Get(const std::string& path, Stamp& stamp) {
    Parse(path);
    std::shared_ptr<OpenFile> file = fs_.Open(path, 0);
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> chunk(0x8000);
    for (;;) {
        uint32_t n = fs_.Read(*file, chunk.data(), uint32_t(chunk.size()));
        if (n == 0) break;
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + n);
    }
    stamp = file->stamp;
    fs_.Close(*file);
    return bytes;
}

}  // namespace machine::dos
