/*
 * Runs the file form of Verify. The user marks files in the list, and VerifyRun gives each marked
 * file one screen line. VerifyFile opens the file and reads it through DOS 512 bytes at a time
 * into the transfer chunks. Only when DOS reports an error does it walk the cluster chain sector
 * by sector to find the first sector that fails. Lines fill rows 4 to 23 and then scroll up. After
 * each run a key press returns to file selection, and ESC there leaves the service.
 */
#include "fileservices/FileVerify.h"

#include <cstring>

#include "core/ProgramState.h"
#include "directory/DirectoryTree.h"
#include "directory/DriveLoad.h"
#include "directory/FileList.h"
#include "disk/DiskArea.h"
#include "disk/ErrorReport.h"
#include "disk/FatTable.h"
#include "disk/FileOps.h"
#include "disk/FilePaths.h"
#include "disk/SectorIo.h"
#include "fileservices/Messages.h"
#include "platform/Machine.h"
#include "screen/KeyInput.h"
#include "screen/Messages.h"
#include "screen/NumberFormat.h"
#include "screen/TextScreen.h"

namespace quenbrix {

namespace {

// Each DOS read asks for this many bytes, and a shorter answer marks the end of the file.
constexpr uint16_t kPiece = 512;
// The rows of the scrolling result area; row 24 holds the prompts and ScrollLines never touches
// it.
constexpr uint8_t kFirstLine = 4, kLastLine = 23;
constexpr uint8_t kCounterColumn = 40;
constexpr size_t kPathRoom = 100;

void ClearLines(uint8_t top, uint8_t bottom) {
    ProgramState& s = State();
    s.windowTopLeft = Pos(top, 0);
    s.windowBottomRight = Pos(bottom, 79);
    ClearWindow();
}

void ClearToEnd(uint8_t row, uint8_t column) {
    FillCells(Pos(row, column), State().attr.normal, uint16_t(80 - column), true);
}

// Rows 5-23 move up to rows 4-22 and row 23 is cleared.
void ScrollLines() {
    // The scratch sector holds one 80-cell row at a time. It is also the read buffer when the
    // chunk table is empty, but scrolling happens in NewLine, before the file's reads start.
    const platform::FarPtr cells = ScratchSector();
    for (uint8_t row = kFirstLine + 1; row <= kLastLine; ++row) {
        ReadCells(Pos(row, 0), cells, 80);
        WriteCells(Pos(uint8_t(row - 1), 0), cells, 80);
    }
    ClearToEnd(kLastLine, 0);
}

// A template whose "NNNNNNN" takes a 7-digit number.
void ShowNumbered(MessageId message, uint16_t position, uint32_t value) {
    const std::string_view text = MessageText(message);
    char line[64];
    const size_t n = text.size() < sizeof line ? text.size() : sizeof line;
    std::memcpy(line, text.data(), n);
    // Template text beyond 64 bytes is cut off, and a template without the marker is shown with no
    // number.
    const size_t at = std::string_view(line, n).find("NNNNNNN");
    if (at != std::string_view::npos) FormatDecimal(value, line + at, 7);
    WriteText(position, State().attr.normal, line, uint16_t(n));
}

class VerifyRun {
public:
    // Verifies the marked files one after another; false when the run was
    // ended with ESC.
    bool Run(DirEntry* first) {
        // Each run restarts one row above kFirstLine, so the first NewLine lands on row 4.
        lineRow_ = 3;
        for (DirEntry* e = first; e; e = TakeNextMarked()) {
            if (!VerifyFile(*e)) return false;
        }
        return true;
    }

private:
    enum class Outcome : uint8_t { Readable, Unreadable, Stopped };

    bool VerifyFile(const DirEntry& entry) {
        ProgramState& s = State();
        NewLine(entry);
        std::memcpy(s.fromName, NameBytes(entry), 11);
        char path[kPathRoom];
        ListedFilePath(entry, path, sizeof path);
        s.sourceHandle = OpenForRead(path);
        sectorNumber_ = 0;
        // The chunk table is rebuilt for every file, and sectorNumber_ restarts so the counter
        // runs from 1 for each file.
        BuildTransferChunks(chunks_);

        Outcome outcome = DosPass();
        // On ESC the line keeps its counter and gets no result, the handle is released and Run
        // reports the stop.
        if (outcome == Outcome::Stopped) {
            CloseSlot(s.sourceHandle);
            return false;
        }
        // A sector pass that reads the whole chain ends as Readable, so the line then shows the OK
        // message although DOS failed.
        if (outcome == Outcome::Unreadable) outcome = SectorPass(entry.startCluster);
        // resultColumn_ holds the row in its high byte and the column in its low byte.
        const uint8_t row = uint8_t(resultColumn_ >> 8), column = uint8_t(resultColumn_);
        if (outcome == Outcome::Readable) {
            ShowMessage(Msg::FileVerifyOk, resultColumn_, s.attr.normal);
            // Clears the rest of the row behind the result, which removes what is left of the
            // progress text and the counter.
            ClearToEnd(row, uint8_t(column + MessageText(Msg::FileVerifyOk).size()));
        } else {
            ShowNumbered(Msg::FileVerifyError, resultColumn_, sectorNumber_);
            ClearToEnd(row, uint8_t(column + MessageText(Msg::FileVerifyError).size()));
        }
        CloseFile(s.sourceHandle);
        s.sourceHandle = 0;
        return true;
    }

    // The file's line: its name, "." behind the name's last character, the
    // extension, and " is being verified." behind it.
    void NewLine(const DirEntry& entry) {
        const Attributes& a = State().attr;
        if (++lineRow_ > kLastLine) {
            lineRow_ = kLastLine;
            ScrollLines();
        }
        char name[12];
        std::memcpy(name, entry.name, 8);
        if (name[0] == char(kEntryE5Escape)) name[0] = char(kEntryDeleted);
        // end is the name's length without trailing blanks: "READ    " gives 4.
        uint8_t end = 8;
        while (end > 0 && name[end - 1] == ' ') --end;
        WriteText(Pos(lineRow_, 0), a.normal, name, 8);
        name[0] = '.';
        std::memcpy(name + 1, entry.extension, 3);
        // The four bytes ".EXT" overwrite the blanks from column end, so "READ" with "TXT" reads
        // "READ.TXT" and the message starts at column 8. For a shorter name, the message covers
        // the blanks left behind.
        WriteText(Pos(lineRow_, end), a.normal, name, 4);
        resultColumn_ = Pos(lineRow_, uint8_t(end + 4));
        ShowMessage(Msg::FileVerifyBeing, resultColumn_, a.normal);
    }

    // The file through DOS, 512 bytes a call into the transfer chunks in
    // turn, the counter shown before each read.
    Outcome DosPass() {
        ProgramState& s = State();
        const TransferChunkTable& chunks = chunks_;
        int chunk = 0;
        uint32_t within = 0;
        for (;;) {
            // Only a key already waiting is read; any key other than ESC is used up and ignored.
            if (KeyWaiting() && ReadKey().ascii == Keys::kEsc) return Outcome::Stopped;
            ++sectorNumber_;
            ShowNumbered(Msg::FileVerifyReading, Pos(lineRow_, kCounterColumn), sectorNumber_);
            platform::FarPtr buffer = ScratchSector();
            // A segment of 0xFFFF ends the table, so when the first entry is already that, every
            // read goes to the scratch sector.
            if (chunks[0].segment != 0xFFFF) {
                // Moves on to the next chunk when the next 512 bytes would not fit, and wraps to
                // chunk 0 after the last one, since the data is never kept. A 1024-byte chunk
                // takes pieces at paragraphs 0 and 32.
                if (within + kPiece > ChunkBytes(chunks[chunk])) {
                    within = 0;
                    if (chunks[++chunk].segment == 0xFFFF) chunk = 0;
                }
                buffer = {uint16_t(chunks[chunk].segment + within / 16), 0};
                within += kPiece;
            }
            const FileRead read = SilentRead(s.sourceHandle, buffer);
            if (!read.ok) return Outcome::Unreadable;
            // A short read, zero bytes included, ends the file: a file of exactly 1024 bytes takes
            // three reads, and the counter ends at 3.
            if (read.bytes < kPiece) return Outcome::Readable;
        }
    }
    // A length of 0 stands for a full 64 KB chunk.
    static uint32_t ChunkBytes(const TransferChunk& c) { return c.length ? c.length : 0x10000u; }
    static FileRead SilentRead(uint16_t handle, platform::FarPtr buffer) {
        SilentErrors silent;
        return ReadFile(handle, kPiece, buffer);
    }

    // The file's sectors one by one along its chain: the number of the
    // first one that does not read is left in sectorNumber_ (from 1).
    Outcome SectorPass(uint16_t startCluster) {
        ProgramState& s = State();
        // Sectors are read into the DOS transfer area at offset 43, not into the chunks.
        const platform::FarPtr sector = s.dosTransferArea + 43;
        sectorNumber_ = 0;
        for (;;) {
            const uint32_t at = ChainSector(startCluster, sectorNumber_);
            if (at == ChainEnd) return Outcome::Readable;
            bool read = false;
            // A ChainBad position counts as unreadable, and no read is tried.
            if (at != ChainBad) {
                SilentErrors silent;
                read = ReadSectors(s.selectedDrive, at, 1, sector);
            }
            // The number goes up before the check, so it counts from 1: if sectors 0 and 1 read
            // and the third fails, it holds 3.
            ++sectorNumber_;
            if (!read) return Outcome::Unreadable;
        }
    }

    TransferChunkTable chunks_{};  // the file's pieces in the free memory
    uint8_t lineRow_ = 3;
    uint16_t resultColumn_ = 0;
    // Counted from 1 within the file; 32-bit, since a file of a large
    // volume holds more than 65,535 sectors.
    uint32_t sectorNumber_ = 0;
};

}  // namespace

// The loop returns to selection after every run, whether or not Run ended with ESC; only ESC in
// SelectFiles leaves the service.
void FileVerify() {
    ProgramState& s = State();
    const Attributes& a = s.attr;
    ServiceHeader(MessageText(Msg::FileVerifyTitle));
    LoadDrive();
    ShowVolumeLabel();
    for (;;) {
        ClearLines(3, 24);
        if (SelectFiles() == SelectResult::Escape) {
            s.sourceHandle = 0;
            return;
        }
        ClearLines(3, 24);
        ShowMessage(Msg::FileVerifyPressEsc, Pos(24, 16), a.bright);
        DirEntry* first = TakeNextMarked();
        if (!first) continue;
        ShowPathLine();
        VerifyRun run;
        run.Run(first);
        ShowMessage(Msg::PressAnyKeyToReturn, Pos(24, 16), a.bright);
        ReadKey();
        ShowPathLine();
    }
}

}  // namespace quenbrix
