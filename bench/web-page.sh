#!/usr/bin/env bash
# Times the web page (./run --web) in headless Chromium against the native
# binary run headless:
#
# - load: from the page's navigation to the main menu waiting for a key, on
#   the demo disks (made in the page on every load) and on a 1.44M image
#   given with ?image=; the size of the page's files;
# - search: the whole-disk search of bench/search-disk.sh (a 32 MB FAT16
#   image full of text, the argument typed, one match, "G", the end message,
#   End and "Y") as a key script in the page, from the start of the PC (a
#   new instance of the module) to its end, against the same script run by
#   the native binary from start to exit. The first run in a page is shown
#   apart, and so is the first search in a browser that has just opened the
#   page and waits at its main menu, as a user meets it; the ratio is of the
#   medians of the runs after them. Page and binary take turns in eight
#   rounds, so that a slow spell of the host falls on both.
#
#   What a first run costs more (traced with Chromium's V8 flags): each
#   function is compiled on its first call (the baseline tier), and the
#   optimising tier compiles the hot ones in the background while the
#   search runs; both take processor time from the run, most on a busy
#   host. The search loop does not stay in the baseline tier: the page's
#   key poll yields to the browser every 50 ms (Asyncify), and every
#   function on the stack is entered again then, in its newest code. On a
#   busy host the first search is faster with the baseline tier alone, and
#   about as fast with every function compiled before the run; neither is
#   the page's to choose (they are V8 flags, --liftoff-only and
#   --no-wasm-lazy-compilation).
#
#   bench/web-page.sh [path/to/page-folder] [path/to/quenbrix]
set -euo pipefail

source "$(dirname "$0")/common.sh"
page=${1:-$(cd "$(dirname "$0")/.." && pwd)/build-web/page}
bench_start "${2:-}" mkfs.fat mcopy
[ -f "$page/quenbrix.wasm" ] || { echo "no page at $page (./run --web builds it)" >&2; exit 2; }
command -v chromium >/dev/null || { echo "chromium is missing" >&2; exit 2; }

image=$work/drive.img
bench_fat16 "$image" BENCH
files=$work/files
mkdir -p "$files"
for ((n = 0; n < 60; n++)); do
    head -c 390000 /dev/urandom | base64 >"$files/TEXT$(printf '%02d' $n).TXT"
done
{
    head -c 200000 /dev/urandom | base64
    printf 'the QUENBRIX Needle! is here\n'
    head -c 190000 /dev/urandom | base64
} >"$files/NEEDLE.TXT"
mcopy -i "$image" "$files"/* ::/
diskette=$work/diskette.img
mkfs.fat -C "$diskette" 1440 >/dev/null

python3 - "$here" "$page" "$binary" "$work" <<'PY'
import functools, http.server, json, os, shutil, statistics, subprocess, sys, threading, time
import urllib.parse
here, page, binary, work = sys.argv[1:5]
sys.path.insert(0, os.path.join(here, "tests", "browser"))
import devtools

served = os.path.join(work, "page")
os.mkdir(served)
names = ("quenbrix.wasm", "quenbrix.js", "page.js", "page.css", "index.html")
for name in names:
    shutil.copy(os.path.join(page, name), served)
for name in ("drive.img", "diskette.img"):
    os.link(os.path.join(work, name), os.path.join(served, name))
sizes = {name: os.path.getsize(os.path.join(page, name)) for name in names}
print("page files: " + ", ".join("%s %d" % kv for kv in sizes.items()) +
      "; together %.2f MB (at most 3 MB)" % (sum(sizes.values()) / 1e6))

class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass

server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Quiet, directory=served))
threading.Thread(target=server.serve_forever, daemon=True).start()
base = "http://127.0.0.1:%d/index.html" % server.server_port
browser = devtools.Browser(devtools.find_chromium(), os.path.join(work, "profile"))
try:
    browser.open_page()

    def load(query):
        browser.call("Page.navigate", {"url": base + query})
        browser.event("Page.loadEventFired", timeout=60)
        browser.wait_for("window.quenbrix && quenbrix.waiting", timeout=60, step=0.01)
        return browser.evaluate("quenbrix.firstWait")

    for label, query in (("demo disks", ""), ("1.44M image", "?image=diskette.img")):
        times = [load(query) for _ in range(9)]
        menu = "\n".join(browser.evaluate("quenbrix.screen().text"))
        assert "DIRECTORY" in menu and "End Quenbrix" in menu, menu
        print("load to the main menu (%s): median %.0f ms of %d loads (at most 1000 ms)" % (
            label, statistics.median(times), len(times)))

    keys = ('Down Down Down Enter Down Enter "c" Enter "quenbrix needle!" Enter "G" Enter '
            'Up Up Up Up Enter "Y"')
    command = [binary, "--headless", "--keys", "-", "--screen-out", "/dev/null",
               "--drive", "C=" + os.path.join(work, "drive.img"),
               "--printer", os.path.join(work, "printer")]

    def native():
        start = time.perf_counter()
        subprocess.run(command, input=keys.encode(), check=True, stdout=subprocess.DEVNULL)
        return (time.perf_counter() - start) * 1000

    browser.call("Page.navigate", {"url": base + "?image=drive.img&keys=" + urllib.parse.quote(keys)})
    browser.wait_for("window.quenbrix && quenbrix.ended", timeout=120, step=0.01)
    first = browser.evaluate("quenbrix.runTime")
    checked = browser.evaluate("quenbrix.snapshots()")
    pages, natives = [], []
    for _ in range(8):
        for _ in range(4):
            natives.append(native())
        for _ in range(4):
            browser.evaluate("quenbrix.restart(%s)" % json.dumps(keys))
            browser.wait_for("quenbrix.ended", timeout=120, step=0.005)
            pages.append(browser.evaluate("quenbrix.runTime"))
    p, n = statistics.median(pages), statistics.median(natives)

    # As a user meets it: a browser that has not seen the page opens it with
    # the image, waits at the main menu, and then the search runs (a new
    # instance of the module, as every start of the PC is).
    def first_search(round):
        fresh = devtools.Browser(devtools.find_chromium(), os.path.join(work, "fresh%d" % round))
        try:
            fresh.open_page()
            fresh.call("Page.navigate", {"url": base + "?image=drive.img"})
            fresh.wait_for("window.quenbrix && quenbrix.waiting", timeout=60, step=0.01)
            fresh.evaluate("quenbrix.restart(%s)" % json.dumps(keys))
            fresh.wait_for("quenbrix.ended", timeout=120, step=0.005)
            return fresh.evaluate("quenbrix.runTime")
        finally:
            fresh.close()

    opened = [first_search(round) for round in range(3)]
    print("whole-disk search, first run in the page: %.1f ms" % first)
    print("whole-disk search, first in a freshly opened page at its main menu: median %.1f ms "
          "of %d browsers (%s)" % (statistics.median(opened), len(opened),
                                   ", ".join("%.0f" % t for t in opened)))
    print("whole-disk search: page median %.1f ms of %d runs, native median %.1f ms of %d runs: "
          "ratio %.2f (at most 3)" % (p, len(pages), n, len(natives), p / n))
finally:
    browser.close()
    server.shutdown()
PY
