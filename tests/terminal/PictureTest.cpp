// Snapshots as pictures (--screen-out FILE.svg or FILE.html): one picture per
// Snap and one of the last screen, in a file a browser and xmllint accept
// whatever the screen holds. (tests/browser/check_pictures.py looks at the
// colours in a real browser.)
#include <gtest/gtest.h>

#include "support/BaseImages.h"
#include "support/Session.h"
#include "terminal/ScreenPicture.h"

namespace {

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
    return n;
}

TEST(Pictures, EachSnapAndTheLastScreenInTheFormatTheNameAsksFor) {
    qbtest::Session s;
    qbtest::WriteBaseImage(qbtest::Formatted("", 360), s.Path("a.img"));
    s.WriteFile("keys", "Snap SnapAttr Down Snap");
    struct Case {
        const char* name;
        const char* starts;
        const char* picture;  // one per screen
    };
    for (Case c : {Case{"shots.svg", "<?xml", "<svg y="}, Case{"SHOTS.SVG", "<?xml", "<svg y="},
                   Case{"shots.html", "<!DOCTYPE html>", "<figure>"},
                   Case{"shots.htm", "<!DOCTYPE html>", "<figure>"},
                   Case{"shots.txt", "  ", "End Quenbrix"}}) {
        SCOPED_TRACE(c.name);
        auto run = s.Command({"--headless", "--keys", "keys", "--screen-out", c.name, "a.img"});
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        std::string out = s.ReadFile(c.name);
        EXPECT_EQ(out.rfind(c.starts, 0), 0u) << out.substr(0, 80);
        EXPECT_EQ(Count(out, c.picture), 3u)
            << "Snap, Snap and the last screen; SnapAttr adds no picture";
    }
    // Three screens one under the other, 500 pixels each with 20 between.
    std::string svg = s.ReadFile("shots.svg");
    EXPECT_NE(svg.find("height=\"1540\" viewBox=\"0 0 800 1540\""), std::string::npos);
    auto lint = qbtest::RunTool({"xmllint", "--noout", s.Path("shots.svg")});
    EXPECT_EQ(lint.exitCode, 0) << lint.output;
}

TEST(Pictures, EveryCharacterAndAttributeGivesWellFormedSvg) {
    // Each of the 256 characters with each of the 256 attributes, the cursor
    // in both its shapes, on both displays.
    terminal::ScreenPictures pictures(terminal::PictureFormat::Svg);
    for (int screen = 0; screen < 32; ++screen) {
        std::vector<uint8_t> page(4000);
        for (int cell = 0; cell < 2000; ++cell) {
            page[size_t(cell) * 2] = uint8_t(cell);
            page[size_t(cell) * 2 + 1] = uint8_t(cell / 256 + screen * 8);
        }
        machine::CursorState cursor{uint8_t(screen % 25), uint8_t(screen),
                                    uint16_t(screen % 2 ? 0x0607 : 0x0701)};
        pictures.Add(page, screen % 2 ? 7 : 3, cursor);
    }
    qbtest::Session s;
    s.WriteFile("all.svg", pictures.Document());
    auto lint = qbtest::RunTool({"xmllint", "--noout", s.Path("all.svg")});
    EXPECT_EQ(lint.exitCode, 0) << lint.output.substr(0, 2000);
}

}  // namespace
