#pragma once
// The web page's front end: the screen is drawn by the page's JavaScript
// (page.js) as text cells, keys come from the page's key handlers and its
// on-screen keys, already named as key-script tokens.
//
// A key script given to the page (?keys=) runs first, exactly as headless
// (terminal::Headless does the work): its snapshots are kept as the
// headless run would write them, and when it has no key left the screen is
// appended once more and the page's own keys take over.
//
// When the program waits for a key the page gets the screen, learns that
// the images are whole (it may offer them for download), and the call waits
// for the next key with Asyncify: the browser runs meanwhile and the call
// resumes where it stood. A long operation that only polls the keyboard
// lets the browser draw and take keys every kYieldMilliseconds.
#include <deque>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "machine/FrontEnd.h"
#include "terminal/Headless.h"
#include "terminal/KeyScript.h"

namespace web {

class PageFrontEnd final : public machine::FrontEnd {
public:
    // `script`: run first (may be empty), its snapshots written to
    // `snapshots`. `whole`: called when the program waits for a key from
    // the page, before the page is told that the images may be taken.
    PageFrontEnd(std::vector<terminal::ScriptAction> script, std::ostream& snapshots,
                 std::function<void()> whole);

    machine::KeyEvent NextKey() override;
    std::optional<machine::KeyEvent> PollKey() override;
    void Present(std::span<const uint8_t> page, uint8_t mode, machine::CursorState cursor) override;
    void Beep() override;
    void Finish(std::span<const uint8_t> page, uint8_t mode, machine::CursorState cursor) override;

    // A key from the page, as key-script tokens ("F3", "Ctrl+Esc", "\"a\"",
    // "Swap:A"); snapshots in it are ignored. False when the text is not a
    // script (nothing is typed then).
    bool Type(std::string_view tokens);
    // The run ends at the program's next wait for a key (machine::ScriptEnded,
    // as when a script runs out): the page starts the PC again with other
    // images or another display.
    void EndRun();
    bool endRequested() const { return endRequested_; }

    static constexpr double kYieldMilliseconds = 50;
    static constexpr unsigned kPollsPerClock = 64;

private:
    void ScriptOver();
    void Draw();
    void YieldNow();

    std::optional<terminal::Headless> script_;
    std::function<void()> whole_;
    std::deque<machine::KeyEvent> keys_;
    std::span<const uint8_t> page_;
    uint8_t mode_ = 3;
    machine::CursorState cursor_;
    double lastYield_ = 0;
    unsigned polls_ = 0;
    bool endRequested_ = false;
};

}  // namespace web
