#pragma once
// The headless front end: keys come from a script, screens go to a text
// stream. Keys are typed one at a time, as by a person who waits for the
// screen: the script is read on only when the program waits for a key;
// a poll sees a key only when the script marks it Early.
//
// Snapshots are text, or pictures (ScreenPicture.h) written as one document
// when the run is over.
#include <optional>
#include <ostream>
#include <vector>

#include "machine/FrontEnd.h"
#include "terminal/KeyScript.h"
#include "terminal/ScreenPicture.h"

namespace terminal {

class Headless final : public machine::FrontEnd {
public:
    // `pictures`: each Snap draws the screen into a picture (a SnapAttr adds
    // nothing: the picture shows the attributes); nothing: text snapshots.
    Headless(std::vector<ScriptAction> script, std::ostream& out,
             std::optional<PictureFormat> pictures = std::nullopt);

    machine::KeyEvent NextKey() override;
    std::optional<machine::KeyEvent> PollKey() override;
    void Present(std::span<const uint8_t> page, uint8_t mode, machine::CursorState cursor) override;
    void Finish(std::span<const uint8_t> page, uint8_t mode, machine::CursorState cursor) override;
    // Writes the pictures taken so far (once; also after a run that was
    // stopped before Finish).
    void Close();

    // 25 lines of exactly 80 glyphs, then an empty line.
    static std::string TextSnapshot(std::span<const uint8_t> page);
    // 25 lines of 160 hexadecimal digits (one attribute byte per cell), then
    // an empty line.
    static std::string AttrSnapshot(std::span<const uint8_t> page);

private:
    // Carries out the script's snapshots and swaps up to action `end`;
    // returns a swap event if one was met.
    std::optional<machine::KeyEvent> RunUntil(size_t end);
    void Snap();

    std::vector<ScriptAction> script_;
    size_t next_ = 0;
    std::ostream& out_;
    std::span<const uint8_t> page_;
    uint8_t mode_ = 3;
    machine::CursorState cursor_;
    std::optional<ScreenPictures> pictures_;
    bool closed_ = false;
};

}  // namespace terminal
