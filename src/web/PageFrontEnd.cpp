#include "web/PageFrontEnd.h"

#include <emscripten.h>

#include "machine/Machine.h"

namespace web {

namespace {

// The page's side (page.js) of each call: Module.qb... functions.

// Draws the 80 x 25 cells at `page` (character and attribute each) in
// video mode `mode` with the cursor at (row, column) in `shape`, or hidden.
EM_JS(void, PageDraw, (const uint8_t* page, int mode, int row, int column, int shape, int visible),
      { Module.qbDraw(page, mode, row, column, shape, visible); });
EM_JS(void, PageBeep, (), { Module.qbBeep(); });
// The program waits for a key (true) or is at work (false): the images
// are whole only while it waits.
EM_JS(void, PageWaiting, (int waiting), { Module.qbWaiting(!!waiting); });
EM_JS(void, PageScriptOver, (), { Module.qbScriptOver(); });
// Returns when the page has typed a key or asked for the run to end.
EM_ASYNC_JS(void, PageInput, (), { await Module.qbInput(); });
// Returns once the browser has run its other tasks (drawing, events).
EM_ASYNC_JS(void, PageYield, (), { await Module.qbYield(); });

}  // namespace

PageFrontEnd::PageFrontEnd(std::vector<terminal::ScriptAction> script, std::ostream& snapshots,
                           std::function<void()> whole)
    : whole_(std::move(whole)) {
    if (!script.empty()) script_.emplace(std::move(script), snapshots);
    lastYield_ = emscripten_get_now();
}

void PageFrontEnd::ScriptOver() {
    // As the headless run ends: the screen as it stands, once more.
    script_->Finish(page_, mode_, cursor_);
    script_.reset();
    PageScriptOver();
}

void PageFrontEnd::Draw() {
    PageDraw(page_.data(), mode_, cursor_.row, cursor_.column, cursor_.shape, cursor_.Visible());
}

void PageFrontEnd::YieldNow() {
    Draw();
    PageWaiting(false);
    PageYield();
    lastYield_ = emscripten_get_now();
}

machine::KeyEvent PageFrontEnd::NextKey() {
    if (endRequested_) throw machine::ScriptEnded{};
    if (script_) {
        if (emscripten_get_now() - lastYield_ >= kYieldMilliseconds) YieldNow();
        try {
            return script_->NextKey();
        } catch (const machine::ScriptEnded&) {
            ScriptOver();
        }
    }
    while (keys_.empty() && !endRequested_) {
        Draw();
        if (whole_) whole_();
        PageWaiting(true);
        PageInput();
        lastYield_ = emscripten_get_now();
    }
    if (endRequested_) throw machine::ScriptEnded{};
    machine::KeyEvent key = keys_.front();
    keys_.pop_front();
    return key;
}

std::optional<machine::KeyEvent> PageFrontEnd::PollKey() {
    // A long operation polls for every sector or so: the clock is read on
    // every kPollsPerClock-th poll only, as reading it costs more than the
    // poll.
    if (++polls_ % kPollsPerClock == 0 && emscripten_get_now() - lastYield_ >= kYieldMilliseconds)
        YieldNow();
    if (script_) return script_->PollKey();
    if (keys_.empty()) return std::nullopt;
    machine::KeyEvent key = keys_.front();
    keys_.pop_front();
    return key;
}

void PageFrontEnd::Present(std::span<const uint8_t> page, uint8_t mode,
                           machine::CursorState cursor) {
    page_ = page;
    mode_ = mode;
    cursor_ = cursor;
    if (script_) script_->Present(page, mode, cursor);
}

void PageFrontEnd::Beep() { PageBeep(); }

void PageFrontEnd::Finish(std::span<const uint8_t> page, uint8_t mode,
                          machine::CursorState cursor) {
    Present(page, mode, cursor);
    if (script_) ScriptOver();
    Draw();
}

bool PageFrontEnd::Type(std::string_view tokens) {
    std::vector<terminal::ScriptAction> actions;
    try {
        actions = terminal::ParseKeyScript(tokens);
    } catch (const terminal::ScriptError&) {
        return false;
    }
    for (const terminal::ScriptAction& a : actions)
        if (a.kind == terminal::ScriptAction::Kind::Key ||
            a.kind == terminal::ScriptAction::Kind::Swap)
            keys_.push_back(a.key);
    return true;
}

void PageFrontEnd::EndRun() { endRequested_ = true; }

}  // namespace web
