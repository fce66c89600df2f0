#include "fileservices/FileCopy.h"

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "core/ProgramState.h"
#include "directory/DirectoryTree.h"
#include "directory/FileList.h"
#include "directory/Messages.h"
#include "directory/SelectionArgument.h"
#include "disk/FatTable.h"
#include "disk/FileOps.h"
#include "disk/FilePaths.h"
#include "fileservices/Messages.h"
#include "fileservices/NameEntry.h"
#include "fileservices/Replacement.h"
#include "platform/Dos.h"
#include "platform/Machine.h"
#include "screen/KeyInput.h"
#include "screen/Messages.h"
#include "screen/ScreenRows.h"
#include "screen/TextScreen.h"

namespace quenbrix {

namespace {

namespace Dos = platform::Dos;

// The largest piece of a whole 64 KB chunk that DOS is given at once.
constexpr uint16_t kWholeChunkBytes = 0xFE00;

// A DOS call on a path repeated through the error box until it succeeds;
// "file not found" counts as done (there is nothing to change or remove).
template <typename Call>
void UntilDone(Call call) {
    Persist([&] {
        Dos::Result r = call();
        if (!r && r.error == uint16_t(DosError::FileNotFound)) r.ok = true;
        return r;
    });
}

enum class Outcome : uint8_t { Done, Failed };
enum class NameAnswer : uint8_t { Copy, Skip, Terminate };

class CopyService {
public:
    void Run() {
        ProgramState& s = State();
        StartTwoDriveService(MessageText(Msg::CopyTitle));
        s.listFlags |= kListNumbered;
        for (;;) {
            if (SelectFiles() == SelectResult::Escape) break;
            ClearRows(3, 24);
            DirEntry* first = TakeLowestNumbered();
            if (!first) continue;
            ShowPathLine();
            if (ChooseTargetDirectory(Msg::CopyChooseTo, Diskette::Target, targetIn_,
                                      sameDirectory_) == TargetResult::Escape) {
                HideCursor();
                ShowPathLine();
                continue;
            }
            WriteText(Pos(4, 0), s.attr.normal, s.targetPath, 80);
            if (!SpaceSuffices(*first)) {
                RefuseSelection();
                continue;
            }
            CopyFiles(first);
            EndCycle();
        }
        EndTwoDriveService();
    }

private:
    // Whether the whole selection fits on the target drive: the clusters it
    // needs there against the free ones, and when those are too few, with
    // the clusters of the same-named files that the copy will overwrite.
    bool SpaceSuffices(const DirEntry& taken) {
        ProgramState& s = State();
        const Dos::FreeSpace f = Dos::GetFreeSpace(uint8_t(s.targetDrive + 1));
        if (f.sectorsPerCluster == 0xFFFF || f.sectorsPerCluster == 0 || f.bytesPerSector == 0)
            return false;
        auto clusters = [&](uint32_t size) {
            const uint32_t sectors = size / f.bytesPerSector + (size % f.bytesPerSector ? 1 : 0);
            return sectors / f.sectorsPerCluster + (sectors % f.sectorsPerCluster ? 1 : 0);
        };
        // The selection in directory order: the entry already taken and
        // every one still marked.
        auto selected = [&](const DirEntry& e) {
            return &e == &taken || (e.name[0] != kEntryNeverUsed && IsPlausibleEntry(e) &&
                                    Has(e.attributes, kEntryMarked));
        };
        uint32_t needed = 0;
        for (DirEntry *e = DirFirst(), *limit = DirLimit(); e < limit; ++e)
            if (selected(*e)) needed += clusters(e->size);
        uint32_t free = f.freeClusters;
        if (needed <= free) return true;
        // Copies within one directory get new names: nothing of the
        // selection is overwritten, so nothing is credited.
        if (sameDirectory_) return false;

        Dos::SetTransferAddress(s.dosTransferArea);
        for (DirEntry *e = DirFirst(), *limit = DirLimit(); e < limit; ++e) {
            if (!selected(*e)) continue;
            // The name as stored, blanks and all, which DOS packs again.
            char pattern[96];
            size_t n = 0;
            const char* to = s.targetPath + 8;
            while (n < 73 && to[n] != 0) pattern[n] = to[n], ++n;
            if (n == 0 || pattern[n - 1] != '\\') pattern[n++] = '\\';
            std::memcpy(pattern + n, e->name, 8);
            n += 8;
            if (e->extension[0] != ' ') {
                pattern[n++] = '.';
                std::memcpy(pattern + n, e->extension, 3);
                n += 3;
            }
            pattern[n] = 0;
            const auto visible =
                uint8_t(FileAttribute::ReadOnly | FileAttribute::Hidden | FileAttribute::System);
            if (!Dos::FindFirst(pattern, visible)) continue;
            auto bytes = platform::Memory::Span(s.dosTransferArea, sizeof(platform::FindRecord));
            free += clusters(RecordAt<platform::FindRecord>(bytes.data()).size);
            if (needed <= free) return true;
        }
        return false;
    }

    void RefuseSelection() {
        const Attributes& a = State().attr;
        ClearRows(3, 24);
        ShowMessage(Msg::CopyNoSpace1, Pos(11, 0), a.bright);
        ShowMessage(Msg::CopyNoSpace2, Pos(12, 0), a.bright);
        ShowMessage(Msg::CopyNoSpace3, Pos(13, 0), a.bright);
        ShowMessage(Msg::PressAnyKeyToReturn, Pos(14, 0), a.bright);
        Beep();
        ReadKey();
        // The target was asked for to look at its space: the source's
        // diskette goes back in for the list.
        SwapPrompt(Diskette::Source, targetIn_);
        ShowPathLine();
    }

    // The files of one cycle, in the order of their sequence numbers.
    void CopyFiles(DirEntry* first) {
        ProgramState& s = State();
        for (DirEntry* e = first; e; e = TakeLowestNumbered()) {
            s.currentEntry = e;
            sourceAttribute_ = uint8_t(e->attributes & ~kEntryMarked);
            std::memcpy(s.fromName, NameBytes(*e), 11);
            std::memcpy(s.toName, NameBytes(*e), 11);
            ClearRows(5, 24);
            std::string line(MessageText(Msg::CopyBeingCopied));
            FormatName12(s.fromName, line.data());
            WriteText(Pos(6, 0), s.attr.normal, line);

            bool terminated = false;
            if (sameDirectory_) {
                const NameAnswer answer = AskNewName();
                if (answer == NameAnswer::Skip) continue;
                terminated = answer == NameAnswer::Terminate;
            } else {
                terminated = SwapPrompt(Diskette::Source, targetIn_) == SwapResult::Escape;
            }
            if (!terminated)
                terminated = CopyOneFile(SourceFilePath(s.fromName), TargetFilePath(s.toName)) ==
                             Outcome::Failed;
            if (terminated && !GoOnAfterTermination()) return;
        }
    }

    NameAnswer AskNewName() {
        ProgramState& s = State();
        const Attributes& a = s.attr;
        std::memcpy(s.newName, s.fromName, 11);
        ShowMessage(Msg::CopyEnterNewName, Pos(8, 0), a.normal);
        ShowMessage(Msg::CopyEscWillEnd, Pos(9, 0), a.normal);
        for (;;) {
            if (NameExtEntry() == EntryResult::Escape) return NameAnswer::Terminate;
            if (std::memcmp(s.newName, s.fromName, 11) != 0) break;
            Beep();
            ShowMessage(Msg::CopySameName, Pos(14, 0), a.bright);
        }
        std::memcpy(s.toName, s.newName, 11);
        ClearRows(8, 24);
        for (;;) {
            ShowCopiedTo();
            ShowMessage(Msg::CopyEnterG, Pos(12, 0), a.normal);
            ShowMessage(Msg::CopyOrEscToIgnore, Pos(13, 0), a.normal);
            const Key key = ReadKey();
            if (key.ascii == Keys::kEsc) return NameAnswer::Skip;
            if (key.ascii == 'G' || key.ascii == 'g') return NameAnswer::Copy;
            Beep();
        }
    }

    void ShowCopiedTo() {
        const ProgramState& s = State();
        std::string line(MessageText(Msg::CopyCopiedTo));
        FormatName12(s.fromName, line.data());
        line[line.find('x')] = char(s.selectedDriveLetter);
        FormatName12(s.toName, line.data() + line.rfind("XXXXXXXX.XXX"));
        line[line.find('y')] = char(s.targetDriveLetter);
        WriteText(Pos(11, 0), s.attr.normal, line);
    }

    // "You have terminated the COPY.": true when the user goes on with the
    // next file, false when the cycle ends.
    static bool GoOnAfterTermination() {
        const Attributes& a = State().attr;
        ClearRows(11, 13);
        ShowMessage(Msg::CopyTerminated, Pos(11, 0), a.normal);
        ShowMessage(Msg::ProceedWithNextFile, Pos(12, 0), a.normal);
        ShowMessage(Msg::DirPressEscToExit, Pos(13, 2), a.normal);
        for (;;) {
            const Key key = ReadKey();
            if (key.ascii == Keys::kEnter) return true;
            if (key.ascii == Keys::kEsc) return false;
            Beep();
        }
    }

    Outcome CopyOneFile(const FilePath& from, const FilePath& to) {
        targetOpen_ = false;
        replacement_.reset();
        const Outcome outcome = Transfer(from, to);
        // The source's diskette back for the next file or for the list.
        SwapPrompt(Diskette::Source, targetIn_);
        return outcome;
    }

    Outcome Transfer(const FilePath& from, const FilePath& to) {
        ProgramState& s = State();
        if (SwapPrompt(Diskette::Source, targetIn_) == SwapResult::Escape) return Outcome::Failed;
        s.sourceHandle = OpenForRead(from.text);
        TransferChunkTable table;
        if (BuildTransferChunks(table) == 0) return Abort(false);
        for (;;) {
            const ChunkFill fill = FillChunks(table, s.sourceHandle, Diskette::Source, targetIn_);
            if (fill.result == SwapResult::Escape) return Abort(false);
            if (SwapPrompt(Diskette::Target, targetIn_) == SwapResult::Escape) return Abort(false);
            if (!targetOpen_) {
                targetOpen_ = true;
                OpenTarget(to);
            }
            if (KeyWaiting() && ReadKey().ascii == Keys::kEsc) return Abort(false);
            for (int i = 0; i < fill.chunks; ++i) {
                if (SwapPrompt(Diskette::Target, targetIn_) == SwapResult::Escape)
                    return Abort(false);
                const uint16_t bytes = i == fill.lastChunk ? fill.lastBytes : ChunkBytes(table[i]);
                if (bytes == 0) continue;
                const platform::FarPtr at{table[i].segment, table[i].offset};
                // DOS writes fewer bytes than asked only when the disk is
                // full: the copy is incomplete.
                if (WriteFile(s.targetHandle, bytes, at) < bytes) return Abort(true);
            }
            if (fill.lastChunk >= 0) break;
        }
        CloseFile(s.sourceHandle);
        s.sourceHandle = 0;
        const DirEntry& source = *s.currentEntry;
        Dos::SetFileDateTime(s.targetHandle, source.date, source.time);
        CloseFile(s.targetHandle);
        s.targetHandle = 0;
        if (replacement_ && !SwitchToReplacement(*replacement_, sourceAttribute_)) {
            // The entries are not where DOS said (the disk changed under
            // the copy): the old file stays, the new one goes.
            targetOpen_ = false;
            RemoveWritten();
            return Outcome::Failed;
        }
        return Outcome::Done;
    }

    // The file the copy writes: where the target drive has room for both,
    // a temporary beside the file of that name, which takes its place when
    // complete (Replacement.h); else the target itself, created over any
    // file of that name (an existing read-only, hidden or system one is
    // replaced like any other).
    void OpenTarget(const FilePath& to) {
        ProgramState& s = State();
        RemoveLeftoverTemporaries(to);
        replacement_ = PlanReplacement(to, s.targetDrive, s.currentEntry->size);
        if (replacement_) {
            s.targetHandle = CreateTemporary(*replacement_);
            if (s.targetHandle != 0) {
                written_ = replacement_->temporary;
                return;
            }
            replacement_.reset();
        }
        written_ = to;
        UntilDone([&] { return Dos::SetAttributes(to.text, 0); });
        s.targetHandle = CreateFile(to.text, sourceAttribute_);
    }

    void RemoveWritten() {
        UntilDone([&] { return Dos::SetAttributes(written_.text, 0); });
        UntilDone([&] { return Dos::Delete(written_.text); });
    }

    // Closes what is open and removes the incomplete file written.
    Outcome Abort(bool diskFull) {
        ProgramState& s = State();
        CloseFile(s.sourceHandle);
        s.sourceHandle = 0;
        if (targetOpen_) {
            targetOpen_ = false;
            // Closing the file writes its directory entry: never onto the
            // source's diskette, so the target's comes back first.
            SwapPrompt(Diskette::Target, targetIn_, SwapEscape::Insist);
            CloseFile(s.targetHandle);
            s.targetHandle = 0;
            RemoveWritten();
        }
        if (diskFull) {
            Beep();
            ShowMessage(Msg::CopyDiskFull, Pos(14, 0), s.attr.bright);
        }
        return Outcome::Failed;
    }

    void EndCycle() {
        ProgramState& s = State();
        SwapPrompt(Diskette::Source, targetIn_);
        if (s.targetDrive == s.selectedDrive) {
            // The drive in memory changed on the disk: its FAT is read
            // again, so that directories read from now on (the list of new
            // files, a directory chosen later) follow the chains as they are.
            LoadFat();
            if (sameDirectory_) LoadDirectory(s.currentDirCluster);
            else RefreshFreeSpace();
        }
        HideCursor();
        ShowPathLine();
    }

    bool sameDirectory_ = false;
    bool targetOpen_ = false;
    std::optional<Replacement> replacement_;  // the copy replaces a file through a temporary
    FilePath written_;                        // the file the copy writes
    bool targetIn_ = false;
    uint8_t sourceAttribute_ = 0;
};

}  // namespace

uint16_t ChunkBytes(const TransferChunk& chunk) {
    return chunk.length == 0 ? kWholeChunkBytes : uint16_t(chunk.length & ~0x1FFu);
}

ChunkFill FillChunks(const TransferChunkTable& table, uint16_t handle, Diskette diskette,
                     bool& secondIn) {
    ChunkFill fill;
    for (int i = 0; i < kMaxTransferChunks && table[size_t(i)].segment != 0xFFFF; ++i) {
        if (SwapPrompt(diskette, secondIn) == SwapResult::Escape) {
            fill.result = SwapResult::Escape;
            return fill;
        }
        const TransferChunk& chunk = table[size_t(i)];
        const uint16_t wanted = ChunkBytes(chunk);
        const FileRead read = ReadFile(handle, wanted, {chunk.segment, chunk.offset});
        fill.chunks = i + 1;
        if (read.bytes < wanted) {
            fill.lastChunk = i;
            fill.lastBytes = read.bytes;
            break;
        }
    }
    return fill;
}

void FileCopy() {
    CopyService service;
    service.Run();
}

}  // namespace quenbrix
