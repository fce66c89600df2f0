#include "fileservices/FilePrint.h"

#include <cstring>

#include "core/ProgramState.h"
#include "directory/DirectoryTree.h"
#include "directory/DriveLoad.h"
#include "directory/FileList.h"
#include "disk/DiskArea.h"
#include "disk/FileOps.h"
#include "disk/FilePaths.h"
#include "fileservices/FileNames.h"
#include "fileservices/Messages.h"
#include "platform/Dos.h"
#include "platform/Machine.h"
#include "screen/KeyInput.h"
#include "screen/NumberFormat.h"
#include "screen/ScreenRows.h"
#include "screen/TextScreen.h"

namespace quenbrix {

namespace {

namespace Memory = platform::Memory;

constexpr uint16_t kBlockBytes = 512;
constexpr uint16_t kLineBytes = 16;
constexpr uint16_t kDumpLineLength = 71;
constexpr uint8_t kTabStop = 8;
// Every line end of the printouts: line feed, then carriage return.
constexpr uint8_t kFileEnd[4] = {0x0A, 0x0D, 0x0A, 0x0D};

// What the printing of a file came to.
enum class Outcome : uint8_t { Done, Skipped, Ended };

// The 512-byte block buffer behind the DOS transfer area.
platform::FarPtr BlockBuffer() { return State().dosTransferArea + 43u; }

// Sends `count` bytes from machine memory to the printer in one DOS call.
void Send(platform::FarPtr bytes, uint16_t count) {
    WriteFile(platform::Dos::kPrinterHandle, count, bytes);
}

// Sends host bytes through the scratch sector.
void SendBytes(const uint8_t* bytes, uint16_t count) {
    const platform::FarPtr at = ScratchSector();
    std::memcpy(Memory::Span(at, count).data(), bytes, count);
    Send(at, count);
}

void SendFileEnd() { SendBytes(kFileEnd, sizeof kFileEnd); }

void ClearSuspension() { ClearRows(18, 21); }

// After a block (text) or a line (dump): a waiting key other than ESC is
// dropped; ESC suspends printing until the user says how to go on.
Outcome SuspensionTest() {
    if (!KeyWaiting()) return Outcome::Done;
    if (ReadKey().ascii != Keys::kEsc) return Outcome::Done;
    while (KeyWaiting()) ReadKey();
    const uint8_t bright = State().attr.bright;
    ShowMessage(Msg::PrintSuspended, Pos(18, 0), bright);
    ShowMessage(Msg::PrintSuspendedEsc, Pos(19, 0), bright);
    ShowMessage(Msg::PrintSuspendedResume, Pos(20, 0), bright);
    ShowMessage(Msg::PrintSuspendedSkip, Pos(21, 0), bright);
    for (;;) {
        const uint8_t c = ReadKey().ascii;
        if (c == 'C' || c == 'c') {
            ClearSuspension();
            return Outcome::Done;
        }
        if (c == 'N' || c == 'n' || c == Keys::kEsc) {
            ClearSuspension();
            return c == Keys::kEsc ? Outcome::Ended : Outcome::Skipped;
        }
        Beep();
    }
}

// Reads the next block of the open file into the zeroed block buffer;
// returns the bytes delivered (0 at the end of the file).
uint16_t ReadBlock() {
    const platform::FarPtr buffer = BlockBuffer();
    std::memset(Memory::Span(buffer, kBlockBytes).data(), 0, kBlockBytes);
    return ReadFile(State().sourceHandle, kBlockBytes, buffer).bytes;
}

// Text: every byte as it is, one DOS call each, a TAB as blanks up to the
// next multiple of eight columns.
Outcome PrintText() {
    uint16_t printColumn = 0;
    for (;;) {
        const uint16_t delivered = ReadBlock();
        if (delivered == 0) return Outcome::Done;
        const auto block = Memory::Span(BlockBuffer(), delivered);
        for (uint16_t i = 0; i < delivered; ++i) {
            const uint8_t byte = block[i];
            if (byte == 0x09) {
                do {
                    PrintByte(' ');
                    ++printColumn;
                } while (printColumn % kTabStop != 0);
                continue;
            }
            PrintByte(byte);
            if (byte == 0x0D) printColumn = 0;
            else if (byte != 0x0A) ++printColumn;
        }
        const Outcome outcome = SuspensionTest();
        if (outcome != Outcome::Done) return outcome;
    }
}

// 20h-7Eh as themselves, except "^" and "`"; everything else as ".".
uint8_t DumpChar(uint8_t byte) {
    if (byte < 0x20 || byte > 0x7E || byte == '^' || byte == '`') return '.';
    return byte;
}

// One 71-byte dump line of `count` (1-16) bytes at `offset` in the block.
void FormatDumpLine(const uint8_t* bytes, uint16_t offset, uint16_t count, uint8_t* line) {
    std::memset(line, ' ', kDumpLineLength);
    char* text = reinterpret_cast<char*>(line);
    FormatDecimal(offset, text + 6, 4);
    line[10] = '(';
    const HexPair high = HexByte(uint8_t(offset >> 8)), low = HexByte(uint8_t(offset));
    text[11] = high.high;
    text[12] = high.low;
    text[13] = low.high;
    text[14] = low.low;
    line[15] = ')';
    if (count > 8) line[34] = '-';
    for (uint16_t i = 0; i < count; ++i) {
        const HexPair pair = HexByte(bytes[i]);
        const int at = i < 8 ? 18 + 2 * i : 35 + 2 * (i - 8);
        text[at] = pair.high;
        text[at + 1] = pair.low;
        line[53 + i] = DumpChar(bytes[i]);
    }
    line[69] = 0x0A;
    line[70] = 0x0D;
}

// Dump: per block the file end mark, the header with the block number, and
// one line per 16 bytes.
Outcome PrintDump() {
    for (uint32_t blockNumber = 0;; ++blockNumber) {
        const uint16_t delivered = ReadBlock();
        if (delivered == 0) return Outcome::Done;
        SendFileEnd();
        uint8_t header[16];
        const std::string_view sector = MessageText(Msg::PrintSectorHeader);
        std::memcpy(header, sector.data(), 7);
        FormatDecimal(blockNumber, reinterpret_cast<char*>(header) + 7, 7);
        header[14] = 0x0A;
        header[15] = 0x0D;
        SendBytes(header, sizeof header);
        uint8_t block[kBlockBytes];
        std::memcpy(block, Memory::Span(BlockBuffer(), delivered).data(), delivered);
        for (uint16_t lineOffset = 0; lineOffset < delivered; lineOffset += kLineBytes) {
            const uint16_t left = uint16_t(delivered - lineOffset);
            uint8_t line[kDumpLineLength];
            FormatDumpLine(block + lineOffset, lineOffset, left < kLineBytes ? left : kLineBytes,
                           line);
            SendBytes(line, kDumpLineLength);
            const Outcome outcome = SuspensionTest();
            if (outcome != Outcome::Done) return outcome;
        }
    }
}

// Asks how to print one file and prints it.
Outcome PrintFile(DirEntry& entry) {
    ProgramState& s = State();
    const uint8_t normal = s.attr.normal;
    ClearRows(3, 4);
    ShowFileLine(entry);
    std::memcpy(s.fromName, NameBytes(entry), 11);
    ClearRows(5, 24);
    ShowMessage(Msg::PrintOptions, Pos(6, 0), normal);
    ShowMessage(Msg::PrintOptionText1, Pos(8, 0), normal);
    ShowMessage(Msg::PrintOptionText2, Pos(9, 0), normal);
    ShowMessage(Msg::PrintOptionDump, Pos(10, 0), normal);
    ShowMessage(Msg::PrintOptionSkip, Pos(11, 0), normal);
    ShowMessage(Msg::PrintOptionEsc, Pos(12, 0), normal);
    bool dump = false;
    for (;;) {
        const uint8_t c = ReadKey().ascii;
        if (c == Keys::kEsc) return Outcome::Ended;
        if (c == 'N' || c == 'n') return Outcome::Skipped;
        if (c == 'P' || c == 'p' || c == 'D' || c == 'd') {
            dump = c == 'D' || c == 'd';
            break;
        }
        Beep();
    }
    s.sourceHandle = OpenForRead(SourceFilePath(s.fromName).text);
    const Outcome outcome = dump ? PrintDump() : PrintText();
    CloseFile(s.sourceHandle);
    s.sourceHandle = 0;
    SendFileEnd();
    return outcome;
}

}  // namespace

void FilePrint() {
    ProgramState& s = State();
    ServiceHeader(MessageText(Msg::PrintTitle));
    LoadDrive();
    ShowVolumeLabel();
    for (;;) {
        ClearRows(3, 24);
        if (SelectFiles() == SelectResult::Escape) {
            s.sourceHandle = 0;
            return;
        }
        ClearRows(3, 24);
        DirEntry* entry = TakeNextMarked();
        if (!entry) continue;
        ShowPathLine();
        Outcome outcome = Outcome::Done;
        for (; entry && outcome != Outcome::Ended; entry = TakeNextMarked())
            outcome = PrintFile(*entry);
        while (TakeNextMarked()) {
        }
        ShowPathLine();
    }
}

}  // namespace quenbrix
