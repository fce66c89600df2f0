# Shared start of the bench scripts; sourced, not run.
#
#   source "$(dirname "$0")/common.sh"
#   bench_start "${1:-}" hyperfine mcopy ...
#
# bench_start sets `here` (the source tree), `binary` (the quenbrix binary:
# the first argument, or build/quenbrix), checks that python3 and every tool
# named after it are on PATH, and makes the scratch folder `work`, removed on
# exit.
# A missing binary or tool ends the script with exit status 2.

bench_start() {
    here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
    binary=${1:-$here/build/quenbrix}
    shift
    [ -x "$binary" ] || { echo "no quenbrix binary at $binary (build first, or pass its path)" >&2; exit 2; }
    local tool
    for tool in python3 "$@"; do
        command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 2; }
    done
    work=$(mktemp -d "${TMPDIR:-/tmp}/quenbrix-bench-XXXXXX")
    trap 'rm -rf "$work"' EXIT
}

# bench_fat16 IMAGE LABEL [SIZE]: a FAT16 volume made by mkfs.fat, SIZE as
# truncate takes it; by default 32 MB: 65,535 sectors of 512 bytes, the
# largest volume whose sector count fits the boot sector's 16-bit field.
bench_fat16() {
    truncate -s "${3:-$((65535 * 512))}" "$1"
    mkfs.fat -F 16 -n "$2" "$1" >/dev/null
}

# bench_make_files DIRECTORY COUNT: COUNT files F00000.DAT ... of blanks,
# 0 to 2,999 bytes, numbered on from the last call (bench_files counts them).
bench_files=0
bench_make_files() {
    local n name
    for ((n = 0; n < $2; n++)); do
        printf -v name 'F%05d.DAT' "$bench_files"
        printf '%*s' $(((bench_files * 37) % 3000)) '' >"$1/$name"
        bench_files=$((bench_files + 1))
    done
}

# bench_ratio JSON OURS PEER [TARGET]: Quenbrix against its peer from the
# results hyperfine exported to JSON under the names OURS and PEER: the ratio
# of the means, of the medians and of the processor time (user + system; a
# busy machine moves the elapsed times of a few runs a long way), and the
# target an issue sets, when given.
bench_ratio() {
    python3 - "$@" <<'PY'
import json, sys
path, ours, peer = sys.argv[1:4]
r = {x["command"]: x for x in json.load(open(path))["results"]}
q, p = r[ours], r[peer]
cpu = lambda x: x["user"] + x["system"]
line = (f"{ours} {q['mean'] * 1000:.1f} ms, {peer} {p['mean'] * 1000:.1f} ms: "
        f"ratio {q['mean'] / p['mean']:.2f} (of the medians {q['median'] / p['median']:.2f}, "
        f"of user + system time {cpu(q) / cpu(p):.2f})")
if len(sys.argv) > 4:
    line += f"; target {sys.argv[4]}"
print(line)
PY
}
