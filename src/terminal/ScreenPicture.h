#pragma once
// Snapshots as pictures: the text screen drawn in SVG with its attributes,
// as the adapter shows them. Colour: the 16 colours of the colour adapter on
// its 8 backgrounds. Monochrome (video mode 7): green on black, intense,
// underlined, reverse and invisible cells. Blinking characters and the
// cursor blink (they stand still, dimmed, for a viewer who asks for reduced
// motion). Characters are code page 437 glyphs in a monospace font, each
// centred on its cell; the line, block and shade characters are drawn as
// shapes, so that boxes join whatever font the viewer has.
//
// An .svg file holds the screens one under the other; an .html file holds
// one picture per screen in a page. Both show in a browser as they are, and
// an .svg also as an image in a README.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "machine/FrontEnd.h"

namespace terminal {

enum class PictureFormat { Svg, Html };

// The picture format a snapshot file's name asks for (.svg, or .html and
// .htm, in any case); nothing for a text snapshot file.
std::optional<PictureFormat> PictureFormatOf(const std::string& path);

// Collects screens; Document() is the whole file.
class ScreenPictures {
public:
    explicit ScreenPictures(PictureFormat format) : format_(format) {}

    // `page`: 80 x 25 cells (character, attribute); `mode`: the BIOS video
    // mode (7 is the monochrome adapter).
    void Add(std::span<const uint8_t> page, uint8_t mode, machine::CursorState cursor);
    size_t count() const { return screens_.size(); }
    std::string Document() const;

private:
    PictureFormat format_;
    std::vector<std::string> screens_;  // the drawing of each screen
};

}  // namespace terminal
