#!/usr/bin/env python3
"""The web page (./run --web) in headless Chromium, against the binary.

The page is served from a local folder with a 1.44M diskette image (made by
mkfs.fat and mtools: files, a sub-directory and a file deleted by mdel) and
driven through the DevTools protocol:

- Same screens: key scripts given with ?keys= and ?image= reach the main
  menu, a directory listing, the hex dump of a sector and the disk map (one
  on the monochrome display) and leave the same screens as the binary run
  headless with the same script on the same image: the page's snapshots
  equal the headless output byte for byte, the cells the page shows hold the
  same text and attributes, and every cell's colours, blink and underline
  are the adapter's for its attribute.
- The listing matches what mdir lists.
- Picking the image with the page's file input attaches it as A:; keys
  pressed on the keyboard (Enter, arrows, F-keys) move the program as the
  same key tokens do headless, and the unchanged image is not offered.
- After an undelete run in the page, the image is downloaded with the
  page's button: fsck.fat -n passes it and mtools reads the recovered file
  byte for byte.

Usage: check_page.py PAGE-FOLDER QUENBRIX [KEEP-DIRECTORY]
Exit 0 when all is right, 1 otherwise, 77 (skipped) without Chromium or
without a built page.
"""
import functools
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import devtools  # noqa: E402

SKIPPED = 77

CGA = [0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
       0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF]
MONO_BLACK, MONO_NORMAL, MONO_INTENSE = 0x000000, 0x2DB82D, 0x8CFF8C

MAIN_MENU = ""
LISTING = "Enter Enter Enter"
SECTOR_DUMP = 'Down Down Down Down Down Down Down Enter Down Enter Enter F2 "19" Enter'
DISK_MAP = "Up Up Up Up Up Up Enter Enter"
# The file list of UNDELETE (past the directory tree), the deleted file
# marked and brought back automatically, a key after the success message.
UNDELETE = ('Down Down Down Down Down Down Down Down Enter Enter Enter Enter '
            'Enter "G" "G" Enter F1 Snap Enter')

# Keys pressed on the keyboard, and the same as key tokens.
PRESSES = [("Enter", "Enter", 13), ("Enter", "Enter", 13), ("ArrowDown", "ArrowDown", 40),
           ("Enter", "Enter", 13), ("F8", "F8", 119), ("I", "KeyI", 73), ("N", "KeyN", 78)]
PRESSED = 'Enter Enter Down Enter F8 "IN"'

# Key presses (key, code, Shift, Ctrl, Alt as a KeyboardEvent has them) and
# the key-script token the page types for each.
KEY_TOKENS = [
    ("F1", "F1", False, False, False, "F1"),
    ("F2", "F2", True, False, False, "Shift+F2"),
    ("F3", "F3", False, True, False, "Ctrl+F3"),
    ("F10", "F10", False, False, True, "Alt+F10"),
    ("F11", "F11", False, False, False, "Swap:A"),
    ("F11", "F11", True, False, False, "Swap:B"),
    ("F12", "F12", False, False, False, "Ctrl+Esc"),
    ("Escape", "Escape", False, True, False, "Ctrl+Esc"),
    ("Escape", "Escape", False, False, False, "Esc"),
    ("x", "KeyX", False, False, True, "Alt+X"),
    ("≈", "KeyX", False, False, True, "Alt+X"),  # a Mac's Alt+X
    ("b", "KeyB", False, True, False, "Ctrl+B"),
    ("5", "Digit5", False, False, True, "Alt+5"),
    ("-", "Minus", False, False, True, "Alt+-"),
    ("ArrowLeft", "ArrowLeft", False, True, False, "Ctrl+Left"),
    ("PageDown", "PageDown", False, True, False, "Ctrl+PgDn"),
    ("Tab", "Tab", True, False, False, "Shift+Tab"),
    ("Enter", "Enter", False, False, True, "Alt+Enter"),
    ("Pause", "Pause", False, True, False, "Ctrl+Break"),
    ("A", "KeyA", True, False, False, '"A"'),
    ("\"", "Quote", True, False, False, '""""'),
    ("é", "KeyE", False, False, False, '"é"'),
    (" ", "Space", False, False, False, "Space"),
    ("Shift", "ShiftLeft", True, False, False, None),
    ("Dead", "BracketLeft", False, False, False, None),
]

SAME_SCREENS = [
    ("main menu", MAIN_MENU, False),
    ("directory listing", LISTING, False),
    ("hex dump of sector 19", SECTOR_DUMP, False),
    ("disk map", DISK_MAP, False),
    ("directory listing, monochrome", LISTING, True),
]

GONE = "".join("Recovered text line %d\r\n" % i for i in range(200)).encode()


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


def css(colour):
    return "rgb(%d, %d, %d)" % ((colour >> 16) & 255, (colour >> 8) & 255, colour & 255)


def run(command, **kwargs):
    return subprocess.run(command, check=True, capture_output=True, **kwargs)


def make_image(work):
    """A 1.44M diskette: files, a sub-directory, and GONE.TXT deleted by mdel."""
    image = os.path.join(work, "disk.img")
    if os.path.exists(image):
        os.remove(image)
    run(["mkfs.fat", "-C", "-n", "QBTEST", image, "1440"])
    files = {"README.TXT": b"hello from the page\r\n",
             "NUMBERS.TXT": "".join("%d\r\n" % n for n in range(3000)).encode(),
             "DATA.BIN": bytes((n * 37 + 11) % 256 for n in range(5000)),
             "GONE.TXT": GONE}
    for name, data in files.items():
        with open(os.path.join(work, name), "wb") as f:
            f.write(data)
    run(["mmd", "-i", image, "::/SUB"])
    run(["mcopy", "-i", image] + [os.path.join(work, n) for n in files] + ["::/"])
    run(["mcopy", "-i", image, os.path.join(work, "README.TXT"), "::/SUB/INNER.TXT"])
    run(["mdel", "-i", image, "::/GONE.TXT"])
    return image


def screens(text):
    """[(rows, attribute rows or None)] of a headless output: Snap, SnapAttr, ..."""
    lines = text.split("\n")
    out, at = [], 0
    while at + 25 <= len(lines) and len(lines[at]) == 80:
        rows = lines[at:at + 25]
        at += 26
        attrs = None
        if at + 25 <= len(lines) and len(lines[at]) == 160:
            attrs = lines[at:at + 25]
            at += 26
        out.append((rows, attrs))
    return out


class Page:
    def __init__(self, browser, base):
        self.browser, self.base = browser, base

    def open(self, keys=None, mono=False, image=True):
        query = []
        if image:
            query.append("image=disk.img")
        if mono:
            query.append("display=mono")
        if keys is not None:
            query.append("keys=" + urllib.parse.quote(keys))
        self.browser.navigate(self.base + ("?" + "&".join(query) if query else ""))
        self.browser.wait_for("window.quenbrix && quenbrix.scriptOver && quenbrix.waiting", 60)

    def shown(self):
        """Each cell run the page shows: text, attribute and computed look."""
        return self.browser.evaluate("""[...document.querySelectorAll('#screen > div')].map(row =>
            [...row.children].map(span => { const s = getComputedStyle(span);
              return [span.textContent, span.dataset.a, s.color, s.backgroundColor,
                      s.textDecorationLine, s.animationName]; }))""")


def check_shown(name, shown, rows, attrs, mono, failures):
    """The cells the page shows against a headless snapshot with attributes."""
    for r, row in enumerate(shown):
        text = "".join(run_[0] for run_ in row)
        shown_attrs = "".join(run_[1] * len(run_[0]) for run_ in row)
        if text != rows[r]:
            failures.append("%s: row %d shows %r, headless %r" % (name, r, text, rows[r]))
        if shown_attrs != attrs[r]:
            failures.append("%s: row %d attributes %s, headless %s" % (name, r, shown_attrs, attrs[r]))
        for text_, attr_hex, colour, background, decoration, animation in row:
            attr = int(attr_hex, 16)
            fg, bg, underline = look(attr, mono)
            where = "%s: row %d %r (attribute %02X)" % (name, r, text_, attr)
            if colour != css(fg) and animation == "none":
                failures.append("%s: colour %s, not %s" % (where, colour, css(fg)))
            if background != css(bg):
                failures.append("%s: background %s, not %s" % (where, background, css(bg)))
            if ("underline" in decoration) != underline:
                failures.append("%s: underline %r" % (where, decoration))
            blinking = not (mono and attr & 0x77 == 0) and attr & 0x80
            if (animation == "qb-blink") != bool(blinking):
                failures.append("%s: animation %r" % (where, animation))


def mdir_entries(image):
    """{(name, ext): size} of the root directory as mdir lists it."""
    out = run(["mdir", "-i", image, "::/"]).stdout.decode()
    entries = {}
    for line in out.splitlines():
        fields = line.split()
        if len(fields) >= 3 and not line.startswith(" ") and fields[0] not in ("Directory",):
            if fields[1] == "<DIR>" or (len(fields) >= 3 and fields[2] == "<DIR>"):
                continue
            if len(fields) >= 4 and fields[2].isdigit():
                entries[(fields[0], fields[1])] = int(fields[2])
    return entries


def listed_entries(rows):
    """{(name, ext): size} of a directory listing screen."""
    entries = {}
    for row in rows[4:21]:
        fields = row.split()
        if len(fields) >= 3 and fields[2].isdigit():
            entries[(fields[0], fields[1])] = int(fields[2])
    return entries


def key_event(browser, key, code, keycode):
    """A key pressed and let go, as the keyboard sends it (with its text when it types one)."""
    down = {"type": "keyDown" if len(key) == 1 else "rawKeyDown", "key": key, "code": code,
            "windowsVirtualKeyCode": keycode}
    if len(key) == 1:
        down["text"] = key
    browser.call("Input.dispatchKeyEvent", down)
    browser.call("Input.dispatchKeyEvent", {"type": "keyUp", "key": key, "code": code,
                                            "windowsVirtualKeyCode": keycode})


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    page_dir, quenbrix = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    chromium = devtools.find_chromium()
    if not chromium:
        print("Chromium is not installed: the page check is skipped.")
        return SKIPPED
    if not os.path.isfile(os.path.join(page_dir, "quenbrix.wasm")):
        print("The page is not built (Emscripten missing?): the page check is skipped.")
        return SKIPPED
    work = sys.argv[3] if len(sys.argv) > 3 else tempfile.mkdtemp(prefix="qb-page-")
    os.makedirs(work, exist_ok=True)
    env = dict(os.environ, HOME=work, XDG_DATA_HOME=os.path.join(work, "data"), LC_ALL="C.UTF-8")
    image = make_image(work)
    served = os.path.join(work, "served")
    os.makedirs(served, exist_ok=True)
    for name in ("index.html", "page.js", "page.css", "quenbrix.js", "quenbrix.wasm"):
        shutil.copy(os.path.join(page_dir, name), served)
    shutil.copy(image, os.path.join(served, "disk.img"))
    downloads = os.path.join(work, "downloads")
    shutil.rmtree(downloads, ignore_errors=True)
    os.makedirs(downloads)

    def headless(keys, mono=False):
        copy = os.path.join(work, "headless.img")
        shutil.copy(image, copy)
        args = [quenbrix, "--headless", "--keys", "-", "--screen-out", "-", "--printer",
                os.path.join(work, "printer.txt")] + (["--display", "mono"] if mono else [])
        out = run(args + [copy], input=keys.encode(), env=env, cwd=work).stdout.decode()
        return out, copy

    class Quiet(http.server.SimpleHTTPRequestHandler):
        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0),
                                             functools.partial(Quiet, directory=served))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    base = "http://127.0.0.1:%d/index.html" % server.server_port
    failures = []
    browser = devtools.Browser(chromium, os.path.join(work, "profile"))
    try:
        browser.open_page()
        browser.call("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads,
                                                     "eventsEnabled": True}, session=False)
        page = Page(browser, base)

        # The same screens, headless and in the page.
        for name, keys, mono in SAME_SCREENS:
            script = (keys + " Snap SnapAttr").strip()
            expected, _ = headless(script, mono)
            page.open(script, mono)
            got = browser.evaluate("quenbrix.snapshots()")
            if got != expected:
                failures.append("%s: the page's snapshots differ from the headless ones" % name)
            (rows, attrs), = [s for s in screens(expected) if s[1]][:1]
            check_shown(name, page.shown(), rows, attrs, mono, failures)
            if name == "main menu" and "End Quenbrix" not in "".join(rows):
                failures.append("main menu: not reached")
            if name == "directory listing":
                listed, wanted = listed_entries(rows), mdir_entries(image)
                if listed != wanted or not wanted:
                    failures.append("listing %r, mdir %r" % (listed, wanted))
            print("%s: %d rows checked" % (name, len(rows)))

        for key, code, shift, ctrl, alt, wanted in KEY_TOKENS:
            token = browser.evaluate("quenbrix.keyToken(%s, %s, %s, %s, %s)" % (
                json.dumps(key), json.dumps(code), *(json.dumps(b) for b in (shift, ctrl, alt))))
            if token != wanted:
                failures.append("key %r (%s) with Shift %s Ctrl %s Alt %s: token %r, not %r" % (
                    key, code, shift, ctrl, alt, token, wanted))
        print("key tokens: %d presses checked" % len(KEY_TOKENS))

        # The image picked with the file input; keys from the keyboard.
        page.open(image=False)
        document = browser.call("DOM.getDocument")
        picker = browser.call("DOM.querySelector", {"nodeId": document["root"]["nodeId"],
                                                    "selector": "#pick"})
        browser.evaluate("window.wasWaiting = quenbrix.waiting")
        browser.call("DOM.setFileInputFiles", {"nodeId": picker["nodeId"], "files": [image]})
        browser.wait_for("document.querySelector('#image-list').textContent.includes('disk.img')"
                         " && quenbrix.waiting", 30)
        # DIRECTORY, drive A:, SUB in the tree, its listing, the list
        # argument (F8) and a name typed into it.
        for key, code, keycode in PRESSES:
            key_event(browser, key, code, keycode)
        expected, _ = headless(PRESSED + " Snap SnapAttr")
        (rows, attrs), = [s for s in screens(expected) if s[1]][:1]
        try:  # the keys are taken as the program gets to them
            browser.wait_for("quenbrix.waiting && JSON.stringify(quenbrix.screen().text) === %s"
                             % json.dumps(json.dumps(rows)), 30)
        except devtools.ProtocolError:
            pass  # the cells are compared below
        check_shown("picked image, keyboard", page.shown(), rows, attrs, False, failures)
        offered = browser.evaluate(
            "[...document.querySelectorAll('button.download')].map(b => !b.disabled)")
        if offered != [False]:
            failures.append("picked image: download offered %r for an unchanged image" % offered)
        print("picked image, keyboard: checked")

        # Undelete in the page, then the image downloaded and judged.
        expected, recovered = headless(UNDELETE)
        page.open(UNDELETE)
        if browser.evaluate("quenbrix.snapshots()") != expected:
            failures.append("undelete: the page's snapshots differ from the headless ones")
        if "successfully Undeleted" not in expected:
            failures.append("undelete: the headless run did not undelete")
        browser.wait_for("!document.querySelector('button.download').disabled", 10)
        browser.evaluate("document.querySelector('button.download').click()")
        done = browser.event("Browser.downloadProgress", 30)
        while done.get("state") == "inProgress":
            done = browser.event("Browser.downloadProgress", 30)
        saved = os.path.join(downloads, "disk.img")
        if done.get("state") != "completed" or not os.path.isfile(saved):
            failures.append("undelete: no image downloaded (%r)" % done)
        else:
            fsck = subprocess.run(["fsck.fat", "-n", saved], capture_output=True)
            if fsck.returncode != 0:
                failures.append("undelete: fsck.fat -n: %s" % fsck.stdout.decode())
            typed = subprocess.run(["mtype", "-i", saved, "::/GONE.TXT"], capture_output=True)
            if typed.returncode != 0 or typed.stdout != GONE:
                failures.append("undelete: GONE.TXT reads %d bytes, not the %d deleted" % (
                    len(typed.stdout), len(GONE)))
            with open(saved, "rb") as a, open(recovered, "rb") as b:
                if a.read() != b.read():
                    failures.append("undelete: the downloaded image differs from the headless one")
        print("undelete and download: checked")
    finally:
        browser.close()
        server.shutdown()
    for line in failures[:40]:
        print(line)
    print("%d faults" % len(failures))
    if len(sys.argv) <= 3:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
