// --put, --get and --mkdir: file work on the attached drives without a
// screen, done by the same DOS the program uses.
#include "machine/ImageCommands.h"

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "machine/HostFiles.h"
#include "machine/Machine.h"
#include "machine/dos/DosKernel.h"
#include "machine/dos/ImageWork.h"
#include "machine/drives/Drives.h"

namespace machine {

namespace {

using dos::DosFailure;

// Gives the words that follow "X: " in a message about a critical error; any device error not
// listed here is reported as a general failure.
std::string DeviceErrorText(DeviceError e) {
    switch (e) {
        case DeviceError::WriteProtected: return "is write-protected";
        case DeviceError::NotReady: return "is not ready (no diskette?)";
        case DeviceError::Crc: return "has a bad sector (CRC error)";
        case DeviceError::SectorNotFound: return "has a sector that cannot be found";
        case DeviceError::UnknownMedia: return "holds no disk DOS can read (unknown media)";
        case DeviceError::Seek: return "cannot seek";
        case DeviceError::WriteFault: return "cannot be written (write fault)";
        case DeviceError::ReadFault: return "cannot be read (read fault)";
        default: return "failed (general failure)";
    }
}

bool ReadHost(const std::string& path, std::vector<uint8_t>& bytes, struct stat& st,
              std::string& error) {
    // The host file is checked before it is opened, so a directory, device or pipe is refused by
    // name rather than read.
    if (::stat(path.c_str(), &st) != 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = path + ": not a regular file";
        return false;
    }
    // A DOS file's size is 32 bits, so anything of 4 GiB or more cannot be stored.
    if (st.st_size > 0xFFFFFFFFll) {
        error = path + ": too large for a DOS file";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    bytes.resize(size_t(st.st_size));
    // The whole file is read at the size stat gave; if the file shrank in between, the read comes
    // up short and the file is reported as unreadable.
    if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()))) {
        error = path + ": cannot be read";
        return false;
    }
    return true;
}

// Packs local time into DOS words: date holds years since 1980 in bits 9–15, the month in bits 5–8
// and the day in bits 0–4; time holds hour<<11 | minute<<5 | seconds/2. For example, 14:30:41
// gives 14<<11 | 30<<5 | 20 = 29652.
dos::Stamp StampOf(time_t when) {
    std::tm t{};
    localtime_r(&when, &t);
    int year = t.tm_year + 1900;
    // DOS cannot store a year before 1980, so such a time becomes month 1, day 1 of 1980 at
    // midnight.
    if (year < 1980) return dos::Stamp{uint16_t(1 << 5 | 1), 0};
    // The year field is 7 bits (0–127 past 1980), so later years are clamped to 2107.
    if (year > 2107) year = 2107;
    return dos::Stamp{uint16_t((year - 1980) << 9 | (t.tm_mon + 1) << 5 | t.tm_mday),
                      uint16_t(t.tm_hour << 11 | t.tm_min << 5 | std::min(t.tm_sec, 59) / 2)};
}

// Unpacks a DOS stamp into host time. The seconds come back even, because DOS keeps only
// two-second steps.
time_t TimeOf(dos::Stamp s) {
    std::tm t{};
    t.tm_year = (s.date >> 9) + 80;
    // A damaged entry may hold month or day 0; it is raised to 1 so that mktime is not given month
    // −1 or day 0.
    t.tm_mon = std::max(1, (s.date >> 5) & 15) - 1;
    t.tm_mday = std::max(1, s.date & 31);
    t.tm_hour = s.time >> 11;
    t.tm_min = (s.time >> 5) & 63;
    t.tm_sec = (s.time & 31) * 2;
    // Leaves it to mktime to decide whether daylight saving applies, as StampOf took local time.
    t.tm_isdst = -1;
    return std::mktime(&t);
}

// One machine for one command, with DOS answering device errors itself.
struct Session {
    std::unique_ptr<Machine> pc;
    // When this is null, notices are dropped.
    std::vector<std::string>* notices = nullptr;

    void Notice(const std::vector<std::string>& lines) {
        if (notices) notices->insert(notices->end(), lines.begin(), lines.end());
    }

    // Fills `error` and returns the exit status (2 for a damaged image, 1
    // otherwise) when the machine or the drive is not there; 0 when it is.
    int Start(const Config& config, const std::string& dosPath, std::string& error) {
        // The drive letter is checked before a machine is built; for example, "c:\X" gives drive
        // 2.
        if (dosPath.size() < 2 || dosPath[1] != ':' || !std::isalpha(uint8_t(dosPath[0]))) {
            error = dosPath + ": name the drive, as in A:\\DIR\\NAME.EXT";
            return 1;
        }
        int drive = std::toupper(uint8_t(dosPath[0])) - 'A';
        try {
            pc = std::make_unique<Machine>(config);
        } catch (const DamagedImage& e) {
            error = e.what();
            return 2;
        } catch (const std::exception& e) {
            error = e.what();
            return 1;
        }
        Notice(pc->drives().notices());
        // Put's leftover temporaries are cleared only when the images may be written.
        if (!config.allReadOnly) Notice(RemovePutLeftovers(*pc));
        // DriveExists is false both for a missing drive and for one holding a foreign volume; the
        // attached drive tells the two apart for the message.
        if (!pc->dos().fileSystem().DriveExists(drive)) {
            const LogicalDrive* attached = pc->drives().Logical(drive);
            error = std::string(1, char('A' + drive)) + ": ";
            if (attached && attached->foreign() != platform::ForeignVolume::None)
                error += "holds " + DescribeForeign(attached->foreign(), attached->foreignName()) +
                         ", which Quenbrix does not read";
            else error += "there is no such drive";
            return 1;
        }
        // The diskette in a one-drive machine belongs to the drive named.
        if (drive < 2) pc->WriteByte(platform::BiosData::kSingleDriveByte.Linear(), uint8_t(drive));
        // The prompt handler ignores its letter and does nothing, so a command with no screen
        // never stops at the prompt.
        pc->drives().SetSingleDrivePrompt([](char) {});
        return 0;
    }

    // The message for a DOS error code met on `what`.
    std::string Explain(const std::string& what, platform::DosError code) {
        using platform::DosError;
        // A call that failed on a critical error is explained by the recorded drive and device
        // error rather than by the path.
        if (code == DosError::FailedOnCriticalError && pc->dos().lastCriticalError()) {
            dos::CriticalError e = *pc->dos().lastCriticalError();
            return std::string(1, char('A' + e.drive)) + ": " + DeviceErrorText(e.error);
        }
        switch (code) {
            case DosError::FileNotFound: return what + ": file not found";
            case DosError::PathNotFound: return what + ": path not found";
            case DosError::TooManyOpenFiles: return what + ": too many open files";
            case DosError::AccessDenied:
                return what +
                       ": access denied (read-only, a directory, or the disk or directory is full)";
            case DosError::InvalidDrive: return what + ": no such drive";
            // Any other code is shown as its number.
            default: return what + ": DOS error " + std::to_string(uint16_t(code));
        }
    }

    // Does one piece of whole-file work on `dosPath`; a refusal or a DOS
    // error fills `error` and returns false.
    template <class Work>
    bool Run(const std::string& dosPath, std::string& error, Work work) {
        // A fresh ImageWork for each run; its notices are passed on whether the work succeeds, is
        // refused or fails in DOS. Any other exception leaves Run uncaught.
        dos::ImageWork image(pc->dos().fileSystem());
        try {
            work(image);
        } catch (const dos::ImageWork::Refused& refused) {
            error = refused.what();
            Notice(image.notices());
            return false;
        } catch (const DosFailure& failure) {
            error = Explain(dosPath, failure.code);
            Notice(image.notices());
            return false;
        }
        Notice(image.notices());
        return true;
    }

    // Writes what the drives hold back; false with the first failure.
    bool Finish(std::string& error) {
        // Flush returns one message for each drive that failed; only the first is reported.
        std::vector<std::string> failed = pc->drives().Flush();
        if (failed.empty()) return true;
        error = failed.front();
        return false;
    }
};

// Writes what --get took out of an image to the host: standard output,
// /dev/null or a terminal as it is; a file through a temporary beside it
// that is renamed over it when complete (through a symbolic link, the file
// it points to).
bool WriteHostFile(const std::string& hostFile, const std::vector<uint8_t>& bytes, dos::Stamp stamp,
                   std::string& error) {
    // Takes the error code as an argument, because a later close or unlink may change errno before
    // the message is made.
    auto fail = [&](int code) {
        error = hostFile + ": " + std::strerror(code);
        return false;
    };
    if (hostFile == "-") {
        if (!WriteAllTo(STDOUT_FILENO, bytes.data(), bytes.size())) return fail(errno);
        return true;
    }
    struct stat st {};
    bool exists = ::stat(hostFile.c_str(), &st) == 0;
    // A device, FIFO or terminal cannot be replaced by rename, so it is written in place.
    if (exists && !S_ISREG(st.st_mode)) {
        int fd = OpenOutput(hostFile, false);
        if (fd < 0) return fail(errno);
        bool ok = WriteAllTo(fd, bytes.data(), bytes.size());
        // The write's errno is saved before close; a failing close is reported only when the
        // writes themselves succeeded.
        int saved = errno;
        if (::close(fd) != 0 && ok) return fail(errno);
        return ok || fail(saved);
    }
    std::string place = hostFile;
    if (exists) {
        std::error_code ec;
        // Resolving links makes the rename replace the file a link points to, leaving the link
        // itself in place.
        std::string resolved = std::filesystem::canonical(hostFile, ec).string();
        if (!ec) place = resolved;
    }
    // The temporary lies in the same directory as the target, so the rename stays within one file
    // system.
    std::string temp = place + ".XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) return fail(errno);
    // umask can only be read by setting it, so it is put back at once. mkstemp creates the file
    // 0600, and fchmod gives it the mode an ordinary create would.
    mode_t mask = ::umask(0);
    ::umask(mask);
    bool ok = ::fchmod(fd, 0666 & ~mask) == 0 && WriteAllTo(fd, bytes.data(), bytes.size());
    int saved = errno;
    // A failing close counts as a failed write, since data may not have reached the file.
    ok = ::close(fd) == 0 && ok;
    if (ok) {
        timeval times[2];
        // Both the access and modification times become the DOS stamp; a failing utimes does not
        // stop the command.
        times[0].tv_sec = times[1].tv_sec = TimeOf(stamp);
        times[0].tv_usec = times[1].tv_usec = 0;
        ::utimes(name.data(), times);
        ok = ::rename(name.data(), place.c_str()) == 0;
        saved = errno;
    }
    // On any failure the temporary is removed, and an existing target is left untouched.
    if (!ok) {
        ::unlink(name.data());
        return fail(saved);
    }
    return true;
}

}  // namespace

std::vector<std::string> RemovePutLeftovers(Machine& pc) {
    dos::ImageWork work(pc.dos().fileSystem());
    for (int drive = 0; drive < pc.drives().logicalCount(); ++drive) {
        const LogicalDrive* d = pc.drives().Logical(drive);
        // With one diskette unit, B: is passed over, so the walk covers that unit once, as A:.
        if (drive == 1 && pc.drives().disketteUnits() == 1) continue;
        // Only drives that are present, writable and readable by DOS are searched.
        if (!d || !d->present() || !d->writable() || !pc.dos().fileSystem().DriveExists(drive))
            continue;
        work.RemoveLeftoversFromDrive(drive);
    }
    // A drive that could not be read was passed over: DOS's default answer
    // to the error leaves nothing for a later message to explain.
    pc.dos().ForgetCriticalError();
    return work.notices();
}

int PutFile(const Config& config, const std::string& hostFile, const std::string& dosPath,
            std::string& error, std::vector<std::string>* notices) {
    std::vector<uint8_t> bytes;
    struct stat st {};
    // The host file is read before a machine is built, so a host error attaches no image.
    if (!ReadHost(hostFile, bytes, st, error)) return 1;
    Session s;
    s.notices = notices;
    // Start's nonzero status (2 for a damaged image, else 1) becomes the command's.
    if (int code = s.Start(config, dosPath, error)) return code;
    if (!s.Run(dosPath, error, [&](dos::ImageWork& work) {
            // The file gets the host modification time and only the archive attribute.
            work.Put(dosPath, bytes, StampOf(st.st_mtime), platform::FileAttribute::Archive);
        }))
        return 1;
    return s.Finish(error) ? 0 : 1;
}

int GetFile(const Config& config, const std::string& dosPath, const std::string& hostFile,
            std::string& error, std::vector<std::string>* notices) {
    // The output is checked before any image is attached; a message ends the command with status
    // 1.
    error = CheckOutput("--get", hostFile, ImageIdentities(config), true);
    if (!error.empty()) return 1;
    // Only read: the images are attached read-only (and locked shared, so
    // another program reading them is no obstacle).
    Config reading = config;
    reading.allReadOnly = true;
    Session s;
    s.notices = notices;
    if (int code = s.Start(reading, dosPath, error)) return code;
    std::vector<uint8_t> bytes;
    dos::Stamp stamp;
    if (!s.Run(dosPath, error, [&](dos::ImageWork& work) { bytes = work.Get(dosPath, stamp); }))
        return 1;
    // Nothing was written to the images, so no Finish is needed.
    return WriteHostFile(hostFile, bytes, stamp, error) ? 0 : 1;
}

int MakeDirectory(const Config& config, const std::string& dosPath, std::string& error,
                  std::vector<std::string>* notices) {
    Session s;
    s.notices = notices;
    if (int code = s.Start(config, dosPath, error)) return code;
    // With includingLast, a last component that already exists is refused.
    if (!s.Run(dosPath, error, [&](dos::ImageWork& work) { work.MakeDirectories(dosPath, true); }))
        return 1;
    return s.Finish(error) ? 0 : 1;
}

}  // namespace machine
