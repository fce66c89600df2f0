#!/usr/bin/env bash
# Times the loading of a 1 GB FAT16 drive (clusters of 32 sectors, a FAT of
# 256 sectors) holding 1,000 directories and 20,000 files: Quenbrix run
# headless from start to exit (main menu, the directory service on drive
# C:, the tree shown, end of script) against `mdir -/` of the same image.
# Then finds the smallest --memory that still loads the drive, which bounds
# the WorkBuffer the load needs. Needs hyperfine, mtools and dosfstools.
#
#   bench/load-large-drive.sh [path/to/quenbrix]
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_start "${1:-}" hyperfine mkfs.fat mcopy mdir

# A bare FAT16 volume of 1 GB, as mkfs.fat makes it (a sparse file).
image=$work/drive.img
bench_fat16 "$image" BENCH 1G

# 20 directories of 49 sub-directories each (1,000 in all with the 20),
# 20 files in each: 20,000 files.
tree=$work/tree
mkdir -p "$tree"
for ((d = 0; d < 20; d++)); do
    top=$tree/DIR$(printf '%02d' $d)
    mkdir "$top"
    bench_make_files "$top" 20
    for ((s = 0; s < 49; s++)); do
        mkdir "$top/SUB$(printf '%02d' $s)"
        bench_make_files "$top/SUB$(printf '%02d' $s)" 20
    done
done
[ "$bench_files" -eq 20000 ] || { echo "made $bench_files files" >&2; exit 1; }
echo "copying 20,000 files in 1,000 directories with mcopy -s ..." >&2
mcopy -s -i "$image" "$tree"/* ::/
rm -rf "$tree"

# Main menu: DIRECTORY; drive prompt: C; the tree appears; the script ends.
printf '%s\n' 'Enter "c" Enter' >"$work/keys"
loads() {  # memory in KB: true when the tree appears
    "$binary" --headless --memory "$1" --keys "$work/keys" --screen-out "$work/screen" \
        --drive "C=$image" --printer "$work/printer" >/dev/null &&
        grep -q 'DIR00' "$work/screen"
}
loads 640 || { echo "the tree did not appear:" >&2; cat "$work/screen" >&2; exit 1; }

bench_hyperfine -N --warmup 3 --runs 30 --export-json "$work/result.json" \
    -n quenbrix "$binary --headless --keys $work/keys --screen-out /dev/null --drive C=$image --printer $work/printer" \
    -n "mdir -/" "mdir -/ -i $image ::/"

bench_ratio "$work/result.json" quenbrix "mdir -/"
bench_planning && exit 0

# The smallest machine (in steps of 16 KB) on which the drive loads, and
# what the next smaller one says.
smallest=640
for ((kb = 624; kb >= 64; kb -= 16)); do
    loads $kb || break
    smallest=$kb
done
echo "smallest machine that loads the drive: $smallest KB; at $((smallest - 16)) KB:"
grep -E 'memory|need' "$work/screen" | sed 's/^ */    /' | sort -u
