#!/usr/bin/env python3
"""Pictures of the directory service, seen in a real browser.

Runs quenbrix headless twice with the same keys on the demo disks: once for
text and attribute snapshots, once for an .svg picture. Chromium (headless)
takes screenshots of the picture: in the lit and in the dark half of the
blink (the blink animation held there by a style added to a copy), and
with reduced motion asked for. Every cell of the screenshots is then checked against the
attribute snapshot: its background colour, and its character drawn in its
foreground colour, blinking cells hidden in the dark half and dimmed when
motion is reduced. Colour and monochrome displays.

Usage: check_pictures.py QUENBRIX [KEEP-DIRECTORY]
Exit 0 when every cell is right, 1 otherwise, 77 (skipped) without Chromium.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

SKIPPED = 77
CELL_W, CELL_H = 10, 20
PICTURE_H, GAP = 500, 20

CGA = [0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
       0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF]
MONO_BLACK, MONO_NORMAL, MONO_INTENSE = 0x000000, 0x2DB82D, 0x8CFF8C
BLANKS = (0x00, 0x20, 0xFF)
BLOCKS = (0xB0, 0xB1, 0xB2, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF)
# The directory tree with its blinking DOS-current mark and a selected
# directory, then the listing with its bright heading bar.
KEYS = "Enter Enter Down Snap SnapAttr Up Enter Snap SnapAttr"
# The blink held in its lit half and in its dark half: a screenshot of the
# running animation lands in either half, depending on how long Chromium
# takes to load the page.
HOLD_LIT = ("<style>.b,.c{animation-play-state:paused!important;"
            "animation-delay:0s!important}</style>")
HOLD_DARK = ("<style>.b,.c{animation-play-state:paused!important;"
             "animation-delay:-.4s!important}</style>")


def rgb(value):
    return (value >> 16) & 255, (value >> 8) & 255, value & 255


def look(attr, mono):
    """(foreground, background, underline) as the adapter shows the attribute."""
    if not mono:
        return CGA[attr & 15], CGA[(attr >> 4) & 7], False
    fg, bg = attr & 7, (attr >> 4) & 7
    if fg == 0 and bg == 0:
        return MONO_BLACK, MONO_BLACK, False
    if fg == 0 and bg == 7:
        return MONO_BLACK, MONO_NORMAL, False
    return (MONO_INTENSE if attr & 8 else MONO_NORMAL), MONO_BLACK, fg == 1 and bg == 0


def read_png(path):
    """(width, height, rows of (r, g, b) tuples) of an 8-bit RGB(A) PNG."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, ctype, _, _, interlace = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    assert depth == 8 and ctype in (2, 6) and interlace == 0, (depth, ctype, interlace)
    bpp = 3 if ctype == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prev, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        if kind == 1:
            for i in range(bpp, stride):
                line[i] = (line[i] + line[i - bpp]) & 255
        elif kind == 2:
            for i in range(stride):
                line[i] = (line[i] + prev[i]) & 255
        elif kind == 3:
            for i in range(stride):
                left = line[i - bpp] if i >= bpp else 0
                line[i] = (line[i] + ((left + prev[i]) >> 1)) & 255
        elif kind == 4:
            for i in range(stride):
                a = line[i - bpp] if i >= bpp else 0
                b = prev[i]
                c = prev[i - bpp] if i >= bpp else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 255
        rows.append([tuple(line[i:i + 3]) for i in range(0, stride, bpp)])
        prev = line
    return width, height, rows


def snapshots(text):
    """[(rows of 80 characters, rows of 80 attributes)] of Snap + SnapAttr pairs."""
    lines = text.split("\n")
    screens, at = [], 0
    while at + 52 <= len(lines):
        rows, attrs = lines[at:at + 25], lines[at + 26:at + 51]
        if len(attrs[0]) != 160:
            break
        screens.append((rows, [[int(a[i:i + 2], 16) for i in range(0, 160, 2)] for a in attrs]))
        at += 52
    return screens


def cp437_codes(rows):
    """The screen's characters as code page 437 codes (what the blanks are matters)."""
    table = {}
    for code in range(256):
        table.setdefault(bytes([code]).decode("cp437"), code)
    # The snapshot shows glyphs for the control codes; those are not blanks.
    return [[table.get(ch, 0x41) for ch in row] for row in rows]


def shot(chromium, page, png, profile, *flags):
    return subprocess.Popen(
        [chromium, "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
         "--force-device-scale-factor=1", "--user-data-dir=" + profile,
         "--window-size=%d,%d" % (80 * CELL_W, 2 * PICTURE_H + GAP), "--screenshot=" + png,
         *flags, "file://" + page],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def reach(pixels, bg, fg):
    """How far the pixels of a cell get from the background towards the foreground (0..1)."""
    b, f = rgb(bg), rgb(fg)
    span = sum((f[i] - b[i]) ** 2 for i in range(3))
    best = 0.0
    for p in pixels:
        t = sum((p[i] - b[i]) * (f[i] - b[i]) for i in range(3)) / span
        off = sum((p[i] - b[i] - t * (f[i] - b[i])) ** 2 for i in range(3))
        if off < 0.05 * span:  # on the line between the two colours
            best = max(best, t)
    return best


def check(name, screens, images, mono, failures, counts):
    normal, dark, still = images
    for index, (rows, attrs) in enumerate(screens[:2]):
        codes = cp437_codes(rows)
        top = index * (PICTURE_H + GAP)
        for r in range(25):
            for c in range(80):
                code, attr = codes[r][c], attrs[r][c]
                fg, bg, underline = look(attr, mono)
                x, y = c * CELL_W, top + r * CELL_H
                where = "%s screen %d row %d column %d (%r, attribute %02X)" % (
                    name, index + 1, r, c, rows[r][c], attr)
                if code not in BLOCKS and normal[y + 1][x + 1] != rgb(bg):
                    failures.append("%s: background %s, not %06X" % (where, normal[y + 1][x + 1], bg))
                if underline and normal[y + CELL_H - 2][x + 5] != rgb(fg):
                    failures.append("%s: not underlined" % where)
                if code in BLANKS or fg == bg:
                    continue
                cell = lambda image: [image[y + j][x + i] for j in range(CELL_H) for i in range(CELL_W)]
                seen, seen_dark, seen_still = (reach(cell(image), bg, fg) for image in images)
                blink = bool(attr & 0x80)
                if seen < 0.97:
                    failures.append("%s: character not in %06X (%.2f)" % (where, fg, seen))
                if blink and seen_dark > 0.1:
                    failures.append("%s: does not blink (%.2f in the dark half)" % (where, seen_dark))
                if not blink and seen_dark < 0.85:
                    failures.append("%s: hidden but not blinking" % where)
                if blink and not 0.3 <= seen_still <= 0.7:
                    failures.append("%s: not dimmed when motion is reduced (%.2f)" % (where, seen_still))
                counts["bright"] += (not mono and attr & 8 != 0) or (mono and attr & 8 != 0)
                counts["selected"] += bg != (MONO_BLACK if mono else 0)
                counts["blinking"] += blink


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    quenbrix = os.path.abspath(sys.argv[1])
    chromium = next((shutil.which(n) for n in ("chromium", "chromium-browser", "google-chrome")
                     if shutil.which(n)), None)
    if not chromium:
        print("Chromium is not installed: the browser check is skipped.")
        return SKIPPED
    work = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp(prefix="qb-pictures-")
    os.makedirs(work, exist_ok=True)
    env = dict(os.environ, HOME=work, XDG_DATA_HOME=os.path.join(work, "data"), LC_ALL="C.UTF-8")
    failures, counts, runs = [], {"bright": 0, "selected": 0, "blinking": 0}, []
    for name, extra in (("colour", []), ("mono", ["--display", "mono"])):
        text = subprocess.run([quenbrix, "--headless", "--keys", "-", "--screen-out", "-", *extra],
                              input=KEYS.encode(), env=env, cwd=work, capture_output=True, check=True)
        svg = os.path.join(work, name + ".svg")
        subprocess.run([quenbrix, "--headless", "--keys", "-", "--screen-out", svg, *extra],
                       input=KEYS.encode(), env=env, cwd=work, check=True)
        source = open(svg, encoding="utf-8").read()
        lit, held = (os.path.join(work, name + suffix + ".svg") for suffix in ("-lit", "-dark"))
        for path, style in ((lit, HOLD_LIT), (held, HOLD_DARK)):
            open(path, "w", encoding="utf-8").write(source.replace("</style>", "</style>" + style, 1))
        pngs = [os.path.join(work, name + suffix + ".png") for suffix in ("", "-dark", "-still")]
        procs = [shot(chromium, lit, pngs[0], os.path.join(work, name + "-p0")),
                 shot(chromium, held, pngs[1], os.path.join(work, name + "-p1")),
                 shot(chromium, svg, pngs[2], os.path.join(work, name + "-p2"),
                      "--force-prefers-reduced-motion")]
        runs.append((name, snapshots(text.stdout.decode("utf-8")), pngs, procs, name == "mono"))
    for name, screens, pngs, procs, mono in runs:
        for p in procs:
            if p.wait(timeout=120) != 0:
                failures.append("%s: chromium failed" % name)
        if len(screens) < 2:
            failures.append("%s: expected two snapshots with attributes" % name)
            continue
        images = [read_png(p)[2] for p in pngs]
        check(name, screens, images, mono, failures, counts)
    for what, n in counts.items():
        if n == 0:
            failures.append("no %s cell was checked" % what)
    for line in failures[:40]:
        print(line)
    print("cells checked: %d bright, %d selected, %d blinking; %d faults" % (
        counts["bright"], counts["selected"], counts["blinking"], len(failures)))
    if len(sys.argv) <= 2:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
