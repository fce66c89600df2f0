#!/usr/bin/env bash
# Times the resident pop-up: one pop-up and return (hot key at the command
# prompt, the main menu drawn, hot key again, the prompt's screen and line
# back) against its peer, starting Quenbrix afresh to its main menu and out.
# Both run headless on the same 360K image; the cost of one pop-up is taken
# from runs with 0 and with 1,000 pop-ups. Needs hyperfine and dosfstools.
#
#   bench/popup.sh [path/to/quenbrix]
set -euo pipefail

source "$(dirname "$0")/common.sh"
bench_start "${1:-}" hyperfine mkfs.fat

image=$work/a.img
mkfs.fat -C "$image" 360 >/dev/null

pops=1000
# Both resident runs type the same command line and run it; one of them
# pops up and returns between its characters.
printf '%s\n' '"DIR" " A:" Enter "EXIT" Enter' >"$work/none"
{
    printf '"DIR" '
    for ((i = 0; i < pops; i++)); do printf 'Ctrl+Esc Ctrl+Esc '; done
    printf '" A:" Enter "EXIT" Enter\n'
} >"$work/pops"
printf '%s\n' 'Esc "y"' >"$work/cold"

# The pop-ups must really happen: the last screen shows the prompt's line run.
"$binary" --headless --keys "$work/pops" --screen-out "$work/screen" "$image" /R256 >/dev/null
grep -q 'A>DIR A:' "$work/screen" || { echo "the pop-ups did not come back:" >&2; cat "$work/screen" >&2; exit 1; }

run() { echo "$binary --headless --keys $work/$1 --screen-out /dev/null $image $2"; }
bench_hyperfine -N --warmup 5 --runs 40 --export-json "$work/result.json" \
    -n resident "$(run none /R256)" \
    -n "resident, $pops pop-ups" "$(run pops /R256)" \
    -n "start afresh" "$(run cold '')"

python3 - "$work/result.json" "$pops" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
pops = int(sys.argv[2])
one = (r[f"resident, {pops} pop-ups"] - r["resident"]) / pops
cold = r["start afresh"]
print(f"one pop-up and return {one * 1000:.3f} ms, a fresh start to the menu and out "
      f"{cold * 1000:.2f} ms, ratio {one / cold:.3f}")
PY
