#include "terminal/ScreenPicture.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <string_view>

#include "terminal/Cp437.h"

namespace terminal {

namespace {

constexpr int kColumns = 80, kRows = 25;
constexpr int kCellWidth = 10, kCellHeight = 20;
constexpr int kWidth = kColumns * kCellWidth, kHeight = kRows * kCellHeight;
constexpr int kGap = 20;          // between the screens of one .svg file
constexpr int kBaseline = 15;     // of the glyphs, from the top of the cell
constexpr int kStroke = 2;        // width of a drawn line
constexpr int kDoubleOffset = 2;  // of each line of a double line from the middle

// The colour adapter's 16 colours (colour 6 is brown, not dark yellow).
constexpr const char* kColours[16] = {
    "#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA", "#AA5500", "#AAAAAA",
    "#555555", "#5555FF", "#55FF55", "#55FFFF", "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF"};
// The monochrome display: green phosphor, normal and intense.
constexpr const char* kMonoBlack = "#000000";
constexpr const char* kMonoNormal = "#2DB82D";
constexpr const char* kMonoIntense = "#8CFF8C";

// How a cell looks: its two colours, and what the attribute adds.
struct Look {
    const char* foreground;
    const char* background;
    bool blink = false;
    bool underline = false;
    bool invisible = false;
};

Look LookOf(uint8_t attr, bool mono) {
    const bool blink = attr & 0x80;
    if (!mono) return {kColours[attr & 15], kColours[(attr >> 4) & 7], blink, false, false};
    // The monochrome adapter knows normal, intense, underline, reverse and
    // nothing at all; other colour pairs show as normal.
    const uint8_t fg = attr & 7, bg = (attr >> 4) & 7;
    const char* shade = attr & 0x08 ? kMonoIntense : kMonoNormal;
    if (fg == 0 && bg == 0) return {kMonoBlack, kMonoBlack, false, false, true};
    if (fg == 0 && bg == 7) return {kMonoBlack, kMonoNormal, blink, false, false};
    return {shade, kMonoBlack, blink, fg == 1 && bg == 0, false};
}

// The arms of each line-drawing character B3h-DAh: up, right, down, left;
// 0 none, 1 single, 2 double.
constexpr uint8_t kArms[40][4] = {
    {1, 0, 1, 0}, {1, 0, 1, 1}, {1, 0, 1, 2}, {2, 0, 2, 1}, {0, 0, 2, 1},  // B3 │ ┤ ╡ ╢ ╖
    {0, 0, 1, 2}, {2, 0, 2, 2}, {2, 0, 2, 0}, {0, 0, 2, 2}, {2, 0, 0, 2},  // B8 ╕ ╣ ║ ╗ ╝
    {2, 0, 0, 1}, {1, 0, 0, 2}, {0, 0, 1, 1}, {1, 1, 0, 0}, {1, 1, 0, 1},  // BD ╜ ╛ ┐ └ ┴
    {0, 1, 1, 1}, {1, 1, 1, 0}, {0, 1, 0, 1}, {1, 1, 1, 1}, {1, 2, 1, 0},  // C2 ┬ ├ ─ ┼ ╞
    {2, 1, 2, 0}, {2, 2, 0, 0}, {0, 2, 2, 0}, {2, 2, 0, 2}, {0, 2, 2, 2},  // C7 ╟ ╚ ╔ ╩ ╦
    {2, 2, 2, 0}, {0, 2, 0, 2}, {2, 2, 2, 2}, {1, 2, 0, 2}, {2, 1, 0, 1},  // CC ╠ ═ ╬ ╧ ╨
    {0, 2, 1, 2}, {0, 1, 2, 1}, {2, 1, 0, 0}, {1, 2, 0, 0}, {0, 2, 1, 0},  // D1 ╤ ╥ ╙ ╘ ╒
    {0, 1, 2, 0}, {2, 1, 2, 1}, {1, 2, 1, 2}, {1, 0, 0, 1}, {0, 1, 1, 0},  // D6 ╓ ╫ ╪ ┘ ┌
};

std::string Number(double v) {
    char text[24];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// Appends a rectangle to a path.
void Rect(std::string& path, double x, double y, double width, double height) {
    path += "M" + Number(x) + " " + Number(y) + "h" + Number(width) + "v" + Number(height) + "h" +
            Number(-width) + "z";
}

// The line-drawing character `code` in the cell whose top left is (x, y).
// Each arm is drawn from the edge towards the middle and stops where it
// meets the lines across it: a double line ends at the near or the far line
// of a double line across it and goes through to the opposite arm
// otherwise; a single line goes through when there is an opposite arm.
void LineCharacter(std::string& path, uint8_t code, double x, double y) {
    const uint8_t* arms = kArms[code - 0xB3];
    const double cx = x + kCellWidth / 2.0, cy = y + kCellHeight / 2.0, half = kStroke / 2.0;
    for (int d = 0; d < 4; ++d) {
        if (!arms[d]) continue;
        const bool vertical = d == 0 || d == 2;
        const int sign = d == 1 || d == 2 ? 1 : -1;  // towards the edge
        const double length = (vertical ? kCellHeight : kCellWidth) / 2.0;
        // The arms across: on the negative side (up or left) and the positive.
        const uint8_t negative = vertical ? arms[3] : arms[0];
        const uint8_t positive = vertical ? arms[1] : arms[2];
        const uint8_t opposite = arms[(d + 2) % 4];
        auto segment = [&](double across, double from) {
            double a = from - half, b = length;  // along the arm, from the middle
            double lo = across - half, hi = across + half;
            double p = sign * a, q = sign * b;
            if (p > q) std::swap(p, q);
            if (vertical) Rect(path, cx + lo, cy + p, hi - lo, q - p);
            else Rect(path, cx + p, cy + lo, q - p, hi - lo);
        };
        if (arms[d] == 1) {
            double from = 0;
            if (!opposite && negative == 2 && positive == 2) from = kDoubleOffset;
            else if (!opposite && (negative == 2 || positive == 2)) from = -kDoubleOffset;
            segment(0, from);
            continue;
        }
        for (int side : {-1, 1}) {
            const uint8_t near = side < 0 ? negative : positive;
            const uint8_t far = side < 0 ? positive : negative;
            double from = 0;
            if (near == 2) from = kDoubleOffset;
            else if (opposite == 2) from = 0;
            else if (far == 2) from = -kDoubleOffset;
            segment(side * kDoubleOffset, from);
        }
    }
}

// Block characters: the part of the cell they fill, as (x, y, width, height)
// fractions; shades fill it whole with their density.
bool BlockCharacter(uint8_t code, double& fx, double& fy, double& fw, double& fh, double& density) {
    fx = 0, fy = 0, fw = 1, fh = 1, density = 1;
    switch (code) {
        case 0xB0: density = 0.25; return true;
        case 0xB1: density = 0.5; return true;
        case 0xB2: density = 0.75; return true;
        case 0xDB: return true;
        case 0xDC: fy = 0.5, fh = 0.5; return true;
        case 0xDD: fw = 0.5; return true;
        case 0xDE: fx = 0.5, fw = 0.5; return true;
        case 0xDF: fh = 0.5; return true;
        default: return false;
    }
}

void AppendEscaped(std::string& out, const std::string& glyph) {
    if (glyph == "<") out += "&lt;";
    else if (glyph == "&") out += "&amp;";
    else if (glyph == ">") out += "&gt;";
    else out += glyph;
}

std::string BlinkClass(bool blink, const char* cls) {
    return blink ? std::string(" class=\"") + cls + "\"" : "";
}

// The cursor: its scan lines of the character box (8 lines on the colour
// adapter, 14 on the monochrome one), in the colour of its cell.
std::string DrawCursor(machine::CursorState cursor, const Look& look, bool mono) {
    const int lines = mono ? 14 : 8;
    const int start = (cursor.shape >> 8) & 0x1F, stop = cursor.shape & 0x1F;
    std::string path;
    auto band = [&](int from, int to) {
        from = std::clamp(from, 0, lines - 1), to = std::clamp(to, 0, lines - 1);
        if (from > to) return;
        Rect(path, cursor.column * kCellWidth,
             cursor.row * kCellHeight + from * kCellHeight / double(lines), kCellWidth,
             (to - from + 1) * kCellHeight / double(lines));
    };
    if (start <= stop) {
        band(start, stop);
    } else {  // a start below the end wraps round: two bands
        band(start, lines - 1);
        band(0, stop);
    }
    if (path.empty()) return "";
    const char* colour = look.invisible ? kMonoNormal : look.foreground;
    return "<path class=\"c\" fill=\"" + std::string(colour) + "\" d=\"" + path + "\"/>\n";
}

// One screen as an <svg> element placed `top` pixels down.
std::string DrawScreen(std::span<const uint8_t> page, uint8_t mode, machine::CursorState cursor,
                       int top) {
    const bool mono = mode == 7;
    auto cellAt = [&](int row, int col) {
        size_t at = size_t(row * kColumns + col) * 2;
        uint8_t ch = at < page.size() ? page[at] : ' ';
        uint8_t attr = at + 1 < page.size() ? page[at + 1] : 0x07;
        return std::pair{ch, attr};
    };
    // Everything of one colour (and blinking or not) goes into one element.
    using Style = std::pair<std::string, bool>;      // colour, blinking
    std::map<std::string, std::string> backgrounds;  // colour -> path
    std::map<Style, std::string> shapes;             // lines, blocks, underlines
    std::string shades, glyphs;
    for (int row = 0; row < kRows; ++row) {
        const int y = row * kCellHeight;
        for (int col = 0; col < kColumns;) {  // runs of one background colour
            const std::string_view bg = LookOf(cellAt(row, col).second, mono).background;
            int end = col + 1;
            while (end < kColumns && LookOf(cellAt(row, end).second, mono).background == bg) ++end;
            if (bg != "#000000")
                Rect(backgrounds[std::string(bg)], col * kCellWidth, y, (end - col) * kCellWidth,
                     kCellHeight);
            col = end;
        }
        std::map<Style, std::pair<std::string, std::string>> text;  // glyphs, their x
        for (int col = 0; col < kColumns; ++col) {
            const auto [ch, attr] = cellAt(row, col);
            const Look look = LookOf(attr, mono);
            if (look.invisible) continue;
            const int x = col * kCellWidth;
            const Style style{look.foreground, look.blink};
            if (look.underline) Rect(shapes[style], x, y + kCellHeight - 3, kCellWidth, kStroke);
            double fx, fy, fw, fh, density;
            if (ch >= 0xB3 && ch <= 0xDA) {
                LineCharacter(shapes[style], ch, x, y);
            } else if (BlockCharacter(ch, fx, fy, fw, fh, density)) {
                if (density < 1) {
                    shades += "<rect x=\"" + Number(x) + "\" y=\"" + Number(y) + "\" width=\"" +
                              Number(kCellWidth) + "\" height=\"" + Number(kCellHeight) +
                              "\" fill=\"" + look.foreground + "\" fill-opacity=\"" +
                              Number(density) + "\"" + BlinkClass(look.blink, "b") + "/>";
                } else {
                    Rect(shapes[style], x + fx * kCellWidth, y + fy * kCellHeight, fw * kCellWidth,
                         fh * kCellHeight);
                }
            } else if (ch != 0x00 && ch != 0x20 && ch != 0xFF) {
                // Each glyph centred on its cell, whatever width the font gives it.
                auto& [chars, xs] = text[style];
                AppendEscaped(chars, Cp437ToUtf8(ch));
                if (!xs.empty()) xs += ' ';
                xs += Number(x + kCellWidth / 2.0);
            }
        }
        for (const auto& [style, run] : text)
            glyphs += "<text x=\"" + run.second + "\" y=\"" + Number(y + kBaseline) + "\" fill=\"" +
                      style.first + "\"" + BlinkClass(style.second, "b") + ">" + run.first +
                      "</text>\n";
    }
    std::string svg = "<svg y=\"" + Number(top) + "\" width=\"" + Number(kWidth) + "\" height=\"" +
                      Number(kHeight) + "\" viewBox=\"0 0 " + Number(kWidth) + " " +
                      Number(kHeight) + "\">\n";
    svg += "<rect width=\"" + Number(kWidth) + "\" height=\"" + Number(kHeight) +
           "\" fill=\"#000000\"/>\n";
    for (const auto& [colour, path] : backgrounds)
        svg += "<path fill=\"" + colour + "\" d=\"" + path + "\"/>\n";
    for (const auto& [style, path] : shapes)
        svg += "<path fill=\"" + style.first + "\"" + BlinkClass(style.second, "b") + " d=\"" +
               path + "\"/>\n";
    svg += shades + glyphs;
    if (cursor.Visible())
        svg += DrawCursor(cursor, LookOf(cellAt(cursor.row, cursor.column).second, mono), mono);
    return svg + "</svg>\n";
}

constexpr const char* kStyle =
    "text{font-family:\"DejaVu Sans Mono\",\"Liberation Mono\",Consolas,Menlo,monospace;"
    "font-size:16px;text-anchor:middle}\n"
    "path{shape-rendering:crispEdges}\n"
    // The adapter blinks characters at about 1.9 Hz and the cursor twice as fast.
    ".b{animation:blink .53s step-end infinite}\n"
    ".c{animation:blink .27s step-end infinite}\n"
    "@keyframes blink{50%{opacity:0}}\n"
    "@media (prefers-reduced-motion:reduce){.b,.c{animation:none;opacity:.5}}\n";

}  // namespace

std::optional<PictureFormat> PictureFormatOf(const std::string& path) {
    std::string lower;
    for (char c : path) lower += char(std::tolower(uint8_t(c)));
    auto endsWith = [&](const std::string& suffix) {
        return lower.size() > suffix.size() &&
               lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    if (endsWith(".svg")) return PictureFormat::Svg;
    if (endsWith(".html") || endsWith(".htm")) return PictureFormat::Html;
    return std::nullopt;
}

void ScreenPictures::Add(std::span<const uint8_t> page, uint8_t mode, machine::CursorState cursor) {
    int top = format_ == PictureFormat::Svg ? int(screens_.size()) * (kHeight + kGap) : 0;
    screens_.push_back(DrawScreen(page, mode, cursor, top));
}

std::string ScreenPictures::Document() const {
    if (format_ == PictureFormat::Svg) {
        int height = screens_.empty() ? 0 : int(screens_.size()) * (kHeight + kGap) - kGap;
        std::string doc =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
            "width=\"" +
            Number(kWidth) + "\" height=\"" + Number(height) + "\" viewBox=\"0 0 " +
            Number(kWidth) + " " + Number(height) + "\">\n<style>\n" + kStyle + "</style>\n";
        for (const std::string& screen : screens_) doc += screen;
        return doc + "</svg>\n";
    }
    std::string doc =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<title>Quenbrix screens</title>\n<style>\n" +
        std::string(kStyle) +
        "body{background:#202020;margin:16px}\nfigure{margin:0 0 16px 0}\n"
        "figcaption{color:#C0C0C0;font:14px "
        "sans-serif;margin-bottom:4px}\n</style>\n</head>\n<body>\n";
    for (size_t i = 0; i < screens_.size(); ++i) {
        doc += "<figure>\n<figcaption>Screen " + std::to_string(i + 1) + "</figcaption>\n" +
               screens_[i] + "</figure>\n";
    }
    return doc + "</body>\n</html>\n";
}

}  // namespace terminal
