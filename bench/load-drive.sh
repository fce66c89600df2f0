#!/usr/bin/env bash
# Times the loading of a 32 MB FAT16 drive holding 240 directories and
# 4,000 files: Quenbrix run headless from start to exit (main menu, the
# directory service on drive C:, the tree shown, end of script) against
# `mdir -/` of the same image. Needs hyperfine, mtools and dosfstools.
#
#   bench/load-drive.sh [path/to/quenbrix]
set -euo pipefail

source "$(dirname "$0")/common.sh"
bench_start "${1:-}" hyperfine mkfs.fat mcopy mdir

image=$work/drive.img
bench_fat16 "$image" BENCH

# 20 directories of 11 sub-directories each (240 in all), 4,000 files:
# 16 in each directory and 160 more in the first ones.
tree=$work/tree
mkdir -p "$tree"
for ((d = 0; d < 20; d++)); do
    top=$tree/DIR$(printf '%02d' $d)
    mkdir "$top"
    bench_make_files "$top" $((d < 10 ? 32 : 16))
    for ((s = 0; s < 11; s++)); do
        mkdir "$top/SUB$(printf '%02d' $s)"
        bench_make_files "$top/SUB$(printf '%02d' $s)" 16
    done
done
[ "$bench_files" -eq 4000 ] || { echo "made $bench_files files" >&2; exit 1; }
echo "copying 4,000 files with mcopy -s ..." >&2
mcopy -s -i "$image" "$tree"/* ::/

# Main menu: DIRECTORY; drive prompt: C; the tree appears; the script ends.
printf '%s\n' 'Enter "c" Enter' >"$work/keys"
"$binary" --headless --keys "$work/keys" --screen-out "$work/screen" --drive "C=$image" \
    --printer "$work/printer" >/dev/null
grep -q 'DIR00' "$work/screen" || { echo "the tree did not appear:" >&2; cat "$work/screen" >&2; exit 1; }

bench_hyperfine -N --warmup 5 --runs 60 --export-json "$work/result.json" \
    -n quenbrix "$binary --headless --keys $work/keys --screen-out /dev/null --drive C=$image --printer $work/printer" \
    -n "mdir -/" "mdir -/ -i $image ::/"

bench_ratio "$work/result.json" quenbrix "mdir -/"
