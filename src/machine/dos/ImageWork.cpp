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

void ImageWork::Put(const std::string& path, const std::vector<uint8_t>& bytes, Stamp stamp,
                    FileAttribute attributes) {
    Parsed p = Parse(path);
    std::string target = Join(p, p.parts.size());

    // Refused before anything is written when it cannot fit: the clusters
    // of the file and one for each directory still to be made.
    int drive = p.drive[0] - 'A';
    Geometry g = fs_.Layout(drive);
    uint64_t needed = (uint64_t(bytes.size()) + g.clusterBytes() - 1) / g.clusterBytes();
    for (size_t i = 1; i < p.parts.size(); ++i)
        if (!AttributesOf(fs_, Join(p, i))) ++needed;
    if (needed > fs_.FreeClusters(drive))
        throw Refused(p.drive + " is full: " + target + " does not fit");

    std::vector<std::string> made = MakeDirectories(path, false);
    std::string written;  // the file being written, while it is incomplete
    std::shared_ptr<OpenFile> file;
    try {
        std::optional<FileAttribute> existing = AttributesOf(fs_, target);
        if (existing && Has(*existing, FileAttribute::Directory))
            throw Refused(target + ": is a directory");
        if (existing && Has(*existing, FileAttribute::ReadOnly))
            throw Refused(target + ": is read-only");

        // An existing file is replaced by renaming a complete new one over it.
        std::string temporary;
        if (existing) {
            for (int n = 0; n < 1000 && temporary.empty(); ++n) {
                char leaf[24];
                std::snprintf(leaf, sizeof leaf, "QBPUT%03d.$$$", n);
                std::string candidate = Join(p, p.parts.size() - 1) + "\\" + leaf;
                if (!AttributesOf(fs_, candidate)) temporary = candidate;
            }
            if (temporary.empty()) throw Refused(target + ": no room for a temporary file");
        }
        written = temporary.empty() ? target : temporary;
        file = fs_.Create(written, attributes);
        for (size_t at = 0; at < bytes.size();) {
            uint32_t chunk = uint32_t(std::min<size_t>(bytes.size() - at, 0x8000));
            if (fs_.Write(*file, bytes.data() + at, chunk) != chunk)
                throw Refused(p.drive + " is full: " + target + " does not fit");
            at += chunk;
        }
        file->stamp = stamp;
        file->stampSet = true;
        fs_.Close(*file);
        file.reset();
        if (!temporary.empty()) {
            fs_.Delete(target);
            fs_.Rename(temporary, target);
        }
        written.clear();
    } catch (...) {
        if (file) {
            try {
                fs_.Close(*file);
            } catch (const DosFailure&) {
            }
        }
        if (!written.empty()) {
            try {
                fs_.Delete(written);
            } catch (const DosFailure&) {
            }
        }
        Undo(made);
        throw;
    }
}

std::vector<uint8_t> ImageWork::Get(const std::string& path, Stamp& stamp) {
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
