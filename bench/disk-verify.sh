#!/usr/bin/env bash
# Times a disk verify of a 32 MB FAT16 drive without bad sectors: Quenbrix
# run headless from start to exit (main menu, VERIFY, DISK, drive C:, the
# whole volume read track by track, the closing screen, end of script)
# against `dd if=IMAGE of=/dev/null bs=64k`, the read limit of the machine.
# Needs hyperfine, mtools, dosfstools and dd.
#
#   bench/disk-verify.sh [path/to/quenbrix]
set -euo pipefail

source "$(dirname "$0")/common.sh"
bench_start "${1:-}" hyperfine mkfs.fat mcopy dd

image=$work/drive.img
echo "making the image ..." >&2
"$here/bench/verify-image.sh" "$image"

# Main menu: VERIFY (six down); DISK; drive C; any key starts the reading;
# the script ends at "Press any key to return".
printf '%s\n' 'Down Down Down Down Down Down Enter Down Enter "c" Enter Enter' >"$work/keys"
"$binary" --headless --keys "$work/keys" --screen-out "$work/screen" --drive "C=$image" \
    --printer "$work/printer" >/dev/null
grep -q 'Good News! No errors found!' "$work/screen" ||
    { echo "the verify did not complete:" >&2; cat "$work/screen" >&2; exit 1; }

bench_hyperfine -N --warmup 3 --runs 30 --export-json "$work/result.json" \
    -n quenbrix "$binary --headless --keys $work/keys --screen-out /dev/null --drive C=$image --printer $work/printer" \
    -n dd "dd if=$image of=/dev/null bs=64k"

bench_ratio "$work/result.json" quenbrix dd "at most 2"
