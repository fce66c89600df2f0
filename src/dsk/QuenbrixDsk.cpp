// quenbrix-dsk: LibDsk behind Quenbrix's diskette drives, in a process of
// its own. LibDsk is linked to this program alone (dynamically), so the
// quenbrix binary starts without it, and a container damaged in a way that
// makes LibDsk crash or loop ends this process, not the user's session.
// The machine runs it (machine/drives/DisketteContainer.cpp); the records
// it reads and writes are in machine/drives/ContainerStream.h.
//
//   quenbrix-dsk read TYPE     the container on descriptor 3; its tracks
//                              go to standard output
//   quenbrix-dsk write TYPE    the container on descriptor 3 is copied to
//                              the new file on descriptor 4, which takes
//                              the changes read from standard input
//   quenbrix-dsk create TYPE   a new container of TYPE on descriptor 4,
//                              laid down from the tracks read from
//                              standard input
//   quenbrix-dsk session TYPE  a drive (or a container) on descriptor 3,
//                              read and written a sector at a time as
//                              standard input asks
//
// TYPE is LibDsk's driver name ("imd", "tele", "copyqm" ...). The answer
// ends with E (read) or K (write, create), or is X and one line.
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// After <cstddef>: LibDsk's header uses size_t without including it.
#include <libdsk.h>

#include "machine/drives/ContainerStream.h"

namespace {

namespace c = machine::container;

[[noreturn]] void Fail(const std::string& text) {
    const std::string line = text.substr(0, 0xFFFF);
    std::fputc(c::kFailed, stdout);
    std::fputc(int(line.size() & 0xFF), stdout);
    std::fputc(int(line.size() >> 8), stdout);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    std::_Exit(1);
}

// LibDsk's own words for an error, but where they would mislead: its
// "system error" on a file that ends early reports whatever errno was.
std::string Explain(dsk_err_t err) {
    switch (err) {
        case DSK_ERR_SYSERR: return "its data ends early or cannot be read";
        case DSK_ERR_NOTME: return "LibDsk does not take it for one";
        default: return dsk_strerror(err);
    }
}

void Check(dsk_err_t err, const char* what) {
    if (err != DSK_ERR_OK) Fail(std::string(what) + " (" + Explain(err) + ")");
}

int Byte() {
    int ch = std::fgetc(stdin);
    if (ch == EOF) Fail("the stream of changes ended early");
    return ch;
}

void Put(int byte) { std::fputc(byte & 0xFF, stdout); }

// The geometry LibDsk's calls take: a track of `sectors` of `bytes` each,
// recorded at `rate` in `mode`. Deleted data is read like other data.
DSK_GEOMETRY Geometry(uint8_t rate, uint8_t mode, unsigned sectors = 9, size_t bytes = 512) {
    DSK_GEOMETRY g;
    std::memset(&g, 0, sizeof g);
    dg_stdformat(&g, FMT_1440K, nullptr, nullptr);
    g.dg_sectors = sectors;
    g.dg_secsize = bytes;
    g.dg_datarate = rate == c::kHighDensity    ? RATE_HD
                    : rate == c::kExtraDensity ? RATE_ED
                                               : RATE_DD;
    g.dg_fm = mode == c::kFm ? RECMODE_FM : RECMODE_MFM;
    g.dg_nomulti = 1;
    g.dg_noskip = 1;
    return g;
}

uint8_t SizeCode(size_t bytes) {
    uint8_t code = 0;
    while (code < 6 && (size_t(128) << code) < bytes) ++code;
    return code;
}

// A track to lay down, as the parent sends it: the filler byte, the count
// of sectors (a word), then each sector's cylinder, head, number and size
// code.
struct TrackFormat {
    int filler = 0;
    unsigned count = 0;
    std::vector<DSK_FORMAT> ids;
};

TrackFormat ReadTrackFormat() {
    TrackFormat f;
    f.filler = Byte();
    f.count = unsigned(Byte());
    f.count |= unsigned(Byte()) << 8;
    f.ids.resize(f.count ? f.count : 1);
    for (unsigned i = 0; i < f.count; ++i) {
        f.ids[i].fmt_cylinder = unsigned(Byte());
        f.ids[i].fmt_head = unsigned(Byte());
        f.ids[i].fmt_sector = unsigned(Byte());
        f.ids[i].fmt_secsize = size_t(128) << std::min(Byte(), 6);
    }
    return f;
}

void Quiet(const char*) {}
void QuietEnd() {}

void Read(const char* type) {
    DSK_PDRIVER d = nullptr;
    Check(dsk_open(&d, "/proc/self/fd/3", type, nullptr), "LibDsk cannot read it");
    std::vector<unsigned char> buffer(size_t(128) << 6);
    for (unsigned cyl = 0; cyl < unsigned(c::kPositions); ++cyl) {
        for (unsigned head = 0; head < 2; ++head) {
            DSK_GEOMETRY g = Geometry(c::kDoubleDensity, c::kMfm);
            dsk_psect_t count = 0;
            DSK_FORMAT* ids = nullptr;
            if (dsk_ptrackids(d, &g, cyl, head, &count, &ids) != DSK_ERR_OK || count == 0) {
                if (ids) dsk_free(ids);
                continue;
            }
            // The recording is the one under which the track's first sector
            // can be looked for at all (LibDsk answers "no address mark" for
            // a track recorded otherwise).
            uint8_t rate = c::kDoubleDensity, mode = c::kMfm;
            bool found = false;
            for (uint8_t m : {c::kMfm, c::kFm}) {
                for (uint8_t r : {c::kDoubleDensity, c::kHighDensity, c::kExtraDensity}) {
                    if (found) break;
                    g = Geometry(r, m);
                    int deleted = 0;
                    dsk_err_t err =
                        dsk_xread(d, &g, buffer.data(), cyl, head, ids[0].fmt_cylinder,
                                  ids[0].fmt_head, ids[0].fmt_sector,
                                  std::min<size_t>(ids[0].fmt_secsize, buffer.size()), &deleted);
                    if (err != DSK_ERR_NOADDR) {
                        rate = r;
                        mode = m;
                        found = true;
                    }
                }
            }
            g = Geometry(rate, mode);
            Put(c::kTrack);
            Put(int(cyl));
            Put(int(head));
            Put(rate);
            Put(mode);
            Put(int(count & 0xFF));
            Put(int(count >> 8));
            for (dsk_psect_t i = 0; i < count; ++i) {
                const DSK_FORMAT& id = ids[i];
                const uint8_t code = SizeCode(id.fmt_secsize);
                const size_t bytes = size_t(128) << code;
                std::fill(buffer.begin(), buffer.end(), 0);
                int deleted = 0;
                dsk_err_t err = found ? dsk_xread(d, &g, buffer.data(), cyl, head, id.fmt_cylinder,
                                                  id.fmt_head, id.fmt_sector,
                                                  std::min<size_t>(id.fmt_secsize, bytes), &deleted)
                                      : DSK_ERR_NOADDR;
                const uint8_t status = err == DSK_ERR_OK        ? c::kGood
                                       : err == DSK_ERR_DATAERR ? c::kDataError
                                                                : c::kMissing;
                Put(int(id.fmt_cylinder));
                Put(int(id.fmt_head));
                Put(int(id.fmt_sector));
                Put(code);
                Put(status);
                if (status != c::kMissing) std::fwrite(buffer.data(), 1, bytes, stdout);
            }
            dsk_free(ids);
        }
    }
    dsk_close(&d);
    Put(c::kEnd);
    std::fflush(stdout);
}

// Copies the container as it is into the new file.
void CopySourceToTarget() {
    std::vector<char> chunk(1 << 16);
    if (::lseek(c::kSourceDescriptor, 0, SEEK_SET) != 0) Fail("the container cannot be read");
    for (;;) {
        ssize_t got = ::read(c::kSourceDescriptor, chunk.data(), chunk.size());
        if (got < 0) Fail("the container cannot be read");
        if (got == 0) break;
        for (ssize_t done = 0; done < got;) {
            ssize_t put = ::write(c::kTargetDescriptor, chunk.data() + done, size_t(got - done));
            if (put <= 0) Fail("the new container cannot be written");
            done += put;
        }
    }
}

void Write(const char* type, bool create) {
    DSK_PDRIVER d = nullptr;
    if (create) {
        Check(dsk_creat(&d, "/proc/self/fd/4", type, nullptr), "LibDsk cannot make it");
    } else {
        CopySourceToTarget();
        Check(dsk_open(&d, "/proc/self/fd/4", type, nullptr), "LibDsk cannot read it");
    }
    std::vector<unsigned char> data(size_t(128) << 6);
    for (;;) {
        const int kind = Byte();
        if (kind == c::kEnd) break;
        const unsigned cyl = unsigned(Byte()), head = unsigned(Byte());
        const uint8_t rate = uint8_t(Byte()), mode = uint8_t(Byte());
        if (kind == c::kFormat) {
            const TrackFormat f = ReadTrackFormat();
            DSK_GEOMETRY g = Geometry(rate, mode, f.count, f.count ? f.ids[0].fmt_secsize : 512);
            Check(dsk_pformat(d, &g, cyl, head, f.ids.data(), (unsigned char)f.filler),
                  "LibDsk cannot lay down a track");
        } else if (kind == c::kSector) {
            const unsigned idCyl = unsigned(Byte()), idHead = unsigned(Byte());
            const unsigned idSector = unsigned(Byte());
            const size_t bytes = size_t(128) << std::min(Byte(), 6);
            if (std::fread(data.data(), 1, bytes, stdin) != bytes)
                Fail("the stream of changes ended early");
            DSK_GEOMETRY g = Geometry(rate, mode, 9, bytes);
            Check(dsk_xwrite(d, &g, data.data(), cyl, head, idCyl, idHead, idSector, bytes, 0),
                  "LibDsk cannot write a sector");
        } else {
            Fail("an unknown record in the stream of changes");
        }
    }
    Check(dsk_close(&d), "LibDsk cannot write the container");
    Put(c::kDone);
    std::fflush(stdout);
}

uint8_t DriveStatus(dsk_err_t err) {
    switch (err) {
        case DSK_ERR_OK: return c::kDriveOk;
        case DSK_ERR_DATAERR: return c::kDriveDataError;
        case DSK_ERR_NODATA: return c::kDriveNotFound;
        case DSK_ERR_NOTRDY: return c::kDriveNotReady;
        case DSK_ERR_RDONLY: return c::kDriveProtected;
        case DSK_ERR_SEEKFAIL: return c::kDriveSeek;
        case DSK_ERR_NOADDR: return c::kDriveNoAddress;
        case DSK_ERR_CHANGED: return c::kDriveChanged;
        default: return c::kDriveFailed;
    }
}

// A drive, a sector at a time. The recording of each track (data rate, FM
// or MFM) is found by trying them in turn and kept for the next request.
void Session(const char* type) {
    DSK_PDRIVER d = nullptr;
    Check(dsk_open(&d, "/proc/self/fd/3", type, nullptr), "LibDsk cannot open the drive");
    std::vector<unsigned char> data(size_t(128) << 6);
    std::vector<uint8_t> recording(size_t(c::kPositions) * 2, 0);  // rate | mode << 4
    for (;;) {
        const int kind = std::fgetc(stdin);
        if (kind == EOF || kind == c::kEnd) break;
        const unsigned cyl = unsigned(Byte()), head = unsigned(Byte()) & 1;
        const size_t position = size_t(std::min(cyl, unsigned(c::kPositions - 1))) * 2 + head;
        if (kind == c::kFormat) {
            const uint8_t rate = uint8_t(Byte()), mode = uint8_t(Byte());
            const TrackFormat f = ReadTrackFormat();
            DSK_GEOMETRY g = Geometry(rate, mode, f.count, f.count ? f.ids[0].fmt_secsize : 512);
            const dsk_err_t err =
                dsk_pformat(d, &g, cyl, head, f.ids.data(), (unsigned char)f.filler);
            if (err == DSK_ERR_OK) recording[position] = uint8_t(rate | mode << 4);
            Put(DriveStatus(err));
            std::fflush(stdout);
            continue;
        }
        if (kind != c::kRead && kind != c::kWrite) Fail("an unknown request to the drive");
        const unsigned idCyl = unsigned(Byte()), idHead = unsigned(Byte());
        const unsigned idSector = unsigned(Byte());
        const size_t bytes = size_t(128) << std::min(Byte(), 6);
        if (kind == c::kWrite && std::fread(data.data(), 1, bytes, stdin) != bytes)
            Fail("a write to the drive came without its data");
        // The recording known for the track first, then the others.
        const uint8_t known = recording[position];
        dsk_err_t err = DSK_ERR_NOADDR;
        for (int attempt = 0; attempt < 7 && err == DSK_ERR_NOADDR; ++attempt) {
            const uint8_t choice =
                attempt == 0 ? known : uint8_t((attempt - 1) % 3 | (attempt - 1) / 3 << 4);
            if (attempt > 0 && choice == known) continue;
            DSK_GEOMETRY g = Geometry(choice & 0x0F, choice >> 4, 9, bytes);
            int deleted = 0;
            err = kind == c::kRead ? dsk_xread(d, &g, data.data(), cyl, head, idCyl, idHead,
                                               idSector, bytes, &deleted)
                                   : dsk_xwrite(d, &g, data.data(), cyl, head, idCyl, idHead,
                                                idSector, bytes, 0);
            if (err != DSK_ERR_NOADDR) recording[position] = choice;
        }
        // Drivers over image files answer "no address mark" also for a
        // sector a formatted track lacks, which a drive calls not found.
        if (err == DSK_ERR_NOADDR) {
            DSK_GEOMETRY g = Geometry(known & 0x0F, known >> 4);
            dsk_psect_t count = 0;
            DSK_FORMAT* ids = nullptr;
            if (dsk_ptrackids(d, &g, cyl, head, &count, &ids) == DSK_ERR_OK && count > 0)
                err = DSK_ERR_NODATA;
            if (ids) dsk_free(ids);
        }
        const uint8_t status = DriveStatus(err);
        Put(status);
        if (kind == c::kRead && (status == c::kDriveOk || status == c::kDriveDataError))
            std::fwrite(data.data(), 1, bytes, stdout);
        std::fflush(stdout);
    }
    Check(dsk_close(&d), "LibDsk cannot close the drive");
    Put(c::kDone);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: quenbrix-dsk read|write|create TYPE (run by quenbrix)\n");
        return 2;
    }
    dsk_reportfunc_set(Quiet, QuietEnd);
    const std::string what = argv[1];
    if (what == "read") Read(argv[2]);
    else if (what == "write") Write(argv[2], false);
    else if (what == "create") Write(argv[2], true);
    else if (what == "session") Session(argv[2]);
    else Fail("unknown request " + what);
    return 0;
}
