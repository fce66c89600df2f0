#pragma once
// The DOS file system over the logical drives: paths, directories, files,
// find-first/next, the current directory of each drive. Every public
// operation is one DOS call: it mounts what it needs afresh (so a disk
// changed behind DOS's back, by INT 26h or a diskette swap, is seen at once),
// and writes everything back before it returns. Errors end the operation
// with a DosFailure carrying the DOS error code.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "machine/dos/DosNames.h"
#include "machine/dos/Fat.h"

namespace machine::dos {

// A directory entry's date and time words.
struct Stamp {
    uint16_t date = 0;
    uint16_t time = 0;
};

using platform::DirEntry;
using platform::DosError;
using platform::FileAttribute;

// What DOS keeps for an open file (its system file table entry).
struct OpenFile {
    Device device = Device::None;
    int drive = 0;
    uint32_t generation = 0;   // the drive's media generation when last used
    uint64_t medium = 0;       // what identifies the medium it was opened on
    uint32_t entrySector = 0;  // where its directory entry lies
    uint16_t entryOffset = 0;
    Name11 name{};
    FileAttribute attributes = FileAttribute::None;
    uint32_t firstCluster = 0;
    uint32_t size = 0;
    uint32_t position = 0;
    uint8_t access = 0;  // 0 read, 1 write, 2 both
    Stamp stamp;
    bool written = false;
    bool stampSet = false;  // 57h/01h: written to the entry at close
};

// A search in progress (kept by the caller in the transfer area).
struct FindState {
    int drive = 0;
    Name11 pattern{};
    FileAttribute attributes = FileAttribute::None;
    uint32_t directory = 0;  // first cluster; 0 = root (also on FAT32)
    uint16_t nextIndex = 0;
};

class FileSystem {
public:
    using DriveCount = std::function<int()>;
    using DriveAt = std::function<LogicalDrive*(int)>;
    FileSystem(DriveCount count, DriveAt drive, CriticalHandler handler);
    ~FileSystem();

    // The clock that stamps new and changed entries (default: host local time).
    void SetClock(std::function<Stamp()> clock) { clock_ = std::move(clock); }
    Stamp Now() const;
    // The DOS version (major in the low byte): DOS 3 finds only the volume
    // label when asked for attribute 08h, DOS 2 finds files as well.
    void SetVersion(uint16_t version) { version_ = version; }
    // The machine's count of sector writes to all its drives (INT 13h,
    // INT 25h/26h, DOS). With it DOS keeps the sectors of the system area,
    // FAT and directories from one call to the next for as long as only its
    // own calls write; without it every call reads them again.
    void SetWriteCount(std::function<uint64_t()> writes) { writes_ = std::move(writes); }

    // Brackets one DOS call: everything the call changed is written back
    // when the outermost call commits; a call that fails or is abandoned
    // writes nothing.
    class Call {
    public:
        explicit Call(FileSystem& fs);
        ~Call();
        void Commit();
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

    private:
        FileSystem& fs_;
        bool done_ = false;
    };

    int driveCount() const;
    // A drive DOS works on: it exists and holds no foreign volume.
    bool DriveExists(int drive) const;
    int defaultDrive() const { return defaultDrive_; }
    void SetDefaultDrive(int drive) { defaultDrive_ = drive; }
    // Forgets everything known of every drive (current directories, where
    // the next cluster is looked for, sectors kept from call to call), as if
    // no drive had been used yet. For tests and fuzzers that run many disks
    // on one machine; never between the calls of a program.
    void ForgetDrives();

    // The layout of the medium in a drive (15 when there is no such drive).
    Bpb Layout(int drive);
    // What DOS knows of a drive besides its layout: the free clusters as
    // the FAT32 information sector has them (FFFFFFFFh when unknown: FAT12
    // and FAT16 keep no count), and where the next free cluster is looked
    // for.
    struct Facts {
        Bpb layout;
        uint32_t freeClusters = platform::kFsInfoUnknown;
        uint32_t nextFree = 2;
    };
    Facts DriveFacts(int drive);
    // The free clusters: on FAT32 the information sector's count when it is
    // plausible, else counted from the FAT (and then written to the
    // information sector, when the drive may be written).
    uint32_t FreeClusters(int drive);

    void MakeDirectory(std::string_view path);
    void RemoveDirectory(std::string_view path);
    void ChangeDirectory(std::string_view path);
    std::string CurrentDirectory(int drive);

    std::shared_ptr<OpenFile> Create(std::string_view path, FileAttribute attributes);
    std::shared_ptr<OpenFile> Open(std::string_view path, uint8_t access);
    uint32_t Read(OpenFile& file, uint8_t* out, uint32_t count);
    uint32_t Write(OpenFile& file, const uint8_t* data, uint32_t count);
    void Close(OpenFile& file);
    void Delete(std::string_view path);
    void Rename(std::string_view from, std::string_view to);
    // Gives the file `target` the contents, date and attributes of the file
    // `source` in the same directory, and removes the name `source`. Done as
    // three calls that each leave a sound disk: `source`'s entry goes (its
    // chain is then lost clusters), `target`'s entry takes over that chain,
    // and `target`'s old chain is freed. Interrupted anywhere, the disk has
    // the old or the new file under the name `target`, at worst with lost
    // clusters.
    void Replace(std::string_view source, std::string_view target);
    FileAttribute GetAttributes(std::string_view path);
    // FileNotFound, not a failure, when there is no such file: programs set
    // the attributes of a name before they create it, to replace a
    // read-only file, and most of the time it is not there yet.
    [[nodiscard]] DosError SetAttributes(std::string_view path, FileAttribute attributes);
    // Fills the entry found; error 2, 3 or 18 when there is none.
    void FindFirst(std::string_view pattern, FileAttribute attributes, FindState& state,
                   DirEntry& found);
    void FindNext(FindState& state, DirEntry& found);

private:
    struct DriveState {
        bool seen = false;
        uint32_t generation = 0;
        std::vector<std::string> cwd;
        uint32_t hint = 2;
        KeptSectors kept;
    };
    struct Mount;
    struct Slot {
        uint32_t sector = 0;
        uint16_t offset = 0;
        uint32_t index = 0;
    };
    struct Resolved {
        int drive = 0;
        std::vector<std::string> dirs;  // canonical, without the last component
        uint32_t parent = 0;            // the directory holding the last component
        bool hasName = false;           // false: the path is the root itself
        bool validName = false;
        Name11 name{};
        std::string nameText;
    };

    void Leave(bool commit);
    Mount& Mounted(int drive);
    DriveState& State(int drive);
    Resolved Resolve(std::string_view path);
    // Resolves a path that must end in one plain name: fails with `root`
    // when it names the root itself, with `badName` when its last component
    // is not a valid name or holds wildcards.
    Resolved ResolveName(std::string_view path, DosError root, DosError badName);
    uint32_t WalkDirectories(Mount& m, const std::vector<std::string>& dirs);

    template <class Visit>
    void ForEachSlot(Mount& m, uint32_t directory, uint32_t from, Visit visit);
    DirEntry& EntryAt(Mount& m, const Slot& slot);
    bool Find(Mount& m, uint32_t directory, const Name11& name, Slot& slot);
    // The slot of the entry a resolved path names; fails with `missing`
    // when there is none.
    Slot FindExisting(Mount& m, const Resolved& r, DosError missing);
    Slot FreeSlot(Mount& m, uint32_t directory);
    void Touch(Mount& m, const Slot& slot);

    std::shared_ptr<OpenFile> DeviceFile(std::string_view path, uint8_t access);
    std::shared_ptr<OpenFile> FileFor(Mount& m, int drive, const Slot& slot, uint8_t access);
    uint32_t EnsureClusters(Mount& m, OpenFile& file, uint32_t needed);
    void WriteBytes(Mount& m, OpenFile& file, uint32_t at, const uint8_t* data, uint32_t count);
    void SetLength(Mount& m, OpenFile& file, uint32_t length);
    void UpdateEntry(Mount& m, OpenFile& file, bool stamp);
    Mount& MountFor(OpenFile& file);
    uint64_t Identity(Mount& m);
    // After a call: brings the kept sectors of every drive in step with the
    // write count, or drops them where the call's writes may have changed
    // them (`before`: the count when the call began writing).
    using Mounts = std::map<int, std::unique_ptr<Mount>>;
    void KeepAfterCall(const Mounts& mounts, uint64_t before);
    bool Search(Mount& m, FindState& state, DirEntry& found);
    // FAT32: brings the information sector in step with what the call did
    // to the FAT (free count and next-free hint); written after the FAT.
    void UpdateInfoSector(Mount& m);

    DriveCount count_;
    DriveAt driveAt_;
    CriticalHandler handler_;
    std::vector<uint8_t> runBuffer_;  // shared by the sector caches of every call
    CallMemory callMemory_;           // what earlier calls gave back
    std::function<Stamp()> clock_;
    std::function<uint64_t()> writes_;
    uint16_t version_ = 0x1E03;
    int defaultDrive_ = 0;
    std::vector<DriveState> states_;
    Mounts mounts_;
    int depth_ = 0;
};

}  // namespace machine::dos
