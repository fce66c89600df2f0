#!/usr/bin/env bash
# Times snapshots as pictures against snapshots as text: the same headless
# run on the demo disks (the directory tree and listing of C:, 40 snapshots
# while moving through them) written to an .svg file and to a text file.
# The peer is the program's own text snapshot, the cheapest way to the same
# screens; the ratio is the cost of drawing them. Needs hyperfine.
#
#   bench/pictures.sh [path/to/quenbrix]
set -euo pipefail

source "$(dirname "$0")/common.sh"
bench_start "${1:-}" hyperfine
export HOME=$work XDG_DATA_HOME=$work/data
keys=$work/keys
{
    echo "Enter Enter"
    for _ in $(seq 10); do echo "Snap Down Snap Up"; done
    echo "Enter"
    for _ in $(seq 10); do echo "Snap Down Snap Up"; done
} >"$keys"
"$binary" --headless --keys "$keys" --screen-out "$work/warm.txt" </dev/null  # makes the demo disks

hyperfine --warmup 3 --min-runs 30 -N \
    --command-name "text snapshots" "$binary --headless --keys $keys --screen-out $work/shots.txt" \
    --command-name "svg pictures" "$binary --headless --keys $keys --screen-out $work/shots.svg"
ls -l "$work/shots.txt" "$work/shots.svg" | awk '{print $5, $9}'
