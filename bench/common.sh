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
#
# Under bench/all.sh (BENCH_PLAN names a file) a script only sets its bench
# up: bench_hyperfine records the commands it would time in that file
# instead of timing them, `work` is made under BENCH_WORK and kept for
# all.sh to time and remove, and bench_planning is true, so that a script
# can skip what comes after its timing.

bench_start() {
    here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
    binary=${1:-$here/build/quenbrix}
    shift
    [ -x "$binary" ] || { echo "no quenbrix binary at $binary (build first, or pass its path)" >&2; exit 2; }
    local tool
    for tool in python3 "$@"; do
        command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 2; }
    done
    if bench_planning; then
        work=$(mktemp -d "$BENCH_WORK/$(basename "$0" .sh)-XXXXXX")
    else
        work=$(mktemp -d "${TMPDIR:-/tmp}/quenbrix-bench-XXXXXX")
        trap 'rm -rf "$work"' EXIT
    fi
}

bench_planning() { [ -n "${BENCH_PLAN:-}" ]; }

# bench_hyperfine ARGUMENTS...: hyperfine with these arguments; under
# bench/all.sh, a line in BENCH_PLAN instead (the script's name, the name of
# the JSON file it exports, the folder and environment the commands run in,
# each command with its name and the command run before it), and that JSON
# file written with every time 1 s, so that what
# the script reads from it still runs.
bench_hyperfine() {
    bench_planning || { hyperfine "$@"; return; }
    python3 - "$(basename "$0" .sh)" "$BENCH_PLAN" "$@" <<'PY'
import json, os, sys
script, plan, args = sys.argv[1], sys.argv[2], sys.argv[3:]
names, commands, prepares, export = [], [], [], None
with_value = {"--warmup", "-w", "--runs", "-r", "--min-runs", "-m", "--max-runs", "-M",
              "--style", "-s", "--output", "--shell", "-S"}
i = 0
while i < len(args):
    a = args[i]
    if a in ("-n", "--command-name"):
        names.append(args[i + 1]); i += 2
    elif a in ("-p", "--prepare"):
        prepares.append(args[i + 1]); i += 2
    elif a == "--export-json":
        export = args[i + 1]; i += 2
    elif a in with_value:
        i += 2
    elif a.startswith("-"):
        i += 1
    else:
        commands.append(a); i += 1
if len(prepares) == 1:
    prepares *= len(commands)
prepares += [None] * (len(commands) - len(prepares))
names += commands[len(names):]
group = export.rsplit("/", 1)[-1].removesuffix(".json").rstrip("0123456789") if export else ""
entry = {"script": script, "group": group, "directory": os.getcwd(), "environment": dict(os.environ),
         "commands": [{"name": n, "command": c, "prepare": p}
                      for n, c, p in zip(names, commands, prepares)]}
seen = [json.loads(line) for line in open(plan)] if open(plan).read() else []
if entry not in seen:
    with open(plan, "a") as f:
        f.write(json.dumps(entry) + "\n")
if export:
    fake = {"command": "", "mean": 1.0, "median": 1.0, "user": 1.0, "system": 1.0, "times": [1.0]}
    json.dump({"results": [dict(fake, command=n) for n in names]}, open(export, "w"))
PY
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
