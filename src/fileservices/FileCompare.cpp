/*
 * Compares marked files of the selected directory byte by byte with files in a second directory or
 * drive, one file at a time. Run repeats file selection and compare cycles until ESC. Cycle asks
 * once whether each file is compared with one of the same name, picks the target directory, then
 * hands each marked entry to CompareWithDialogue. That method asks for a second name unless
 * matching names were chosen, then runs Compare. Compare loads the first file into transfer
 * chunks, prompts for diskette swaps, opens the second file once, checks both lengths, and
 * compares the second file against the chunks in 512-byte pieces, stopping at each differing byte.
 */
#include "fileservices/FileCompare.h"

#include <cstring>
#include <string>
#include <string_view>

#include "core/ProgramState.h"
#include "directory/DirectoryTree.h"
#include "directory/FileList.h"
#include "directory/Messages.h"
#include "directory/SelectionArgument.h"
#include "disk/ErrorReport.h"
#include "disk/FileOps.h"
#include "disk/FilePaths.h"
#include "fileservices/FileCopy.h"
#include "fileservices/Messages.h"
#include "fileservices/NameEntry.h"
#include "fileservices/TwoDriveFrame.h"
#include "platform/Dos.h"
#include "platform/Machine.h"
#include "screen/KeyInput.h"
#include "screen/Messages.h"
#include "screen/NumberFormat.h"
#include "screen/ScreenRows.h"
#include "screen/TextScreen.h"

namespace quenbrix {

namespace {

namespace Dos = platform::Dos;

// Where the numbers and bytes go in the two mismatch lines.
constexpr size_t kBlockAt = 37, kDisplacementAt = 61;
constexpr size_t kFirstByteAt = 19, kFirstHexAt = 23, kSecondByteAt = 42, kSecondHexAt = 46;

// The second file is read in pieces of this size into the sector buffer
// behind the DOS transfer area, whatever the sector size of either drive.
constexpr uint16_t kPieceBytes = 512;
// FindFirst leaves its 43-byte find record at the start of the DOS transfer area. Pieces of the
// second file are placed after it so the search result is not overwritten.
constexpr uint16_t kFindRecordBytes = 43;
// targetHandle after a terminated comparison (above what the main loop closes).
constexpr uint16_t kTerminatedMark = 0xFFFF;

// Terminated makes CompareWithDialogue show the "terminated" prompt. A size mismatch still counts
// as Normally.
enum class Ended : uint8_t { Normally, Terminated };
enum class Next : uint8_t { File, EndCycle };
enum class SecondFile : uint8_t { Open, SizeDiffers, Terminated };

// State shared between the dialogue steps of one cycle lives in these fields. File names and
// handles stay in ProgramState, so Finish and Terminate can reset them for the code that runs
// next.
class CompareService {
public:
    void Run() {
        StartTwoDriveService(MessageText(Msg::CompareTitle));
        for (;;) {
            ClearRows(3, 24);
            if (SelectFiles() == SelectResult::Escape) break;
            // Reset before each cycle so that a cycle ended by ESC at the first question does not
            // carry over the previous answer.
            allMatching_ = false;
            DirEntry* first = TakeNextMarked();
            if (!first) continue;
            Cycle(first);
            // A compare cycle leaves no file marked.
            while (TakeNextMarked()) {
            }
            // Asks for the first diskette again (when secondIn_ says the drives share a diskette),
            // so the path line and the next selection read the right disk.
            SwapPrompt(Diskette::First, secondIn_);
            HideCursor();
            ShowPathLine();
        }
        EndTwoDriveService();
    }

private:
    void Cycle(DirEntry* first) {
        ProgramState& s = State();
        const Attributes& a = s.attr;
        ShowPathLine();
        ClearRows(3, 24);
        ShowMessage(Msg::CompareAllQuestion1, Pos(11, 16), a.normal);
        ShowMessage(Msg::CompareAllQuestion2, Pos(12, 16), a.normal);
        ShowMessage(Msg::CompareAllQuestion3, Pos(13, 16), a.normal);
        const Key answer = ReadKey();
        if (answer.ascii == Keys::kEsc) return;
        // Only Y or y turns on matching names. Any other key except ESC means a name is asked for
        // each file.
        allMatching_ = answer.ascii == 'Y' || answer.ascii == 'y';
        if (ChooseTargetDirectory(Msg::CompareChooseTo, Diskette::Second, secondIn_,
                                  sameDirectory_) == TargetResult::Escape)
            return;
        ClearRows(3, 4);
        WriteText(Pos(4, 0), a.normal, s.targetPath, 80);
        ShowMessage(Msg::DirPressEscToExit, Pos(24, 0), a.bright);
        // Set once per cycle. Compare relies on this area for both FindFirst's record and the
        // pieces it reads.
        Dos::SetTransferAddress(s.dosTransferArea);
        for (DirEntry* e = first; e; e = TakeNextMarked()) {
            s.currentEntry = e;
            // The first file's attributes, minus the marked bit, are the search attributes
            // OpenSecond gives FindFirst. That way hidden or system files can be found on the
            // second side too.
            firstAttribute_ = uint8_t(e->attributes & ~kEntryMarked);
            std::memcpy(s.fromName, NameBytes(*e), 11);
            // toName starts equal to fromName. With matching names this is the second name as it
            // stands.
            std::memcpy(s.toName, NameBytes(*e), 11);
            ClearRows(5, 23);
            std::string line(MessageText(Msg::CompareBeingCompared));
            FormatName12(s.fromName, line.data());
            WriteText(Pos(6, 0), a.normal, line);
            if (CompareWithDialogue() == Next::EndCycle) return;
        }
    }

    Next CompareWithDialogue() {
        if (!allMatching_ && AskSecondName() == EntryResult::Escape) return Next::EndCycle;
        ClearRows(12, 13);
        if (Compare() == Ended::Normally) return Next::File;
        const Attributes& a = State().attr;
        // Overwrites the kTerminatedMark that Terminate left, so the handle reads as closed
        // afterwards.
        State().targetHandle = 0;
        ClearRows(8, 13);
        ShowMessage(Msg::CompareTerminated, Pos(11, 0), a.normal);
        ShowMessage(Msg::ProceedWithNextFile, Pos(12, 0), a.normal);
        for (;;) {
            const Key key = ReadKey();
            if (key.ascii == Keys::kEnter) return Next::File;
            if (key.ascii == Keys::kEsc) return Next::EndCycle;
            Beep();
        }
    }

    // The name of the second file, then "G" to go on.
    EntryResult AskSecondName() {
        ProgramState& s = State();
        const Attributes& a = s.attr;
        ClearRows(8, 23);
        ShowMessage(Msg::CompareEnterName, Pos(8, 0), a.normal);
        // The entry field is pre-filled with the first name. A name equal to it is refused only
        // when both files are in the same directory, since the file would then be compared with
        // itself.
        std::memcpy(s.newName, s.fromName, 11);
        for (;;) {
            if (NameExtEntry() == EntryResult::Escape) return EntryResult::Escape;
            if (!sameDirectory_ || std::memcmp(s.newName, s.fromName, 11) != 0) break;
            Beep();
            ShowMessage(Msg::CompareSameName, Pos(14, 0), a.bright);
        }
        ClearRows(14, 14);
        std::memcpy(s.toName, s.newName, 11);
        ClearRows(8, 23);
        for (;;) {
            std::string line(MessageText(Msg::CompareComparedTo));
            FormatName12(s.fromName, line.data());
            // The message has placeholders: 'x' and 'y' for the drive letters, and two
            // "XXXXXXXX.XXX" fields. The first name is written at the start of the line. rfind
            // finds the second field for the other name.
            line[line.find('x')] = char(s.selectedDriveLetter);
            FormatName12(s.toName, line.data() + line.rfind("XXXXXXXX.XXX"));
            line[line.find('y')] = char(s.targetDriveLetter);
            WriteText(Pos(11, 0), a.normal, line);
            ShowMessage(Msg::CompareEnterG, Pos(12, 0), a.normal);
            const Key key = ReadKey();
            if (key.ascii == Keys::kEsc) return EntryResult::Escape;
            if (key.ascii == 'G' || key.ascii == 'g') return EntryResult::Accepted;
            Beep();
        }
    }

    Ended Compare() {
        ProgramState& s = State();
        secondOpen_ = false;
        mismatchFound_ = false;
        FilePath second = TargetFilePath(s.toName);
        // The first diskette must be in place before the source is opened. Terminate skips closing
        // a source handle that is still 0.
        if (SwapPrompt(Diskette::First, secondIn_) == SwapResult::Escape) return Terminate();
        blockNumber_ = 0;
        s.sourceHandle = OpenForRead(SourceFilePath(s.fromName).text);
        TransferChunkTable table;
        // No chunk could be set up, so nothing can be read. The comparison is terminated.
        if (BuildTransferChunks(table) == 0) return Terminate();
        const platform::FarPtr pieceBuffer = s.dosTransferArea + kFindRecordBytes;
        for (;;) {
            const ChunkFill fill = FillChunks(table, s.sourceHandle, Diskette::First, secondIn_);
            if (fill.result == SwapResult::Escape) return Terminate();
            // The second diskette is requested after every fill. The next FillChunks then asks for
            // the first diskette again.
            if (SwapPrompt(Diskette::Second, secondIn_) == SwapResult::Escape) return Terminate();
            if (!secondOpen_) {
                const SecondFile opened = OpenSecond(second);
                if (opened == SecondFile::Terminated) return Terminate();
                if (opened == SecondFile::SizeDiffers) return Finish();
            }
            if (KeyWaiting() && ReadKey().ascii == Keys::kEsc) return Terminate();
            // blockNumber_ counts 512-byte pieces across the whole file. When each chunk holds
            // whole pieces, a difference at file offset 1030 shows as block 2 (1030 = 2 × 512 + 6)
            // with displacement 6, the index k within the piece.
            for (int i = 0; i < fill.chunks; ++i) {
                const bool last = i == fill.lastChunk;
                uint32_t remaining = last ? fill.lastBytes : ChunkBytes(table[size_t(i)]);
                auto chunk = platform::Memory::Span({table[size_t(i)].segment, 0}, remaining);
                uint32_t offset = 0;
                do {
                    const uint16_t piece =
                        uint16_t(remaining < kPieceBytes ? remaining : kPieceBytes);
                    // read.bytes can be smaller than piece. Only the bytes actually read are
                    // compared, but remaining and offset still advance by the full piece.
                    const FileRead read = ReadFile(s.targetHandle, piece, pieceBuffer);
                    auto bytes = platform::Memory::Span(pieceBuffer, read.bytes);
                    for (uint16_t k = 0; k < read.bytes; ++k) {
                        if (chunk[offset + k] == bytes[k]) continue;
                        if (ReportMismatch(k, chunk[offset + k], bytes[k])) return EndOfFile();
                    }
                    ++blockNumber_;
                    remaining -= piece;
                    offset += piece;
                } while (remaining > 0);
                // The last chunk ends the file. Lengths were already found equal, so nothing more
                // needs to be read from the second file.
                if (last) return EndOfFile();
            }
        }
    }

    // Finds and opens the second file, and compares the lengths.
    SecondFile OpenSecond(FilePath& second) {
        ProgramState& s = State();
        const Attributes& a = s.attr;
        for (;;) {
            // A failure other than "not found" is reported and the search is retried. A missing
            // file lets the user enter a new name with C or stop with ESC.
            const Dos::Result found = Dos::FindFirst(second.text, firstAttribute_);
            if (found) break;
            if (found.error != uint16_t(DosError::FileNotFound) &&
                found.error != uint16_t(DosError::NoMoreFiles)) {
                ErrorReport(ErrorClass::DosFunction, uint8_t(found.error));
                continue;
            }
            Beep();
            ShowMessage(Msg::CompareNotFound, Pos(15, 0), a.bright);
            ShowMessage(Msg::CompareReplyAsFollows, Pos(16, 0), a.bright);
            ShowMessage(Msg::CompareNewName, Pos(17, 2), a.bright);
            ShowMessage(Msg::CompareEscTerminates, Pos(18, 2), a.bright);
            for (;;) {
                const Key key = ReadKey();
                if (key.ascii == 'C' || key.ascii == 'c') break;
                if (key.ascii == Keys::kEsc) {
                    ClearRows(15, 18);
                    return SecondFile::Terminated;
                }
                Beep();
            }
            if (AskSecondName() == EntryResult::Escape) return SecondFile::Terminated;
            ClearRows(12, 13);
            second = TargetFilePath(s.toName);
        }
        s.targetHandle = OpenForRead(second.text);
        secondOpen_ = true;
        uint32_t position = 0, firstLength = 0, secondLength = 0;
        // The source has already been read into the first chunks. Its current position is saved
        // (method 1), the end is sought (method 2) for its length, and then the position is
        // restored. The second file is measured the same way and then rewound to 0 before any
        // piece is read from it.
        Persist([&] { return Dos::Seek(s.sourceHandle, 1, 0, &position); });
        Persist([&] { return Dos::Seek(s.sourceHandle, 2, 0, &firstLength); });
        Persist([&] { return Dos::Seek(s.targetHandle, 2, 0, &secondLength); });
        Persist([&] { return Dos::Seek(s.targetHandle, 0, 0); });
        Persist([&] { return Dos::Seek(s.sourceHandle, 0, int32_t(position)); });
        if (firstLength == secondLength) return SecondFile::Open;
        Beep();
        ShowMessage(Msg::CompareSizeDiffers, Pos(15, 0), a.bright);
        ShowMessage(Msg::PressAnyKeyToContinue, Pos(16, 0), a.bright);
        ReadKey();
        // Files of different length are not compared. This still ends normally, so the cycle goes
        // on with the next file without the "terminated" prompt.
        return SecondFile::SizeDiffers;
    }

    // Shows one differing byte and waits; true when the user ends the
    // comparison of this file with ESC.
    bool ReportMismatch(uint16_t displacement, uint8_t first, uint8_t second) {
        ProgramState& s = State();
        const Attributes& a = s.attr;
        mismatchFound_ = true;
        std::string where(MessageText(Msg::CompareMismatchAt));
        // The flag is cleared in the shared state before the two numbers are formatted.
        s.iteratorFlags &= uint8_t(~kZeroSuppress);
        FormatDecimal(blockNumber_, where.data() + kBlockAt, 7);
        FormatDecimal(displacement, where.data() + kDisplacementAt, 3);
        std::string bytes(MessageText(Msg::CompareMismatchedBytes));
        // Each differing byte is shown twice: as a raw character and as two hex digits.
        bytes[kFirstByteAt] = char(first);
        bytes[kFirstHexAt] = HexByte(first).high;
        bytes[kFirstHexAt + 1] = HexByte(first).low;
        bytes[kSecondByteAt] = char(second);
        bytes[kSecondHexAt] = HexByte(second).high;
        bytes[kSecondHexAt + 1] = HexByte(second).low;
        WriteText(Pos(15, 0), a.bright, where);
        WriteText(Pos(16, 0), a.bright, bytes);
        ShowMessage(Msg::PressAnyKeyToContinue, Pos(17, 0), a.bright);
        Beep();
        const Key key = ReadKey();
        ClearRows(15, 17);
        return key.ascii == Keys::kEsc;
    }

    Ended EndOfFile() {
        // With matching names, no closing message or keypress is asked per file, so a run over
        // many identical files does not stop. Mismatches are still reported one by one.
        if (!allMatching_) {
            const Attributes& a = State().attr;
            ShowMessage(mismatchFound_ ? Msg::CompareFinished : Msg::CompareIdentical, Pos(15, 0),
                        a.bright);
            ShowMessage(Msg::PressAnyKeyToContinue, Pos(16, 0), a.bright);
            ReadKey();
        }
        return Finish();
    }

    Ended Finish() {
        ProgramState& s = State();
        CloseFile(s.sourceHandle);
        s.sourceHandle = 0;
        if (secondOpen_) CloseFile(s.targetHandle);
        s.targetHandle = 0;
        return Ended::Normally;
    }

    Ended Terminate() {
        ProgramState& s = State();
        // The source may not be open yet when ESC comes at the first swap prompt. A zero handle
        // means there is nothing to close.
        if (s.sourceHandle != 0) CloseFile(s.sourceHandle);
        s.sourceHandle = 0;
        if (secondOpen_) CloseFile(s.targetHandle);
        s.targetHandle = kTerminatedMark;
        return Ended::Terminated;
    }

    bool sameDirectory_ = false;
    bool secondOpen_ = false;
    // Set by ChooseTargetDirectory and passed to every SwapPrompt and FillChunks. It decides
    // whether diskette swaps are prompted.
    bool secondIn_ = false;
    bool allMatching_ = false;
    bool mismatchFound_ = false;
    uint8_t firstAttribute_ = 0;
    // Zero-based index of the 512-byte piece being compared. Reset at the start of each file.
    uint32_t blockNumber_ = 0;
};

}  // namespace

void FileCompare() {
    CompareService service;
    service.Run();
}

}  // namespace quenbrix
