#!/usr/bin/env bash
# Times a disk copy of a 1.2M diskette from A: to B:: Quenbrix run headless
# from start to exit (main menu, COPY, Disk, drives A and B, the copy, end
# of script) against dd of the same image in one 1.2M block. Memory below
# 640 KB holds half the diskette, so Quenbrix reads and writes in passes.
# Needs hyperfine and mtools.
#
#   bench/disk-copy.sh [path/to/quenbrix]
set -euo pipefail

source "$(dirname "$0")/common.sh"
bench_start "${1:-}" hyperfine mcopy cmp

# A 1.2M diskette with a 1 MB file, and a target of the same size.
source=$work/source.img
"$binary" --new-image "$source" 1.2M >/dev/null
head -c 1000000 /dev/urandom >"$work/data.bin"
mcopy -i "$source" "$work/data.bin" ::/DATA.BIN
head -c 1228800 /dev/zero >"$work/target.img"

printf '%s\n' 'Down Enter Down Enter Enter "b" Enter Enter' >"$work/keys"
"$binary" --headless --keys "$work/keys" --screen-out /dev/null \
    --drive "A=$source" --drive "B=$work/target.img"
cmp "$source" "$work/target.img" || { echo "the copy differs from its source" >&2; exit 1; }

bench_hyperfine -N --warmup 5 --runs 60 --export-json "$work/result.json" \
    -n quenbrix "$binary --headless --keys $work/keys --screen-out /dev/null --drive A=$source --drive B=$work/target.img" \
    -n dd "dd if=$source of=$work/dd.img bs=1228800 count=1 status=none"

bench_ratio "$work/result.json" quenbrix dd
