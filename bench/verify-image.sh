#!/usr/bin/env bash
# Makes the image of the verify benches: a 32 MB FAT16 volume (65,535
# sectors, the largest whose count fits the boot sector's 16-bit field)
# holding 60 files in the root and 10 directories DIR00..DIR09 of 60 files
# each, 660 files of 1 byte to 64 KB, about 22 MB in all.
#
#   bench/verify-image.sh IMAGE
set -euo pipefail
image=$1
for tool in mkfs.fat mcopy; do
    command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 2; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/quenbrix-verify-image-XXXXXX")
trap 'rm -rf "$work"' EXIT

rm -f "$image"
source "$(dirname "$0")/common.sh"
bench_fat16 "$image" VERIFY

count=0
make_files() {  # directory
    local n name size
    mkdir -p "$1"
    for ((n = 0; n < 60; n++)); do
        printf -v name 'F%05d.DAT' "$count"
        size=$(((count * 7919) % 65536 + 1))
        head -c "$size" /dev/urandom >"$1/$name"
        count=$((count + 1))
    done
}
make_files "$work/root"
for ((d = 0; d < 10; d++)); do make_files "$work/root/DIR$(printf '%02d' $d)"; done
mcopy -s -i "$image" "$work/root"/* ::/
