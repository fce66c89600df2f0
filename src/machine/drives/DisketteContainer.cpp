/*
 * Runs the helper program quenbrix-dsk, which does the LibDsk work, and talks to it over a Unix
 * socket pair: requests go in as byte records, and answers come back as a status byte, track
 * records or a length-prefixed explanation. ReadContainer takes a whole container as tracks.
 * WriteContainer sends changes and has the helper write a new container into a temporary file
 * beside the image, which then replaces the old one by rename. CreateContainer builds a container
 * from tracks, and DriveSession keeps one helper running for sector-by-sector work on a host
 * drive. Each exchange has a deadline, renewed per session request, after which the helper counts
 * as hung and is killed.
 */
#include "machine/drives/DisketteContainer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>

#include "machine/drives/ContainerStream.h"

// posix_spawn is handed this program's environment for the helper.
extern char** environ;

namespace machine {

namespace {

namespace c = container;

// LibDsk reads a 1.44M container in a few milliseconds; one that takes this
// long is one it loops on.
constexpr int kHelperSeconds = 60;

#if QUENBRIX_LIBDSK
// Looks first for quenbrix-dsk beside the running executable, then for QUENBRIX_LIBEXEC_HELPER
// relative to that folder, and returns the first one that is executable. It returns "" when the
// executable's path cannot be read or neither candidate runs; readlink does not terminate the
// path, hence the room left for the '\0'.
std::string HelperPath() {
    char exe[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return "";
    exe[n] = '\0';
    const std::filesystem::path dir = std::filesystem::path(exe).parent_path();
    for (const std::filesystem::path& candidate :
         {dir / "quenbrix-dsk", dir / QUENBRIX_LIBEXEC_HELPER}) {
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.lexically_normal().string();
    }
    return "";
}
#endif

// One run of the helper, spoken to over a socket (a helper that ends early
// makes a write fail, not stop this program).
class Helper {
public:
    // A helper still running (Finish never reached it, or it timed out) is killed and reaped, so
    // no child is left behind.
    ~Helper() {
        if (socket_ >= 0) ::close(socket_);
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    // Runs `quenbrix-dsk request type` with `source` and `target` as its
    // descriptors 3 and 4 (-1: none).
    bool Start(const char* request, const std::string& type, int source, int target,
               std::string& error) {
#if QUENBRIX_LIBDSK
        const std::string path = HelperPath();
        // Explains which of the two cases applies: a build without LibDsk, or a helper not
        // installed.
        if (path.empty()) {
            error = ContainerHelperMissing();
            return false;
        }
        int pair[2];
        // Both ends are close-on-exec so they leak into no other child; the copies dup2 makes for
        // the helper do not carry the flag.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
            error = std::string("cannot talk to quenbrix-dsk: ") + std::strerror(errno);
            return false;
        }
        socket_ = pair[0];
        // Descriptors above the ones the helper gets, so that one dup2 does
        // not overwrite the other's source.
        const int high[2] = {source >= 0 ? ::fcntl(source, F_DUPFD_CLOEXEC, 10) : -1,
                             target >= 0 ? ::fcntl(target, F_DUPFD_CLOEXEC, 10) : -1};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The helper reads requests on its standard input and answers on its standard output, both
        // the one socket; its error output is discarded.
        posix_spawn_file_actions_adddup2(&actions, pair[1], 0);
        posix_spawn_file_actions_adddup2(&actions, pair[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (high[0] >= 0) posix_spawn_file_actions_adddup2(&actions, high[0], c::kSourceDescriptor);
        if (high[1] >= 0) posix_spawn_file_actions_adddup2(&actions, high[1], c::kTargetDescriptor);
        // argv needs writable strings, so the words are copied.
        std::string requestWord = request, typeWord = type;
        char* argv[] = {const_cast<char*>(path.c_str()), requestWord.data(), typeWord.data(),
                        nullptr};
        const int spawned = ::posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pair[1]);
        // The child has its own copies by now, so these duplicates only need closing.
        for (int fd : high)
            if (fd >= 0) ::close(fd);
        // posix_spawn returns an error number rather than setting errno; pid_ is reset so the
        // destructor does not signal a process that never started.
        if (spawned != 0) {
            pid_ = -1;
            error = path + ": " + std::strerror(spawned);
            return false;
        }
        // The deadline counts from the spawn and covers the whole exchange unless Renew moves it.
        deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(kHelperSeconds);
        return true;
#else
        (void)request, (void)type, (void)source, (void)target;
        // Without LibDsk every Start fails, with the reason ContainerHelperMissing gives.
        error = ContainerHelperMissing();
        return false;
#endif
    }

    // A session's requests each get the time a whole read would.
    void Renew() {
        deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(kHelperSeconds);
    }

    // send may take only part of the bytes, so it loops, waiting on the deadline before each
    // piece. MSG_NOSIGNAL turns a helper that has closed its end into a failed send instead of
    // SIGPIPE.
    bool Send(const void* bytes, size_t length) {
        auto* p = static_cast<const uint8_t*>(bytes);
        while (length > 0) {
            if (!Ready(POLLOUT)) return false;
            const ssize_t n = ::send(socket_, p, length, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            p += n;
            length -= size_t(n);
        }
        return true;
    }
    bool Send(std::initializer_list<uint8_t> bytes) { return Send(bytes.begin(), bytes.size()); }
    // Closes only the sending half, so the helper sees the end of its input while its answer can
    // still be read.
    void EndOfRequest() { ::shutdown(socket_, SHUT_WR); }

    // Exactly `length` bytes of the answer; false at its end, on a timeout
    // or a failure.
    bool Receive(void* bytes, size_t length) {
        // Reads into buffer_ up to 64 KiB at a time (have_ bytes held, used_ of them consumed) and
        // serves requests from there before receiving more. A recv of 0 means the helper closed
        // its end.
        auto* p = static_cast<uint8_t*>(bytes);
        while (length > 0) {
            if (have_ == used_) {
                if (!Ready(POLLIN)) return false;
                const ssize_t n = ::recv(socket_, buffer_, sizeof buffer_, 0);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) return false;
                have_ = size_t(n);
                used_ = 0;
            }
            const size_t take = std::min(length, have_ - used_);
            std::memcpy(p, buffer_ + used_, take);
            used_ += take;
            p += take;
            length -= take;
        }
        return true;
    }
    // -1 keeps a failure apart from any byte value.
    int Byte() {
        uint8_t b = 0;
        return Receive(&b, 1) ? b : -1;
    }

    // How the helper ended: "" when it exited by itself with status 0.
    std::string Finish() {
        ::close(socket_);
        socket_ = -1;
        // After a timeout it does not wait: pid_ stays set, so the destructor kills and reaps the
        // helper.
        if (timedOut_)
            return "LibDsk did not finish within " + std::to_string(kHelperSeconds) + " seconds";
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        // A helper killed by a signal or exiting with nonzero status gets a line saying so.
        if (WIFSIGNALED(status))
            return "LibDsk stopped (signal " + std::to_string(WTERMSIG(status)) + ")";
        if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
            return "quenbrix-dsk ended with status " + std::to_string(WEXITSTATUS(status));
        return "";
    }

    // The helper's own one-line explanation after an X.
    std::string Explanation() {
        // The length is two bytes, low byte first: 0x05 0x01 gives 261 bytes of text.
        uint8_t length[2];
        if (!Receive(length, 2)) return "";
        std::string text(size_t(length[0] | length[1] << 8), '\0');
        if (!Receive(text.data(), text.size())) return "";
        return text;
    }

private:
    // Waits for the socket within what is left of the deadline. Running out sets timedOut_ so
    // Finish names the timeout. A hang-up or error also returns true, and the send or recv that
    // follows reports the failure.
    bool Ready(short events) {
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline_ - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                timedOut_ = true;
                return false;
            }
            pollfd p{socket_, events, 0};
            const int n = ::poll(&p, 1, int(left.count()));
            if (n < 0 && errno == EINTR) continue;
            if (n == 0) {
                timedOut_ = true;
                return false;
            }
            return n > 0;
        }
    }

    pid_t pid_ = -1;
    int socket_ = -1;
    bool timedOut_ = false;
    std::chrono::steady_clock::time_point deadline_;
    uint8_t buffer_[1 << 16];
    size_t have_ = 0, used_ = 0;
};

// One track of the answer, after its T; false at the end of the answer, or
// with `why` for a track the helper cannot have read.
bool ReceiveTrack(Helper& helper, ContainerTrack& track, std::string& why) {
    // A track header is cylinder, head, rate, mode and a two-byte sector count. Each sector
    // follows as cylinder, head, sector, size code and status, then its bytes unless its status is
    // kMissing.
    uint8_t head[6];
    if (!helper.Receive(head, sizeof head)) return false;
    track.cylinder = head[0];
    track.head = head[1];
    track.rate = head[2];
    track.mode = head[3];
    if (track.cylinder >= c::kPositions || track.head > 1) {
        why = "quenbrix-dsk sent a track no drive reaches";
        return false;
    }
    const size_t count = size_t(head[4] | head[5] << 8);
    for (size_t i = 0; i < count; ++i) {
        uint8_t id[5];
        if (!helper.Receive(id, sizeof id)) return false;
        ContainerSector s{id[0], id[1], id[2], id[3], id[4]};
        // Above size code 6 a sector would exceed 8192 bytes; statuses past kMissing are not
        // known.
        if (s.sizeCode > 6 || s.status > c::kMissing) {
            why = "quenbrix-dsk sent a sector it cannot have read";
            return false;
        }
        const size_t at = track.data.size();
        // Every sector gets room, zeros for a missing one, so each sector's bytes start where the
        // previous sector's end: with size codes 2 and 3, at 0 and 512.
        track.data.resize(at + (size_t(128) << s.sizeCode), 0);
        if (s.status != c::kMissing &&
            !helper.Receive(track.data.data() + at, track.data.size() - at))
            return false;
        track.sectors.push_back(s);
    }
    return true;
}

std::string Damaged(const Image& image, const ImageFormat& format, const std::string& why) {
    return image.path() + ": a damaged " + format.name + " image: " + why;
}

// Sends only the four address bytes; the status is not part of a request.
bool SendSector(Helper& helper, const ContainerSector& s) {
    return helper.Send({s.cylinder, s.head, s.sector, s.sizeCode});
}

// The records of one change: a track's address fields to lay down, or
// sectors' bytes.
bool SendChange(Helper& helper, const ContainerChange& change) {
    // A format is one record: kind, cylinder, head, rate, mode, filler, two-byte count, then each
    // address field. Sector bytes go as one record per sector, taken from `data` in the order of
    // `sectors`.
    const size_t count = change.sectors.size();
    if (change.format) {
        if (!helper.Send({uint8_t(c::kFormat), uint8_t(change.cylinder), uint8_t(change.head),
                          change.rate, change.mode, change.filler, uint8_t(count),
                          uint8_t(count >> 8)}))
            return false;
        for (const ContainerSector& s : change.sectors)
            if (!SendSector(helper, s)) return false;
        return true;
    }
    size_t at = 0;
    for (const ContainerSector& s : change.sectors) {
        const size_t bytes = size_t(128) << s.sizeCode;
        // Data too short for the sectors ends the change unsent.
        if (at + bytes > change.data.size()) return false;
        if (!helper.Send({uint8_t(c::kSector), uint8_t(change.cylinder), uint8_t(change.head),
                          change.rate, change.mode}) ||
            !SendSector(helper, s) || !helper.Send(change.data.data() + at, bytes))
            return false;
        at += bytes;
    }
    return true;
}

// Sends the changes and the end, and reads the answer: "" when the helper
// wrote them all.
std::string Conclude(Helper& helper, const std::vector<ContainerChange>& changes) {
    // After a failed send no more are tried, but the end of the request and the answer are still
    // read, so the helper's own reason can be reported.
    bool sent = true;
    for (const ContainerChange& change : changes) sent = sent && SendChange(helper, change);
    sent = sent && helper.Send({uint8_t(c::kEnd)});
    helper.EndOfRequest();
    // The answer is read before Finish closes the socket.
    const int answer = helper.Byte();
    std::string explanation = answer == c::kFailed ? helper.Explanation() : "";
    const std::string ended = helper.Finish();
    // Success needs all of these: the helper said done, everything was sent, and it exited with
    // status 0. Otherwise its explanation comes first, then how it ended.
    if (answer == c::kDone && sent && ended.empty()) return "";
    if (!explanation.empty()) return explanation;
    return ended.empty() ? "quenbrix-dsk gave no answer" : ended;
}

}  // namespace

// "" when the helper is found; otherwise the reason containers cannot be opened.
std::string ContainerHelperMissing() {
#if QUENBRIX_LIBDSK
    if (!HelperPath().empty()) return "";
    return "its helper quenbrix-dsk (which reads such images through LibDsk) is not installed "
           "beside quenbrix";
#else
    return "this Quenbrix was built without LibDsk, which reads such images";
#endif
}

// The container goes to the helper as descriptor 3 and nothing else is sent. The answer is track
// records until kEnd, or kFailed with a reason; any other byte, failures included, ends the
// reading.
bool ReadContainer(const Image& image, const ImageFormat& format,
                   std::vector<ContainerTrack>& tracks, std::string& error, bool& damaged) {
    damaged = false;
    Helper helper;
    if (!helper.Start("read", format.libdsk, image.descriptor(), -1, error)) {
        error =
            image.path() + ": " + Named(format) + " image, which Quenbrix cannot open: " + error;
        return false;
    }
    helper.EndOfRequest();
    std::string why;
    bool ended = false;
    while (!ended && why.empty()) {
        const int kind = helper.Byte();
        if (kind == c::kEnd) {
            ended = true;
        } else if (kind == c::kFailed) {
            why = helper.Explanation();
            if (why.empty()) why = "quenbrix-dsk gave no answer";
        } else if (kind != c::kTrack) {
            break;  // the answer stopped: how the helper ended says why
        } else {
            ContainerTrack track;
            if (!ReceiveTrack(helper, track, why)) break;
            tracks.push_back(std::move(track));
        }
    }
    // Finish always runs so the helper is reaped. Reasons rank in this order: the helper's or a
    // record's, then how it ended, then an answer cut short, then no tracks at all.
    const std::string stopped = helper.Finish();
    if (why.empty() && !stopped.empty()) why = stopped;
    if (why.empty() && !ended) why = "quenbrix-dsk stopped in the middle of it";
    if (why.empty() && tracks.empty()) why = "it holds no tracks";
    // Every reason found here marks the container damaged; a helper that cannot start does not.
    if (!why.empty()) {
        damaged = true;
        error = Damaged(image, format, why);
        return false;
    }
    return true;
}

bool WriteContainer(Image& image, const ImageFormat& format,
                    const std::vector<ContainerChange>& changes, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // The path is resolved so the rename replaces the real file rather than a link to it. The
    // temporary sits in the same folder so the rename stays within one filesystem.
    const fs::path real = fs::canonical(image.path(), ec);
    if (ec) {
        error = image.path() + ": " + ec.message();
        return false;
    }
    std::string temp = (real.parent_path() / ("." + real.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        error = image.path() +
                ": the changed image cannot be written beside it: " + std::strerror(errno);
        return false;
    }
    // A failure removes the temporary and leaves the old container as it was.
    auto fail = [&](const std::string& why) {
        ::close(fd);
        ::unlink(temp.c_str());
        error = image.path() + ": the changes could not be saved: " + why;
        return false;
    };
    Helper helper;
    std::string why;
    // The helper reads the old container as descriptor 3 and writes the new one to the temporary
    // as descriptor 4.
    if (!helper.Start("write", format.libdsk, image.descriptor(), fd, why)) return fail(why);
    why = Conclude(helper, changes);
    if (!why.empty()) return fail(why);
    // The new file takes the old one's permissions, its owner where this
    // program may give it, and the lock, before it takes the name.
    struct stat old {};
    if (::fstat(image.descriptor(), &old) == 0) {
        ::fchmod(fd, old.st_mode & 07777);
        // Only root tries to give the file the old owner; a failure there is ignored.
        if (::geteuid() == 0 && ::fchown(fd, old.st_uid, old.st_gid) != 0) {
        }
    }
    // The data reaches the disk before the new file takes the name.
    if (::fsync(fd) != 0) return fail(std::strerror(errno));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return fail(std::strerror(errno));
    if (::rename(temp.c_str(), real.c_str()) != 0) return fail(std::strerror(errno));
    // Syncing the folder makes the rename itself durable.
    const int folder = ::open(real.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    // From here the image uses the new file's descriptor, which stays open for it.
    image.Replace(fd);
    return true;
}

// Qualified with ::machine because inside DriveSession the name Helper means this nested struct.
struct DriveSession::Helper {
    ::machine::Helper run;
};

DriveSession::DriveSession(std::unique_ptr<Helper> helper) : helper_(std::move(helper)) {}

// Ends the session: the helper gets full time for the end record, its one-byte answer is read and
// ignored, and Finish waits for it. A helper that overruns is killed when `helper_` is destroyed.
DriveSession::~DriveSession() {
    helper_->run.Renew();
    helper_->run.Send({uint8_t(c::kEnd)});
    helper_->run.EndOfRequest();
    helper_->run.Byte();
    helper_->run.Finish();
}

// The drive goes to the helper as descriptor 3; nothing else is exchanged until the first request.
std::unique_ptr<DriveSession> DriveSession::Open(const Image& image, const std::string& libdsk,
                                                 std::string& error) {
    auto helper = std::make_unique<Helper>();
    if (!helper->run.Start("session", libdsk, image.descriptor(), -1, error)) {
        error = image.path() + ": " + error;
        return nullptr;
    }
    return std::unique_ptr<DriveSession>(new DriveSession(std::move(helper)));
}

// Sends the head position, then the address field sought. With kDriveOk or kDriveDataError a whole
// sector follows and is read in full to keep the stream in step, even when `out` is smaller: for
// size code 2, 512 bytes arrive and a 256-byte `out` gets the first 256.
uint8_t DriveSession::Read(int cylinder, int head, const ContainerSector& id,
                           std::span<uint8_t> out) {
    ::machine::Helper& h = helper_->run;
    h.Renew();
    if (!h.Send({uint8_t(c::kRead), uint8_t(cylinder), uint8_t(head), id.cylinder, id.head,
                 id.sector, id.sizeCode}))
        return c::kDriveFailed;
    const int status = h.Byte();
    if (status < 0) return c::kDriveFailed;
    if (status == c::kDriveOk || status == c::kDriveDataError) {
        std::vector<uint8_t> data(size_t(128) << std::min<uint8_t>(id.sizeCode, 6));
        if (!h.Receive(data.data(), data.size())) return c::kDriveFailed;
        std::copy_n(data.begin(), std::min(data.size(), out.size()), out.begin());
    }
    return uint8_t(status);
}

uint8_t DriveSession::Write(int cylinder, int head, const ContainerSector& id,
                            std::span<const uint8_t> in) {
    ::machine::Helper& h = helper_->run;
    h.Renew();
    // The sector always goes at its full size, with short input padded with zeros and longer input
    // cut.
    std::vector<uint8_t> data(size_t(128) << std::min<uint8_t>(id.sizeCode, 6), 0);
    std::copy_n(in.begin(), std::min(data.size(), in.size()), data.begin());
    if (!h.Send({uint8_t(c::kWrite), uint8_t(cylinder), uint8_t(head), id.cylinder, id.head,
                 id.sector, id.sizeCode}) ||
        !h.Send(data.data(), data.size()))
        return c::kDriveFailed;
    const int status = h.Byte();
    return status < 0 ? c::kDriveFailed : uint8_t(status);
}

// The same format record as SendChange's, answered by a single status byte.
uint8_t DriveSession::Format(int cylinder, int head, uint8_t rate, uint8_t mode, uint8_t filler,
                             const std::vector<ContainerSector>& ids) {
    ::machine::Helper& h = helper_->run;
    h.Renew();
    const size_t count = ids.size();
    if (!h.Send({uint8_t(c::kFormat), uint8_t(cylinder), uint8_t(head), rate, mode, filler,
                 uint8_t(count), uint8_t(count >> 8)}))
        return c::kDriveFailed;
    for (const ContainerSector& id : ids)
        if (!SendSector(h, id)) return c::kDriveFailed;
    const int status = h.Byte();
    return status < 0 ? c::kDriveFailed : uint8_t(status);
}

// Only a target descriptor is given. Each track becomes a format filled with 0xF6, then a write of
// every sector's bytes from its data.
bool CreateContainer(int fd, const ImageFormat& format, const std::vector<ContainerTrack>& tracks,
                     std::string& error) {
    Helper helper;
    if (!helper.Start("create", format.libdsk, -1, fd, error)) return false;
    std::vector<ContainerChange> changes;
    for (const ContainerTrack& t : tracks) {
        changes.push_back({true, t.cylinder, t.head, t.rate, t.mode, 0xF6, t.sectors, {}});
        changes.push_back({false, t.cylinder, t.head, t.rate, t.mode, 0, t.sectors, t.data});
    }
    error = Conclude(helper, changes);
    return error.empty();
}

}  // namespace machine
