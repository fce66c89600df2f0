#!/usr/bin/env bash
# Times a file verify of every file of a 32 MB FAT16 drive (660 files of 1
# byte to 64 KB in the root and ten directories, about 22 MB; see
# verify-image.sh): Quenbrix run headless from start to exit, each
# directory chosen in the tree, all its files marked with F9 and verified,
# against `mtype` of every file of the same image (one run per directory). Needs hyperfine,
# mtools and dosfstools.
#
#   bench/file-verify.sh [path/to/quenbrix]
set -euo pipefail

source "$(dirname "$0")/common.sh"
bench_start "${1:-}" hyperfine mkfs.fat mcopy mtype

image=$work/drive.img
echo "making the image ..." >&2
"$here/bench/verify-image.sh" "$image"

# Main menu: VERIFY (six down); FILE; drive C. The tree opens on the root:
# ENTER lists it, F9 and three ENTERs mark every file, G verifies them,
# ENTER returns to the list; then F10, one down and ENTER list the next
# directory.
{
    printf '%s\n' 'Down Down Down Down Down Down Enter Enter "c" Enter'
    printf '%s\n' 'Enter F9 Enter Enter Enter "g" Snap Enter'
    for ((d = 0; d < 10; d++)); do printf '%s\n' 'F10 Down Enter F9 Enter Enter Enter "g" Snap Enter'; done
} >"$work/keys"
"$binary" --headless --keys "$work/keys" --screen-out "$work/screen" --drive "C=$image" \
    --printer "$work/printer" >/dev/null
# Each of the 11 snapshots shows the last 20 lines of its directory's run.
verified=$(grep -c 'verifies OK!' "$work/screen" || true)
[ "$verified" -eq 220 ] ||
    { echo "$verified lines say verifies OK!, not 220:" >&2; cat "$work/screen" >&2; exit 1; }
grep -q 'ERROR\|being verified' "$work/screen" && { echo "a file did not verify" >&2; exit 1; }

# mtype takes one name or pattern per run: one run per directory.
{
    echo "mtype -i '$image' '::/*.DAT'"
    for ((d = 0; d < 10; d++)); do echo "mtype -i '$image' '::/DIR$(printf '%02d' $d)/*.DAT'"; done
} >"$work/mtype-all.sh"
[ "$(bash "$work/mtype-all.sh" | wc -c)" -gt 20000000 ] || { echo "mtype read too little" >&2; exit 1; }
bench_hyperfine -N --warmup 3 --runs 20 --export-json "$work/result.json" \
    -n quenbrix "$binary --headless --keys $work/keys --screen-out /dev/null --drive C=$image --printer $work/printer" \
    -n mtype "bash $work/mtype-all.sh"

bench_ratio "$work/result.json" quenbrix mtype "at most 1"
