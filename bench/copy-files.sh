#!/usr/bin/env bash
# Times the copy of 200 files of 1 to 50 KB from one 32 MB FAT16 drive to
# another: Quenbrix run headless from start to exit (main menu, COPY, FILE,
# source C:, target D:, directory SRC, every file marked with the File
# Selection argument, TO directory D:\SRC, end of script) against
# `mcopy -s` of the same files between the same two images. The target is
# put back before every run. Checks both copies with mtools and fsck.fat
# first. Needs hyperfine, mtools and dosfstools.
#
#   bench/copy-files.sh [path/to/quenbrix]
set -euo pipefail

source "$(dirname "$0")/common.sh"
bench_start "${1:-}" hyperfine mkfs.fat mcopy mmd mdir fsck.fat

source_image=$work/source.img
blank=$work/blank.img
target=$work/target.img
bench_fat16 "$source_image" SOURCE
bench_fat16 "$blank" TARGET
export MTOOLS_SKIP_CHECK=1
mmd -i "$blank" ::/SRC

# 200 files of 1 to 50 KB (5 MB in all), of bytes that differ file by file.
mkdir "$work/SRC"
for ((n = 0; n < 200; n++)); do
    head -c $((1024 + (n * 7919) % (49 * 1024))) /dev/urandom >"$work/SRC/$(printf 'F%04d.DAT' $n)"
done
mcopy -s -i "$source_image" "$work/SRC" ::/

# Main menu: COPY, FILE, source C, target D; the chooser: SRC; the list:
# F9 with name "*" and extension "*", accepted; G; the TO chooser: SRC.
printf '%s\n' 'Down Enter Enter "c" Enter "d" Enter Right Enter' \
    'F9 "*" Enter "*" Enter Enter "G" Right Enter' >"$work/keys"
run_quenbrix="$binary --headless --keys $work/keys --screen-out /dev/null --printer $work/printer \
--drive C=$source_image --drive D=$target"

cat >"$work/mtoolsrc" <<EOF
drive c: file="$source_image"
drive d: file="$target"
EOF
export MTOOLSRC=$work/mtoolsrc
run_mcopy="mcopy -s -n c:/SRC/* d:/SRC/"

# Both copies once, judged: the same 200 files of the same bytes, sound
# images.
check() {  # what
    fsck.fat -n "$target" >/dev/null || { echo "$1: fsck.fat finds faults" >&2; exit 1; }
    rm -rf "$work/out"
    mkdir "$work/out"
    mcopy -s -n -i "$target" ::/SRC "$work/out/" 2>/dev/null
    diff -r "$work/SRC" "$work/out/SRC" >/dev/null || { echo "$1: the copies differ" >&2; exit 1; }
}
cp "$blank" "$target"
$run_quenbrix >/dev/null
check quenbrix
cp "$blank" "$target"
$run_mcopy
check "mcopy -s"

bench_hyperfine -N --warmup 3 --runs 30 --prepare "cp $blank $target" --export-json "$work/result.json" \
    -n quenbrix "$run_quenbrix" \
    -n "mcopy -s" "$run_mcopy"

bench_ratio "$work/result.json" quenbrix "mcopy -s" "at most 1"
