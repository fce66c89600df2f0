#!/usr/bin/env bash
# Times the automatic undelete of a 1 MB file on a 32 MB FAT16 drive:
# Quenbrix run headless from start to exit (main menu, UNDELETE, FILE,
# drive C:, the file marked, its first character, F1, back to the menu)
# against `mdel` of the same file on the same image before it was deleted,
# the inverse work (the chain walked in the FAT, every FAT copy and the
# directory entry written). Each run starts from a fresh copy of its image.
# Needs hyperfine, mtools and dosfstools.
#
#   bench/undelete.sh [path/to/quenbrix]
set -euo pipefail

source "$(dirname "$0")/common.sh"
bench_start "${1:-}" hyperfine mkfs.fat mcopy mdel mtype fsck.fat
export MTOOLS_SKIP_CHECK=1

# A 32 MB FAT16 volume with a few files before the one that is deleted.
present=$work/present.img
bench_fat16 "$present" BENCH
for n in 1 2 3; do
    head -c $((n * 70000)) /dev/urandom >"$work/keep$n"
    mcopy -i "$present" "$work/keep$n" "::/KEEP$n.DAT"
done
head -c 1048576 /dev/urandom >"$work/gone"
mcopy -i "$present" "$work/gone" ::/GONE.DAT
deleted=$work/deleted.img
cp "$present" "$deleted"
mdel -i "$deleted" ::/GONE.DAT

# UNDELETE, FILE, drive C; mark, go, "G", automatic recovery, a key, ESC.
printf '%s\n' 'Down Down Down Down Down Down Down Down Enter Enter "c" Enter' \
    'Enter "G" "g" Enter F1 Enter Esc' >"$work/keys"
cp "$deleted" "$work/drive.img"
"$binary" --headless --keys "$work/keys" --screen-out /dev/null --drive "C=$work/drive.img" \
    --printer "$work/printer" >/dev/null
mtype -i "$work/drive.img" ::/GONE.DAT | cmp -s - "$work/gone" ||
    { echo "the file did not come back" >&2; exit 1; }
fsck.fat -n "$work/drive.img" >/dev/null || { echo "fsck.fat finds faults" >&2; exit 1; }

bench_hyperfine -N --warmup 3 --runs 40 --export-json "$work/result.json" \
    --prepare "cp $deleted $work/drive.img" \
    -n quenbrix "$binary --headless --keys $work/keys --screen-out /dev/null --drive C=$work/drive.img --printer $work/printer" \
    --prepare "cp $present $work/drive.img" \
    -n mdel "mdel -i $work/drive.img ::/GONE.DAT"

bench_ratio "$work/result.json" quenbrix mdel
