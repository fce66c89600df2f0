/*
 * Shared steps of copy and compare when two drives are involved. StartTwoDriveService loads the
 * selected drive. ChooseTargetDirectory saves that drive's chooser, tree and current directory,
 * asks for the target diskette through SwapPrompt, scans the target with a TargetDriveScan, runs
 * the chooser, and then restores the saved state. EndTwoDriveService clears the file handles. The
 * caller's `secondIn` flag and the BIOS single-drive byte are kept in step by SwapPrompt, and
 * ForgetSecondDiskette resets the byte at start and end.
 */
#include "fileservices/TwoDriveFrame.h"

#include <cstring>

#include "core/ProgramState.h"
#include "directory/Chooser.h"
#include "directory/DirectoryTree.h"
#include "directory/DriveLoad.h"
#include "directory/FileList.h"
#include "directory/Messages.h"
#include "disk/FilePaths.h"
#include "fileservices/Messages.h"
#include "fileservices/TargetDriveScan.h"
#include "platform/Machine.h"
#include "screen/KeyInput.h"
#include "screen/Messages.h"
#include "screen/ScreenRows.h"
#include "screen/TextScreen.h"

namespace quenbrix {

namespace {

// Target and Second both mean the second diskette, so the result can be compared directly with
// `secondIn`.
bool IsSecond(Diskette d) { return d == Diskette::Target || d == Diskette::Second; }

MessageId InsertMessage(Diskette d) {
    switch (d) {
        case Diskette::Source: return Msg::SwapInsertSource;
        case Diskette::Target: return Msg::SwapInsertTarget;
        case Diskette::First: return Msg::SwapInsertFirst;
        case Diskette::Second: return Msg::SwapInsertSecond;
    }
    return Msg::SwapInsertSource;
}

Diskette Counterpart(Diskette d) {
    switch (d) {
        case Diskette::Source: return Diskette::Target;
        case Diskette::Target: return Diskette::Source;
        case Diskette::First: return Diskette::Second;
        case Diskette::Second: return Diskette::First;
    }
    return Diskette::Source;
}

// The length of a path field up to its first NUL or blank; the rest of
// the field is filled with NUL.
size_t EndPathField(char* field) {
    size_t n = 0;
    while (n < kPathFieldBytes && field[n] != 0 && field[n] != ' ') ++n;
    std::memset(field + n, 0, kPathFieldBytes - n);
    return n;
}

}  // namespace

SwapResult SwapPrompt(Diskette wanted, bool& secondIn, SwapEscape escape) {
    ProgramState& s = State();
    // For example, with `secondIn` true and Second wanted, no prompt appears because that diskette
    // is already in.
    if (!(s.runFlags & kSameDrive) || IsSecond(wanted) == secondIn) return SwapResult::GoOn;
    const Attributes& a = s.attr;
    ShowMessage(InsertMessage(wanted), Pos(21, 24), a.bright);
    ShowMessage(Msg::PressAnyKeyToContinue, Pos(22, 24), a.bright);
    if (escape == SwapEscape::Allowed) ShowMessage(Msg::DirPressEscToExit, Pos(23, 26), a.bright);
    else ShowMessage(Msg::CopyRemovePartial, Pos(23, 24), a.bright);
    // Only ESC is handled specially; under Insist it beeps and waits for another key, and any
    // other key ends the loop.
    for (;;) {
        const Key key = ReadKey();
        if (key.ascii == Keys::kEsc) {
            if (escape == SwapEscape::Insist) {
                Beep();
                continue;
            }
            ClearRows(21, 23);
            return SwapResult::Escape;
        }
        break;
    }
    ClearRows(21, 23);
    // The flag and the single-drive byte change only here, after a key other than ESC.
    secondIn = IsSecond(wanted);
    platform::Memory::SetByte(platform::BiosData::kSingleDriveByte, secondIn ? 1 : 0);
    return SwapResult::GoOn;
}

TargetResult ChooseTargetDirectory(MessageId prompt, Diskette second, bool& secondIn,
                                   bool& sameDirectory) {
    ProgramState& s = State();
    sameDirectory = false;
    // The field starts as the selected drive's root ("X:\" followed by NULs), and stays that way
    // unless a directory is chosen.
    char* to = s.targetPath + kTargetPathLabel;
    std::memset(to, 0, kPathFieldBytes);
    to[0] = char(s.selectedDriveLetter);
    to[1] = ':';
    to[2] = '\\';

    // What the chooser and the tree walk leave behind is the selected
    // drive's again afterwards.
    const ChooserState chooser = Chooser();
    const TreeArea tree = ActiveTree();
    const uint8_t chooserFlags = s.chooserFlags;
    const uint16_t currentDirCluster = s.currentDirCluster;
    auto restore = [&] {
        Chooser() = chooser;
        ActiveTree() = tree;
        s.chooserFlags = chooserFlags;
        s.currentDirCluster = currentDirCluster;
    };

    // With the target on the selected drive, the chooser runs only if that drive's tree has
    // sub-directories.
    bool useChooser = HasSubdirectories();
    bool swapped = false;
    if (s.targetDrive != s.selectedDrive) {
        ClearRows(3, 24);
        const bool before = secondIn;
        if (SwapPrompt(second, secondIn) == SwapResult::Escape) return TargetResult::Escape;
        // Records whether the prompt actually changed diskettes, so a later cancel asks for the
        // source diskette only in that case.
        swapped = secondIn != before;
        TargetDriveScan scan;
        useChooser = scan.Run() == ScanResult::ChooserNeeded;
        to[0] = char(s.targetDriveLetter);
        // When the target has no sub-directories, its root "T:\" is the answer, so the selected
        // drive's state is restored at once.
        if (!useChooser) {
            restore();
            ShowVolumeLabel();
        }
    }

    if (useChooser) {
        ClearRows(22, 22);
        ShowMessage(prompt, Pos(22, 5), s.attr.bright);
        FillCells(Pos(22, 0), s.attr.bright, 80, false);
        // restore() puts back the saved chooserFlags, which clears this bit again afterwards.
        s.chooserFlags |= kChooserNoDosMark;
        const ChooseResult result = ChooseDirectory();
        ClearRows(22, 22);
        if (result == ChooseResult::Chosen) {
            const char* from = ChooserPathField();
            // Reads up to 72 bytes after the three-byte root and trims trailing blanks, never
            // below the root. For example, "C:\DOS" followed by blanks gives n = 6; the result is
            // then clipped to the field size.
            size_t n = 3 + 72;
            while (n > 3 && from[n - 1] == ' ') --n;
            if (n > kPathFieldBytes) n = kPathFieldBytes;
            std::memcpy(to, from, n);
        }
        restore();
        ShowVolumeLabel();
        if (result == ChooseResult::Cancelled) {
            // The result is not checked, so ESC at this prompt still ends in Escape.
            if (swapped) SwapPrompt(Counterpart(second), secondIn);
            ShowPathLine();
            return TargetResult::Escape;
        }
    }

    // Both fields end at their first NUL or blank, so "A:\DATA" and "A:\DATA " compare equal: both
    // lengths are 7 and the bytes match.
    const size_t toLength = EndPathField(to);
    const size_t fromLength = EndPathField(s.selectedPath + kSourcePathLabel);
    sameDirectory =
        toLength == fromLength && std::memcmp(to, s.selectedPath + kSourcePathLabel, toLength) == 0;
    ShowPathLine();
    return TargetResult::Chosen;
}

namespace {

// With both drives on one diskette drive, DOS's single-drive byte names the
// first diskette's drive again.
void ForgetSecondDiskette() {
    if (State().runFlags & kSameDrive)
        platform::Memory::SetByte(platform::BiosData::kSingleDriveByte, 0);
}

}  // namespace

void StartTwoDriveService(std::string_view title) {
    ForgetSecondDiskette();
    ServiceHeader(title);
    LoadDrive();
    ShowVolumeLabel();
}

void EndTwoDriveService() {
    HideCursor();
    ForgetSecondDiskette();
    ProgramState& s = State();
    s.sourceHandle = 0;
    s.targetHandle = 0;
}

}  // namespace quenbrix
