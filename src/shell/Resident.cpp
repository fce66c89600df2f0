#include "shell/Resident.h"

#include <algorithm>
#include <array>
#include <string>

#include "core/Program.h"
#include "core/ReturnToMenu.h"
#include "core/WorkBuffer.h"
#include "disk/ErrorReport.h"
#include "platform/Bios.h"
#include "platform/Dos.h"
#include "screen/TextScreen.h"
#include "shell/MainLoop.h"
#include "shell/Messages.h"
#include "shell/StartUp.h"

namespace quenbrix {

using platform::FarPtr;
using platform::Registers;
namespace Memory = platform::Memory;
namespace BiosData = platform::BiosData;
namespace Bios = platform::Bios;
namespace Dos = platform::Dos;

namespace {

constexpr FarPtr kActivePage{0x0040, 0x0062};
constexpr uint16_t kVectorBytes = 0x100;  // vectors 00h-3Fh
constexpr uint16_t kInstallSnapshotBelowTop = 0x20, kPopUpSnapshotBelowTop = 0x10;
constexpr uint16_t kScreenBytes = 4000;   // page 0: 80 x 25 characters and attributes
constexpr uint32_t kParkedBytes = 12384;  // the rest of the 16 KB colour buffer
constexpr uint16_t kColourSegment = 0xB800;
constexpr uint8_t kMonoMode = 7;
constexpr uint8_t kCtrlRelease = 0x9D;
constexpr uint16_t kEnterKey = 0x1C0D, kF3Key = 0x3D00;
constexpr uint16_t kDisplayBits = 0x30;  // equipment word: 11 monochrome, 10 80-column colour
constexpr uint16_t kMonoDisplay = 0x30, kColourDisplay = 0x20;
constexpr uint8_t kBreakBit = 0x80;
constexpr uint8_t kLastConsoleFunction = 0x0C;

// DOS functions the tracker lets through untracked: those that never return
// (00h, 31h, 4Ch, and 4Bh, which runs another program first), 26h, and 0Bh,
// which programs call all the time to look for a key. Functions beyond the
// table are tracked.
constexpr std::array<bool, 0x58> kUntracked = [] {
    std::array<bool, 0x58> table{};
    for (uint8_t function : {0x00, 0x0B, 0x26, 0x31, 0x4B, 0x4C}) table[function] = true;
    return table;
}();

bool Untracked(uint8_t function) { return function < kUntracked.size() && kUntracked[function]; }

// Counts a call in progress for as long as its frame lives.
class InProgress {
public:
    explicit InProgress(uint16_t& count) : count_(count) { ++count_; }
    ~InProgress() { --count_; }
    InProgress(const InProgress&) = delete;
    InProgress& operator=(const InProgress&) = delete;

private:
    uint16_t& count_;
};

// A tracked DOS call that does not come back through the tracker (a key
// script ran out while it waited, the error box of another copy of the
// program went back to its menu) stops being tracked.
class TrackedFrame {
public:
    TrackedFrame(ResidentState& rs, uint32_t call) : rs_(rs), call_(call) {}
    ~TrackedFrame() {
        if (returned_ || rs_.trackedCall != call_) return;
        rs_.trackedCall = 0;
        rs_.dosNesting = 0;
        rs_.dosCallActive = rs_.inDos = rs_.consoleCall = rs_.bufferedInput = false;
    }
    TrackedFrame(const TrackedFrame&) = delete;
    TrackedFrame& operator=(const TrackedFrame&) = delete;
    void Returned() { returned_ = true; }

private:
    ResidentState& rs_;
    uint32_t call_;
    bool returned_ = false;
};

FarPtr BelowTop(uint16_t paragraphs) { return {uint16_t(Resident().top - paragraphs), 0}; }

SavedDisplay CurrentDisplay() {
    SavedDisplay d;
    d.mode = Memory::Byte(BiosData::kVideoMode);
    d.page = Memory::Byte(kActivePage) & 7;
    d.cursor = Memory::Word(BiosData::kCursorPosition + uint32_t(2 * d.page));
    d.shape = Memory::Word(BiosData::kCursorShape);
    return d;
}

bool RequestPending() { return State().activationRequest && Resident().foregroundCopies == 0; }

// The earlier tracked call will not be followed to its end: when DOS
// returns into its tracker frame, that frame returns straight to its caller.
void GiveUpTrackedCall(ResidentState& rs) {
    rs.trackedCall = 0;
    rs.dosNesting = 0;
}

// Puts a key in the result of a BIOS keyboard call (function 0 takes it,
// function 1 reports it waiting).
void AnswerKey(Registers& r, uint8_t function, uint16_t key) {
    r.ax = key;
    if (function == 1) r.set_zero(false);
}

FarPtr VideoBuffer() { return {State().videoSegment, 0}; }
bool ColourAdapter() { return State().videoSegment == kColourSegment; }

// The colour buffer's 12,384 bytes after page 0 are parked at the start of
// the WorkBuffer around mode changes.
uint32_t ParkedBytes() { return std::min<uint32_t>(kParkedBytes, WorkBufferBytes()); }
void ParkVideo() { Memory::Copy(WorkAt(0), VideoBuffer() + kScreenBytes, ParkedBytes()); }
void UnparkVideo() { Memory::Copy(VideoBuffer() + kScreenBytes, WorkAt(0), ParkedBytes()); }

// The hooks' part of the return: the request forgotten, not popped up.
void EndPopUpState(ResidentState& rs) {
    ProgramState& s = State();
    s.activationRequest = false;
    s.screenFlags &= uint8_t(~kPoppedUp);
    rs.poppedUp = false;
    rs.pendingEnter = false;
    rs.hotKeySuspended = false;
    rs.adapterSwitched = false;
}

// Leaving the pop-up other than through the exit (the machine stops): the
// interrupted program's vectors and the hooks' state come back; the screen
// stays as the user last saw it.
void TakeDown() {
    ResidentState& rs = Resident();
    if (!rs.poppedUp) return;
    platform::DisableInterrupts();
    Memory::Copy(FarPtr{0, 0}, PopUpVectorSnapshot(), kVectorBytes);
    EndPopUpState(rs);
    rs.feedF3Armed = rs.pendingF3 = false;
    platform::EnableInterrupts();
}

// Moves the BIOS to the program's display adapter: its CRTC port, its mode
// byte and the display bits of the equipment word (the interrupted
// program's are kept for the return).
void SwitchToProgramAdapter(ResidentState& rs, uint8_t mode) {
    rs.interruptedCrtc = Memory::Word(BiosData::kCrtcPort);
    Memory::SetWord(BiosData::kCrtcPort, State().crtcPort);
    Memory::SetByte(BiosData::kVideoMode, mode);
    const uint16_t equipment = Memory::Word(BiosData::kEquipment);
    rs.interruptedEquipment = equipment;
    const uint16_t display =
        (equipment & kDisplayBits) == kMonoDisplay ? kColourDisplay : kMonoDisplay;
    Memory::SetWord(BiosData::kEquipment, uint16_t((equipment & ~kDisplayBits) | display));
    rs.adapterSwitched = true;
}

void SwitchBackAdapter(ResidentState& rs) {
    Memory::SetWord(BiosData::kCrtcPort, rs.interruptedCrtc);
    Memory::SetByte(BiosData::kVideoMode, rs.interrupted.mode);
    Memory::SetWord(BiosData::kEquipment, rs.interruptedEquipment);
    rs.adapterSwitched = false;
}

// The shape the interrupted program's cursor gets back: shapes of the other
// adapter's kind are turned into this one's.
void CorrectSavedCursorShape(SavedDisplay& d) {
    const bool mono = d.mode == kMonoMode;
    if (d.shape == 0x0067) d.shape = mono ? 0x0B0C : 0x0607;
    else if (d.shape == 0x0607 && mono) d.shape = 0x0B0C;
}

// Everything before the main loop: the interrupted program's context saved,
// the program's own set up.
void EnterPopUp(PopUpKind kind) {
    ResidentState& rs = Resident();
    ProgramState& s = State();
    platform::DisableInterrupts();
    rs.poppedUp = true;
    rs.kind = kind;
    // The program runs with the vectors of its installation, its hooks
    // among them; the interrupted program's come back at the return.
    Memory::Copy(PopUpVectorSnapshot(), FarPtr{0, 0}, kVectorBytes);
    Memory::Copy(FarPtr{0, 0}, InstallVectorSnapshot(), kVectorBytes);
    rs.feedF3Armed = rs.bufferedInput;
    // A DOS console call recorded the display when it began.
    if (kind == PopUpKind::Keyboard) rs.interrupted = CurrentDisplay();
    s.activationRequest = false;
    rs.bufferedInput = rs.consoleCall = false;
    s.screenFlags |= kPoppedUp;
    platform::EnableInterrupts();

    Dos::FlushBuffers();
    InstallCriticalErrorHandler();
    InstallPrintScreen();
    InstallCtrlBreak();
    rs.interruptedDta = Dos::GetTransferAddress();

    Memory::Copy(ScreenSaveArea(), VideoBuffer(), kScreenBytes);
    if (ColourAdapter()) {
        ParkVideo();
        // The parked bytes overwrite the cached FAT and tree.
        s.runFlags |= kTreeStale;
    }
    if (rs.interrupted.mode != s.videoMode) {
        if (rs.interrupted.mode == kMonoMode || s.videoMode == kMonoMode)
            SwitchToProgramAdapter(rs, s.videoMode);
        Bios::SetVideoMode(s.videoMode);
    }
    CorrectSavedCursorShape(rs.interrupted);
    if (ColourAdapter()) UnparkVideo();
    // The plain key the hot key left in the buffer goes, with any typed ahead.
    while (Bios::KeyWaiting()) Bios::ReadKey();
    s.startDrive = Dos::CurrentDrive();
}

}  // namespace

ResidentState& Resident() {
    static ResidentState state;
    return state;
}

void ResetResident() { Resident() = ResidentState{}; }

FarPtr ScreenSaveArea() { return BelowTop(kResidentTopParagraphs); }
FarPtr InstallVectorSnapshot() { return BelowTop(kInstallSnapshotBelowTop); }
FarPtr PopUpVectorSnapshot() { return BelowTop(kPopUpSnapshotBelowTop); }

void InstallResident() {
    ProgramState& s = State();
    ResidentState& rs = Resident();
    const platform::ProgramImage image = platform::Image();
    rs.top = s.workTop;
    rs.image = image;
    rs.hotKeyScan = s.hotKeyScan;
    rs.oldInt09 = s.oldInt09;
    rs.oldInt13 = s.oldInt13;
    rs.oldInt16 = s.oldInt16;
    rs.oldInt21 = s.oldInt21;
    // The screen save area and the two vector snapshots lie above the
    // WorkBuffer.
    s.workTop = uint16_t(rs.top - kResidentTopParagraphs);

    const std::string installed = std::string("\n\r") + kProductName + " " + kVersionMark +
                                  std::string(MessageText(Msg::ResidentInstalled)) + "\n\r";
    Dos::WriteString(installed.c_str());

    struct Hook {
        uint8_t vector;
        uint16_t entry;
        platform::Handler handler;
    };
    const Hook hooks[] = {
        {0x09, Entry::kHotkeyMonitor, HotkeyMonitor},
        {0x16, Entry::kKeyboardHook, KeyboardServiceHook},
        {0x13, Entry::kDiskErrorWatch, DiskErrorWatch},
        {0x21, Entry::kDosCallTracker, DosCallTracker},
    };
    for (const Hook& hook : hooks) {
        platform::RegisterHandler(EntryPoint(hook.entry), hook.handler);
        Dos::SetVector(hook.vector, EntryPoint(hook.entry));
    }
    rs.installed = true;
    Memory::Copy(InstallVectorSnapshot(), FarPtr{0, 0}, kVectorBytes);
    Dos::KeepResident(0, uint16_t(rs.top - image.prefixSegment));
}

void HotkeyMonitor(Registers& regs) {
    ResidentState& rs = Resident();
    if (!rs.hotKeySuspended && rs.foregroundCopies == 0) {
        platform::DisableInterrupts();
        const uint8_t flags = Memory::Byte(BiosData::kKeyboardFlags);
        if ((flags & platform::kCtrl) || rs.ctrlLatched) {
            const uint8_t code = platform::Ports::In(platform::Ports::kKeyboardData);
            if (code == rs.hotKeyScan) {
                // The BIOS then stores the plain key, not Ctrl with it.
                Memory::SetByte(BiosData::kKeyboardFlags, uint8_t(flags & ~platform::kCtrl));
                State().activationRequest = true;
                rs.ctrlLatched = true;
            } else if (code == kCtrlRelease) {
                rs.ctrlLatched = false;
            }
        }
        platform::EnableInterrupts();
    }
    platform::CallFar(rs.oldInt09, regs);
}

void DosCallTracker(Registers& regs) {
    ResidentState& rs = Resident();
    for (;;) {
        if (rs.poppedUp) {
            platform::CallFar(rs.oldInt21, regs);
            return;
        }
        const uint8_t function = regs.ah();
        platform::DisableInterrupts();
        if (function > kLastConsoleFunction) rs.hotKeySuspended = false;
        if (Untracked(function) || (rs.dosNesting > 0 && function <= kLastConsoleFunction)) {
            InProgress untracked(rs.untrackedDosCalls);
            platform::EnableInterrupts();
            platform::CallFar(rs.oldInt21, regs);
            return;
        }
        // DOS entered again inside a tracked call (by a handler the call
        // reached): the earlier call is given up, the new one tracked.
        if (rs.dosNesting > 0) GiveUpTrackedCall(rs);

        const Registers entry = regs;  // the call as it was made, to issue it again
        const uint32_t call = ++rs.callsTracked;
        rs.trackedCall = call;
        rs.trackedFunction = regs.ax;
        rs.inDos = true;
        rs.bufferedInput = function == 0x0A || regs.ax == 0x0C0A;
        // Only a console call may pop up when it returns: issuing a file
        // call again would repeat its work.
        rs.consoleCall = function <= kLastConsoleFunction;
        if (rs.consoleCall) rs.interrupted = CurrentDisplay();
        ++rs.dosNesting;
        rs.dosCallActive = true;
        platform::EnableInterrupts();
        {
            TrackedFrame frame(rs, call);
            platform::CallFar(rs.oldInt21, regs);
            frame.Returned();
        }
        platform::DisableInterrupts();
        if (rs.trackedCall != call) return;  // given up: straight back to the caller
        rs.trackedCall = 0;
        --rs.dosNesting;
        rs.dosCallActive = false;
        if (RequestPending() && rs.consoleCall) {
            // The caller has not seen the result yet: it gets the result of
            // the same call issued again after the pop-up.
            rs.fromDos = true;
            PopUp(PopUpKind::Dos);
            regs = entry;
            continue;
        }
        rs.consoleCall = rs.fromDos = rs.inDos = false;
        platform::EnableInterrupts();
        return;
    }
}

void KeyboardServiceHook(Registers& regs) {
    ResidentState& rs = Resident();
    for (;;) {
        if (rs.poppedUp || rs.keyboardNesting > 0) {
            platform::CallFar(rs.oldInt16, regs);
            return;
        }
        const uint8_t function = regs.ah();
        const bool read = function == 0, peek = function == 1;
        platform::DisableInterrupts();
        if (rs.pendingEnter && (read || peek)) {
            if (read) rs.pendingEnter = false;
            AnswerKey(regs, function, kEnterKey);
            return;
        }
        if (rs.inDos && !rs.consoleCall) {
            platform::CallFar(rs.oldInt16, regs);
            return;
        }
        if (rs.pendingF3 && (read || peek)) {
            if (read) rs.pendingF3 = false;
            AnswerKey(regs, function, kF3Key);
            return;
        }
        const Registers entry = regs;
        rs.keyboardFunction = regs.ax;
        {
            InProgress tracked(rs.keyboardNesting);
            platform::EnableInterrupts();
            platform::CallFar(rs.oldInt16, regs);
        }
        if (!RequestPending()) return;
        if (rs.inDos && rs.consoleCall) {
            // DOS is reading the console: it gets Enter, and the pop-up comes
            // when the call returns into the tracker. The call is issued
            // again after the return, so this key never reaches the program:
            // Enter ends a buffered input line, and a single-key read neither
            // echoes the hot key's Esc nor keeps the second byte of a
            // Ctrl+Fn hot key, which the repeated call would hand over.
            if (peek) {
                AnswerKey(regs, function, kEnterKey);
                rs.pendingEnter = true;
            } else if (read) {
                regs.ax = kEnterKey;
            }
            return;
        }
        // Inside any other DOS call the request waits.
        if (rs.inDos || rs.untrackedDosCalls > 0 || rs.dosNesting > 0) return;
        PopUp(PopUpKind::Keyboard);
        regs = entry;  // the BIOS call is made again
    }
}

void DiskErrorWatch(Registers& regs) {
    ResidentState& rs = Resident();
    platform::CallFar(rs.oldInt13, regs);
    if (rs.poppedUp || !regs.carry()) return;
    platform::DisableInterrupts();
    // DOS will ask abort, retry or ignore: the tracked call may never come
    // back through the tracker, and the hot key must not pop up over the
    // question.
    if (rs.dosCallActive) {
        GiveUpTrackedCall(rs);
        rs.dosCallActive = false;
    }
    rs.hotKeySuspended = true;
    platform::EnableInterrupts();
}

void PopUp(PopUpKind kind) {
    try {
        EnterPopUp(kind);
        for (;;) {
            try {
                MainLoop();
                break;
            } catch (const ReturnToMenuSignal&) {
                // Abandoned outside the loop's own catch: the loop again.
            }
        }
    } catch (...) {
        TakeDown();
        throw;
    }
    ReturnToInterrupted();
}

void ReturnToInterrupted() {
    ResidentState& rs = Resident();
    if (!rs.poppedUp) return;
    ProgramState& s = State();
    if (ColourAdapter()) ParkVideo();
    if (rs.adapterSwitched) SwitchBackAdapter(rs);
    else if (rs.interrupted.mode != s.videoMode) Bios::SetVideoMode(rs.interrupted.mode);
    Memory::Copy(VideoBuffer(), ScreenSaveArea(), kScreenBytes);
    if (ColourAdapter()) UnparkVideo();
    Bios::SetCursorPosition(uint8_t(rs.interrupted.cursor >> 8), uint8_t(rs.interrupted.cursor), 0);
    Bios::SetCursorShape(rs.interrupted.shape);
    Memory::SetByte(BiosData::kBreakFlag, uint8_t(Memory::Byte(BiosData::kBreakFlag) & ~kBreakBit));
    Dos::SetTransferAddress(rs.interruptedDta);

    platform::DisableInterrupts();
    Memory::Copy(FarPtr{0, 0}, PopUpVectorSnapshot(), kVectorBytes);
    EndPopUpState(rs);
    // DOS's line editor gets F3 first: the line the Enter ended comes back.
    if (rs.kind == PopUpKind::Dos && rs.feedF3Armed) rs.pendingF3 = true;
    rs.feedF3Armed = false;
    platform::EnableInterrupts();
}

ForegroundCopy::ForegroundCopy() {
    ResidentState& rs = Resident();
    ++rs.foregroundCopies;
    if (!rs.installed) return;
    besideResident_ = true;
    state_ = State();
    state_.activationRequest = false;
    State() = ProgramState{};
}

ForegroundCopy::~ForegroundCopy() {
    ResidentState& rs = Resident();
    --rs.foregroundCopies;
    if (!besideResident_) return;
    State() = state_;
    State().runFlags |= kTreeStale;
    platform::SetImage(rs.image);
}

}  // namespace quenbrix
