#!/usr/bin/env bash
# Times loading and searching a 1.44M diskette held in an ImageDisk file
# against the same diskette as a raw image: Quenbrix run headless from start
# to exit (main menu, SEARCH, DISK, drive A:, the argument typed, the one
# match continued with "G", the end message, back to the main menu, End and
# "Y") on each, in one run. The ImageDisk file is read whole through LibDsk
# (the quenbrix-dsk helper) when the drive is attached; the raw image is
# read where the search goes. Target: at most 1.5 times the raw image's
# time. Needs hyperfine, mtools, dosfstools and dsktrans (libdsk-utils).
#
#   bench/search-imd.sh [path/to/quenbrix]
set -euo pipefail

source "$(dirname "$0")/common.sh"
bench_start "${1:-}" hyperfine mkfs.fat mcopy dsktrans

raw=$work/disk.img
imd=$work/disk.imd
mkfs.fat -C "$raw" 1440 >/dev/null

# About 1.3 MB of text in 13 files (base64 lines of random bytes) and one
# line that holds the argument in other letter cases in the middle of one
# file; a blank and a "!", which base64 never holds, make it found once.
files=$work/files
mkdir -p "$files"
for ((n = 0; n < 13; n++)); do
    head -c 75000 /dev/urandom | base64 >"$files/TEXT$(printf '%02d' $n).TXT"
done
{
    head -c 20000 /dev/urandom | base64
    printf 'the QUENBRIX Needle! is here\n'
    head -c 20000 /dev/urandom | base64
} >"$files/NEEDLE.TXT"
mcopy -i "$raw" "$files"/* ::/
dsktrans -itype raw -otype imd "$raw" "$imd" >/dev/null 2>&1
argument='quenbrix needle!'

# Main menu: SEARCH; DISK; drive A; the argument; ENTER; "G" after the
# match; any key after the end message; End Quenbrix (four up) and "Y".
printf '%s\n' "Down Down Down Enter Down Enter \"a\" Enter \"$argument\" Enter \"G\" Enter Up Up Up Up Enter \"Y\"" \
    >"$work/keys"
printf '%s\n' "Down Down Down Enter Down Enter \"a\" Enter \"$argument\" Enter Snap \"G\" Snap" \
    >"$work/check-keys"
printf '%s\n' "Up Enter \"Y\"" >"$work/exit-keys"
for image in "$raw" "$imd"; do
    "$binary" --headless --keys "$work/check-keys" --screen-out "$work/screen" --drive "A=$image" \
        --printer "$work/printer" >/dev/null
    grep -q 'Search argument found in relative sector' "$work/screen" &&
        grep -q 'Search complete.' "$work/screen" ||
        { echo "the search of $image did not find the argument once:" >&2; cat "$work/screen" >&2; exit 1; }
done
sync "$raw" "$imd"

# The commands take turns in eight rounds, and the ratios are of the
# medians of all runs (see search-disk.sh).
run() { echo "$binary --headless --keys $work/$1 --screen-out /dev/null --drive A=$2 --printer $work/printer"; }
for ((round = 0; round < 8; round++)); do
    bench_hyperfine -N --warmup 1 --runs 5 --output=pipe --style none \
        --export-json "$work/round$round.json" \
        -n "raw" "$(run keys "$raw")" \
        -n "ImageDisk" "$(run keys "$imd")" \
        -n "raw, start and exit" "$(run exit-keys "$raw")" \
        -n "ImageDisk, start and exit" "$(run exit-keys "$imd")" >/dev/null
done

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
    print(f"{label}: load and search, ImageDisk / raw: ratio {r['ImageDisk'] / r['raw']:.2f} "
          f"(target at most 1.5)")
    print(f"{label}: start and exit alone, ImageDisk / raw: "
          f"ratio {r['ImageDisk, start and exit'] / r['raw, start and exit']:.2f}")
PY
