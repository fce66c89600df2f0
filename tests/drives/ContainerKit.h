#pragma once
// Diskette containers for the tests: ImageDisk files written here from a
// raw image (with sectors recorded as bad or without data, and tracks of
// other numbering and sizes), and LibDsk's own dsktrans to make containers
// from raw images and raw images back from containers, as an independent
// judge of what Quenbrix writes.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "support/Tools.h"

namespace containerkit {

// IMD sector data records.
inline constexpr uint8_t kImdUnavailable = 0x00;  // address field, no data
inline constexpr uint8_t kImdNormal = 0x01;
inline constexpr uint8_t kImdDataError = 0x05;  // read with a data error when imaged

struct ImdSector {
    uint8_t cylinder, head, sector, sizeCode;
    uint8_t record = kImdNormal;
    std::vector<uint8_t> data;  // 128 << sizeCode bytes
};
struct ImdTrack {
    uint8_t mode;  // 5: 250 kbit/s MFM (double density), 3: 500 kbit/s MFM
    uint8_t cylinder, head;
    std::vector<ImdSector> sectors;
};

// An ImageDisk file, as the format's description lays it out: the
// signature line, a comment ended by 1Ah, then each track's header (mode,
// cylinder, head with the flags of the maps that follow, sector count,
// size code or FFh), its sector numbering map, cylinder and head maps where
// an address field names another track, and a data record per sector.
inline std::vector<uint8_t> WriteImd(const std::vector<ImdTrack>& tracks) {
    const std::string signature = "IMD 1.18: 17/12/2025 10:00:00\r\nwritten by a Quenbrix test\x1a";
    std::vector<uint8_t> out(signature.begin(), signature.end());
    for (const ImdTrack& t : tracks) {
        bool cylinderMap = false, headMap = false, sameSize = true;
        for (const ImdSector& s : t.sectors) {
            cylinderMap = cylinderMap || s.cylinder != t.cylinder;
            headMap = headMap || s.head != t.head;
            sameSize = sameSize && s.sizeCode == t.sectors.front().sizeCode;
        }
        out.push_back(t.mode);
        out.push_back(t.cylinder);
        out.push_back(uint8_t(t.head | (cylinderMap ? 0x80 : 0) | (headMap ? 0x40 : 0)));
        out.push_back(uint8_t(t.sectors.size()));
        out.push_back(sameSize ? t.sectors.front().sizeCode : 0xFF);
        for (const ImdSector& s : t.sectors) out.push_back(s.sector);
        if (cylinderMap)
            for (const ImdSector& s : t.sectors) out.push_back(s.cylinder);
        if (headMap)
            for (const ImdSector& s : t.sectors) out.push_back(s.head);
        if (!sameSize) {
            for (const ImdSector& s : t.sectors) {
                const size_t bytes = size_t(128) << s.sizeCode;
                out.push_back(uint8_t(bytes));
                out.push_back(uint8_t(bytes >> 8));
            }
        }
        for (const ImdSector& s : t.sectors) {
            out.push_back(s.record);
            if (s.record != kImdUnavailable) out.insert(out.end(), s.data.begin(), s.data.end());
        }
    }
    return out;
}

// The tracks of a raw diskette image of `cylinders` x `heads` x `sectors`,
// sectors 1 to n of 512 bytes; `records` gives logical sectors another
// data record than kImdNormal.
inline std::vector<ImdTrack> TracksOf(const std::vector<uint8_t>& raw, int cylinders, int heads,
                                      int sectors,
                                      const std::map<uint32_t, uint8_t>& records = {}) {
    std::vector<ImdTrack> tracks;
    uint32_t lsn = 0;
    for (int c = 0; c < cylinders; ++c) {
        for (int h = 0; h < heads; ++h) {
            ImdTrack t{uint8_t(sectors >= 15 ? 3 : 5), uint8_t(c), uint8_t(h), {}};
            for (int s = 1; s <= sectors; ++s, ++lsn) {
                ImdSector sector{uint8_t(c), uint8_t(h), uint8_t(s), 2, kImdNormal, {}};
                sector.data.assign(raw.begin() + long(lsn) * 512,
                                   raw.begin() + long(lsn + 1) * 512);
                if (auto found = records.find(lsn); found != records.end())
                    sector.record = found->second;
                t.sectors.push_back(std::move(sector));
            }
            tracks.push_back(std::move(t));
        }
    }
    return tracks;
}

// An ApriDisk file of a raw diskette image, as LibDsk's description of the
// format lays it out: a 128-byte header, then a record for each sector (its
// type, compression, header and data sizes, head, sector and cylinder, then
// its 512 bytes).
inline std::vector<uint8_t> WriteApriDisk(const std::vector<uint8_t>& raw, int cylinders, int heads,
                                          int sectors) {
    std::vector<uint8_t> out(128, 0);
    const char signature[] = "ACT Apricot disk image\x1a\x04";
    std::copy(signature, signature + sizeof signature - 1, out.begin());
    auto put = [&](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(value >> (8 * i)));
    };
    size_t at = 0;
    for (int c = 0; c < cylinders; ++c) {
        for (int h = 0; h < heads; ++h) {
            for (int s = 1; s <= sectors; ++s, at += 512) {
                put(0xE31D0001, 4);  // a sector
                put(0x9E90, 2);      // not compressed
                put(16, 2);          // the header's size
                put(512, 4);         // the data's size
                put(uint32_t(h), 1);
                put(uint32_t(s), 1);
                put(uint32_t(c), 2);
                out.insert(out.end(), raw.begin() + long(at), raw.begin() + long(at + 512));
            }
        }
    }
    return out;
}

// dsktrans between a container of LibDsk type `type` ("imd", "tele",
// "copyqm") and a raw image.
inline bool FromRaw(const std::string& raw, const std::string& type, const std::string& out) {
    return qbtest::RunTool({"dsktrans", "-itype", "raw", "-otype", type, raw, out}).exitCode == 0;
}
inline bool ToRaw(const std::string& container, const std::string& type, const std::string& raw) {
    return qbtest::RunTool({"dsktrans", "-itype", type, "-otype", "raw", container, raw})
               .exitCode == 0;
}

}  // namespace containerkit
