#!/usr/bin/env bash
# Times the disk map of a 32 MB FAT16 drive holding 40 directories and
# 1,000 files: Quenbrix run headless from start to exit (main menu,
# MAPPING of drive C:, the whole-disk strip, the file list, the map of the
# first file, Esc) against `fsck.fat -n` of the same image, which also
# reads the FAT and walks every directory and chain. Then SYSTEM INFO.
# against `minfo`, the nearest peer (it reports the volume's layout).
# Needs hyperfine, mtools and dosfstools.
#
#   bench/map-disk.sh [path/to/quenbrix]
set -euo pipefail

source "$(dirname "$0")/common.sh"
bench_start "${1:-}" hyperfine mkfs.fat fsck.fat mcopy minfo

image=$work/drive.img
bench_fat16 "$image" BENCH

# 40 directories of 25 files of up to 24 KB each.
tree=$work/tree
mkdir -p "$tree"
for ((d = 0; d < 40; d++)); do
    dir=$tree/DIR$(printf '%02d' $d)
    mkdir "$dir"
    for ((n = 0; n < 25; n++)); do
        head -c $(((d * 25 + n) * 997 % 24000 + 1)) /dev/zero >"$dir/F$(printf '%03d' $n).DAT"
    done
done
echo "copying 1,000 files with mcopy -s ..." >&2
mcopy -s -i "$image" "$tree"/* ::/

# MAPPING is the 11th item: six steps up from DIRECTORY. Drive C; F for the
# files, Down and Enter take the first directory, G maps the directory itself (its "." entry).
printf '%s\n' 'Up Up Up Up Up Up Enter "c" Enter "f" Down Enter "g" Esc' >"$work/map-keys"
printf '%s\n' 'Up Up Up Up Up Enter Enter' >"$work/info-keys"
printf '%s\n' 'Up Up Up Up Up Up Enter "c" Enter "f" Down Enter "g" Snap Esc' >"$work/check-keys"
"$binary" --headless --keys "$work/check-keys" --screen-out "$work/screen" --drive "C=$image" \
    --printer "$work/printer" >/dev/null
grep -q '1/1000th' "$work/screen" && grep -q 'File=. <this sub-directory>' "$work/screen" || { echo "the file map did not appear:" >&2; cat "$work/screen" >&2; exit 1; }

run() { echo "$binary --headless --keys $work/$1 --screen-out /dev/null --drive C=$image --printer $work/printer"; }
bench_hyperfine -N --warmup 5 --runs 60 --export-json "$work/result.json" \
    -n "quenbrix map" "$(run map-keys)" \
    -n "fsck.fat -n" "fsck.fat -n $image" \
    -n "quenbrix info" "$(run info-keys)" \
    -n "minfo" "minfo -i $image ::"

bench_ratio "$work/result.json" "quenbrix map" "fsck.fat -n"
bench_ratio "$work/result.json" "quenbrix info" minfo
