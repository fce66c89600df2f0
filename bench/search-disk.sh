#!/usr/bin/env bash
# Times a whole-disk search of a 32 MB FAT16 image filled with files:
# Quenbrix run headless from start to exit (main menu, SEARCH, DISK, drive
# C:, the argument typed, the one match continued with "G", the end message,
# back to the main menu, End and "Y") against `grep -c -a -i` of the same
# string in the same image file, with a run that only starts and ends for
# reference. Prints ratios, not times. Needs hyperfine, mtools and
# dosfstools.
#
#   bench/search-disk.sh [path/to/quenbrix]
set -euo pipefail

source "$(dirname "$0")/common.sh"
bench_start "${1:-}" hyperfine mkfs.fat mcopy grep dd

image=$work/drive.img
bench_fat16 "$image" BENCH

# About 31 MB of text in 60 files (base64 lines of random bytes: letters,
# digits, "+" and "/"), and one line that holds the argument in other
# letter cases in the middle of one file. The argument has a blank and a
# "!", which base64 never holds, so it is found exactly once.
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
argument='quenbrix needle!'

# Main menu: SEARCH; DISK; drive C; the argument; ENTER; "G" after the
# match; any key after the end message, which leads back to the main menu
# with SEARCH chosen; End Quenbrix (four items up from SEARCH, round the
# top) and "Y".
printf '%s\n' "Down Down Down Enter Down Enter \"c\" Enter \"$argument\" Enter \"G\" Enter Up Up Up Up Enter \"Y\"" \
    >"$work/keys"
printf '%s\n' "Down Down Down Enter Down Enter \"c\" Enter \"$argument\" Enter Snap \"G\" Snap" \
    >"$work/check-keys"
# The same start and end with no search between (main menu, End, "Y"): the
# fixed cost of starting the virtual PC, shown for reference, as are `true`
# (what starting any program costs on this machine) and `dd bs=128k` (what
# reading the image once, as the virtual PC's read-ahead does, costs).
printf '%s\n' "Up Enter \"Y\"" >"$work/exit-keys"
"$binary" --headless --keys "$work/check-keys" --screen-out "$work/screen" --drive "C=$image" \
    --printer "$work/printer" >/dev/null
grep -q 'Search argument found in relative sector' "$work/screen" &&
    grep -q 'Search complete.' "$work/screen" ||
    { echo "the search did not find the argument once:" >&2; cat "$work/screen" >&2; exit 1; }
[ "$(grep -c -a -i "$argument" "$image")" -eq 1 ] || { echo "grep does not find it once" >&2; exit 1; }
# Both timed scripts end the program themselves, with End Quenbrix and "Y":
# a Snap after them is never reached, so the screen file holds only the
# screen left at exit (25 rows and a blank line), not a second one.
for keys in keys exit-keys; do
    printf '%s Snap\n' "$(cat "$work/$keys")" >"$work/$keys-snap"
    "$binary" --headless --keys "$work/$keys-snap" --screen-out "$work/$keys-screen" \
        --drive "C=$image" --printer "$work/printer" >/dev/null
    [ "$(wc -l <"$work/$keys-screen")" -eq 26 ] ||
        { echo "the $keys script does not end with End Quenbrix and \"Y\"" >&2; exit 1; }
done

# The image reaches the disk first: writing back the pages mcopy left would
# slow whichever command runs while it happens.
sync "$image"
# Standard output goes to a pipe, not /dev/null: GNU grep whose output is
# /dev/null stops at the first match, as nothing can see the count, and the
# needle lies in the first file of the image.
# The commands take turns: eight rounds of a few runs each, so that a spell
# in which the whole machine is slower (other work on the host) falls on all
# of them alike rather than on whichever one hyperfine was timing then. The
# ratios are of the medians of all runs.
for ((round = 0; round < 8; round++)); do
    bench_hyperfine -N --warmup 1 --runs 4 --output=pipe --style none \
        --export-json "$work/round$round.json" \
        -n quenbrix "$binary --headless --keys $work/keys --screen-out /dev/null --drive C=$image --printer $work/printer" \
        -n "grep -c -a -i" "grep -c -a -i '$argument' $image" \
        -n "quenbrix start and exit" "$binary --headless --keys $work/exit-keys --screen-out /dev/null --drive C=$image --printer $work/printer" \
        -n "true" "true" \
        -n "dd bs=128k" "dd if=$image of=/dev/null bs=128k status=none" >/dev/null
done

# Wall time (medians), and CPU time (user + system, means) beside it: on a
# machine loaded by other work the wall times spread widely, the CPU times
# much less.
python3 - "$work"/round*.json <<'PY'
import json, statistics, sys
wall, cpu = {}, {}
for path in sys.argv[1:]:
    for x in json.load(open(path))["results"]:
        wall.setdefault(x["command"], []).extend(x["times"])
        cpu.setdefault(x["command"], []).append(x["user"] + x["system"])
for name in wall:
    print(f"{name}: median {statistics.median(wall[name]) * 1000:.1f} ms of {len(wall[name])} runs")
for label, r in (("wall", {k: statistics.median(v) for k, v in wall.items()}),
                 ("CPU", {k: statistics.mean(v) for k, v in cpu.items()})):
    q, g, e, t = r["quenbrix"], r["grep -c -a -i"], r["quenbrix start and exit"], r["true"]
    d = r["dd bs=128k"]
    print(f"{label}: whole-disk search / grep -c -a -i: ratio {q / g:.2f}")
    print(f"{label}: start and exit alone / grep -c -a -i: ratio {e / g:.2f}")
    print(f"{label}: the search itself (whole run less start and exit) / grep -c -a -i: "
          f"ratio {(q - e) / g:.2f}")
    print(f"{label}: starting any program (true) / grep -c -a -i: ratio {t / g:.2f}")
    print(f"{label}: reading the image once (dd bs=128k) / grep -c -a -i: ratio {d / g:.2f}")
PY
