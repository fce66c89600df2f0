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
bench_fat16_32m "$image" BENCH

# 20 directories of 11 sub-directories each (240 in all), 4,000 files:
# 16 in each directory and 160 more in the first ones.
tree=$work/tree
mkdir -p "$tree"
count=0
make_files() {  # directory, how many
    local n name
    for ((n = 0; n < $2; n++)); do
        printf -v name 'F%05d.DAT' "$count"
        printf '%*s' $(((count * 37) % 3000)) '' >"$1/$name"
        count=$((count + 1))
    done
}
for ((d = 0; d < 20; d++)); do
    top=$tree/DIR$(printf '%02d' $d)
    mkdir "$top"
    make_files "$top" $((d < 10 ? 32 : 16))
    for ((s = 0; s < 11; s++)); do
        mkdir "$top/SUB$(printf '%02d' $s)"
        make_files "$top/SUB$(printf '%02d' $s)" 16
    done
done
[ "$count" -eq 4000 ] || { echo "made $count files" >&2; exit 1; }
echo "copying 4,000 files with mcopy -s ..." >&2
mcopy -s -i "$image" "$tree"/* ::/

# Main menu: DIRECTORY; drive prompt: C; the tree appears; the script ends.
printf '%s\n' 'Enter "c" Enter' >"$work/keys"
"$binary" --headless --keys "$work/keys" --screen-out "$work/screen" --drive "C=$image" \
    --printer "$work/printer" >/dev/null
grep -q 'DIR00' "$work/screen" || { echo "the tree did not appear:" >&2; cat "$work/screen" >&2; exit 1; }

hyperfine -N --warmup 5 --runs 60 --export-json "$work/result.json" \
    -n quenbrix "$binary --headless --keys $work/keys --screen-out /dev/null --drive C=$image --printer $work/printer" \
    -n "mdir -/" "mdir -/ -i $image ::/"

python3 - "$work/result.json" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
q, m = r["quenbrix"], r["mdir -/"]
print(f"quenbrix {q * 1000:.1f} ms, mdir -/ {m * 1000:.1f} ms, ratio {q / m:.2f}")
PY
