#pragma once
// The program installed resident in process, over the real BIOS keyboard:
// keys come from a key script (the headless token language) and are typed
// as scan codes through port 60h and INT 09h, so the hot-key monitor sees
// them as on a PC. The screen is kept each time the machine waits for a
// key. Probes put below the resident hooks record every DOS or BIOS call
// that passes them and how its frame was left.
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/CommandPrompt.h"
#include "core/Program.h"
#include "machine/Bios.h"
#include "machine/FrontEnd.h"
#include "machine/Machine.h"
#include "platform/Machine.h"
#include "shell/Resident.h"
#include "shell/StartUp.h"
#include "support/ProgramReset.h"
#include "terminal/Headless.h"
#include "terminal/KeyScript.h"

namespace qbtest {

class ScriptedKeys final : public machine::FrontEnd {
public:
    std::deque<terminal::ScriptAction> keys;
    std::vector<std::string> screens;  // the screen at each wait for a key
    std::function<void()> atWait;      // runs at each wait, before a key is taken

    machine::KeyEvent NextKey() override {
        screens.push_back(terminal::Headless::TextSnapshot(page_));
        if (atWait) atWait();
        if (keys.empty()) throw machine::ScriptEnded{};
        const machine::KeyEvent key = keys.front().key;
        keys.pop_front();
        return key;
    }
    std::optional<machine::KeyEvent> PollKey() override {
        if (keys.empty() || !keys.front().early) return std::nullopt;
        const machine::KeyEvent key = keys.front().key;
        keys.pop_front();
        return key;
    }
    void Present(std::span<const uint8_t> page, uint8_t, machine::CursorState) override {
        page_ = page;
    }

private:
    std::span<const uint8_t> page_;
};

// Every call that reached the probe: its function (AH), whether the program
// was popped up when it began, and whether an exception unwound its frame.
class CallProbe {
public:
    struct Frame {
        uint8_t function = 0;
        bool duringPopUp = false;
        bool unwound = false;
    };
    std::vector<Frame> frames;

    void Attach(machine::Machine& pc, uint8_t vector, platform::FarPtr at) {
        const platform::FarPtr previous = pc.Vector(vector);
        pc.InstallVector(vector, at, [this, &pc, previous](platform::Registers& r) {
            Leave leave{*this, frames.size(), std::uncaught_exceptions()};
            frames.push_back({r.ah(), quenbrix::Resident().poppedUp, false});
            pc.CallFar(previous, r);
        });
    }
    // Frames of calls the interrupted program made that an exception left.
    int UnwoundOutsidePopUp() const {
        int count = 0;
        for (const Frame& f : frames) count += !f.duringPopUp && f.unwound;
        return count;
    }

private:
    struct Leave {
        CallProbe& probe;
        size_t index;
        int exceptions;
        ~Leave() {
            if (index < probe.frames.size())
                probe.frames[index].unwound = std::uncaught_exceptions() > exceptions;
        }
    };
};

class ResidentPc {
public:
    explicit ResidentPc(machine::Config config = {}, const std::string& tail = " /R128") {
        config.commandTail = tail;
        pc_ = std::make_unique<machine::Machine>(config);
        pc_->AttachFrontEnd(&keyboard);
        platform::Attach(pc_.get());
        pc_->LoadProgram(quenbrix::CodeImage(), quenbrix::TitleBlockOffset());
        ResetProgram();
    }
    ~ResidentPc() {
        pc_->AttachFrontEnd(nullptr);
        platform::Attach(nullptr);
    }
    ResidentPc(const ResidentPc&) = delete;
    ResidentPc& operator=(const ResidentPc&) = delete;

    machine::Machine& pc() { return *pc_; }

    // Probes below the hooks: installed before the program goes resident.
    void ProbeCalls() {
        dos.Attach(*pc_, 0x21, {0xE000, 0x2100});
        bios.Attach(*pc_, 0x16, {0xE000, 0x1600});
    }

    // Start-up with the tail's /R, then the installation, which ends the
    // program through DOS keeping its memory. False when it did not. The
    // probes then forget the installation's calls.
    bool Install() {
        if (quenbrix::StartUp() != quenbrix::StartResult::Resident) return false;
        bool resident = false;
        try {
            quenbrix::InstallResident();
        } catch (const machine::ProgramEnded& ended) {
            kept = ended.keptParagraphs;
            resident = ended.resident;
        }
        dos.frames.clear();
        bios.frames.clear();
        return resident;
    }

    void Type(std::string_view script) {
        for (const terminal::ScriptAction& a : terminal::ParseKeyScript(script))
            if (a.kind == terminal::ScriptAction::Kind::Key) keyboard.keys.push_back(a);
    }

    // The command prompt as the interrupted program, until the keys run out
    // (true) or something else ends it (false).
    bool RunPrompt() {
        try {
            app::RunCommandPrompt(*pc_);
        } catch (const machine::ScriptEnded&) {
            return true;
        }
        return false;
    }

    // The screen now, as a snapshot shows it.
    std::string Screen() { return terminal::Headless::TextSnapshot(pc_->bios().VisiblePage()); }
    const std::vector<std::string>& screens() const { return keyboard.screens; }

    ScriptedKeys keyboard;
    CallProbe dos, bios;
    uint16_t kept = 0;

private:
    std::unique_ptr<machine::Machine> pc_;
};

// Whether a snapshot shows the main menu.
inline bool IsMainMenu(const std::string& screen) {
    return screen.find("Quenbrix  R1.10") != std::string::npos &&
           screen.find("End Quenbrix") != std::string::npos;
}

}  // namespace qbtest
