#!/usr/bin/env bash
# Runs every bench that compares Quenbrix with a peer and prints one table:
# the bench, Quenbrix's time and its peer's (medians of all runs), the ratio
# of the medians, the ratio of the processor time (user + system, which a
# busy machine moves much less than the elapsed time), the target, pass or
# short, and the peak resident memory of the Quenbrix run
# (GNU time's %M).
#
# Each bench script sets its bench up (images, key scripts, the checks that
# the run does what it says) and records the commands it would time (see
# bench_hyperfine in common.sh); then the commands take turns: ROUNDS rounds
# (default 5), in each of which every bench runs its commands RUNS times
# (default 3), so that a spell in which the whole machine is slower falls
# on all benches alike. Peak memory is taken from one more run of each.
#
# Left out: common.sh and verify-image.sh (helpers), put-kill.sh (judges
# images after kills, times nothing), pictures.sh (SVG snapshots against
# text snapshots of the same program: no peer) and web-page.sh (the web
# build in a browser against the binary). search-imd.sh is in, with the
# raw image as the ImageDisk file's peer.
#
# BENCH_KEEP=FOLDER keeps the benches' images and commands in FOLDER, and a
# later run given the same FOLDER times them again without setting them up
# (with its own binary): the quick way to compare two builds.
# BASELINE=path/to/other/quenbrix times that binary too, its commands taking
# turns with the others in every round, and prints its table first: a
# before and after under the same conditions.
#
#   bench/all.sh [path/to/quenbrix]        (ROUNDS=5 RUNS=3 by default)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
binary=$(realpath "${1:-$here/build/quenbrix}")
[ -x "$binary" ] || { echo "no quenbrix binary at $binary (build first, or pass its path)" >&2; exit 2; }
command -v hyperfine >/dev/null || { echo "hyperfine is missing" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time) is missing" >&2; exit 2; }

if [ -n "${BENCH_KEEP:-}" ]; then
    mkdir -p "$BENCH_KEEP"
    BENCH_WORK=$(realpath "$BENCH_KEEP")
else
    BENCH_WORK=$(mktemp -d "${TMPDIR:-/tmp}/quenbrix-all-XXXXXX")
    trap 'rm -rf "$BENCH_WORK"' EXIT
fi
export BENCH_WORK BENCH_PLAN=$BENCH_WORK/plan.jsonl

if [ ! -s "$BENCH_WORK/binary" ]; then
    : >"$BENCH_PLAN"
    scripts="load-drive load-large-drive search-disk search-imd copy-files file-verify disk-verify
disk-copy map-disk undelete file-services popup"
    for script in $scripts; do
        start=$SECONDS
        bash "$here/bench/$script.sh" "$binary" >"$BENCH_WORK/$script.log" 2>&1 ||
            { echo "$script failed:" >&2; cat "$BENCH_WORK/$script.log" >&2; exit 1; }
        echo "set up $script in $((SECONDS - start)) s" >&2
    done
    echo "$binary" >"$BENCH_WORK/binary"
    sync
fi

baseline=${BASELINE:+$(realpath "$BASELINE")}
python3 - "$BENCH_PLAN" "$BENCH_WORK" "${ROUNDS:-5}" "${RUNS:-3}" "$(cat "$BENCH_WORK/binary")" "$binary" \
    "$baseline" <<'PY'
import json, os, shlex, statistics, subprocess, sys

plan_path, work, rounds, runs = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
planned, binary = sys.argv[5], sys.argv[6]  # the binary the plan names, the one to time
baseline = sys.argv[7]
base = "baseline: "  # the names of the baseline's commands begin so
plan, places = {}, {}
for e in map(json.loads, open(plan_path)):
    twins = []
    for c in e["commands"]:
        if baseline and planned in c["command"]:
            twins.append(dict(c, name=base + c["name"], command=c["command"].replace(planned, baseline)))
        c["command"] = c["command"].replace(planned, binary)
    plan[(e["script"], e["group"])] = e["commands"] + twins
    places[(e["script"], e["group"])] = dict(cwd=e["directory"], env=e["environment"])

files = [(g, "quenbrix", "peer", f"file-services: {g} vs {p}")
         for g, p in (("rename", "mren"), ("delete", "mdel"), ("status", "mattrib"),
                      ("print", "mtype"), ("dump", "mtype | xxd"), ("locate", "mdir -/ -a"))]
# (script, group, Quenbrix's command, the peer's command, row, target)
rows = [
    ("load-drive", "result", "quenbrix", "mdir -/", "load-drive (32 MB, 4,000 files) vs mdir -/", 0.5),
    ("load-large-drive", "result", "quenbrix", "mdir -/",
     "load-large-drive (1 GB, 20,000 files) vs mdir -/", 0.5),
    ("search-disk", "round", "quenbrix", "grep -c -a -i", "search-disk (text) vs grep -c -a -i", 0.5),
    ("search-disk", "round", "quenbrix start and exit", "true", "start and exit vs true", None),
    ("search-imd", "round", "ImageDisk", "raw", "search-imd: ImageDisk vs the raw image", 1.5),
    ("copy-files", "result", "quenbrix", "mcopy -s", "copy-files (200 files) vs mcopy -s", 0.5),
    ("file-verify", "result", "quenbrix", "mtype", "file-verify (660 files) vs mtype", 0.5),
    ("disk-verify", "result", "quenbrix", "dd", "disk-verify (32 MB) vs dd", 0.5),
    ("disk-copy", "result", "quenbrix", "dd", "disk-copy (1.2M) vs dd", 0.5),
    ("map-disk", "result", "quenbrix map", "fsck.fat -n", "map-disk: map vs fsck.fat -n", 1.0),
    ("map-disk", "result", "quenbrix info", "minfo", "map-disk: system info vs minfo", 1.0),
    ("undelete", "result", "quenbrix", "mdel", "undelete (1 MB) vs mdel", 1.0),
] + [("file-services", g, q, p, label, 1.0) for g, q, p, label in files] + [
    ("popup", "result", None, "start afresh", "popup: one pop-up and return vs a fresh start", 1.0),
]
pops = "resident, 1000 pop-ups"

wall, cpu = {}, {}
for r in range(rounds):
    print(f"round {r + 1} of {rounds} ...", file=sys.stderr)
    for (script, group), commands in plan.items():
        args = ["hyperfine", "-N", "--runs", str(runs), "--warmup", "1" if r == 0 else "0",
                "--style", "none", "--output=pipe", "--export-json", f"{work}/timing.json"]
        for c in commands:
            args += ["--prepare", c["prepare"] or "true"]
        for c in commands:
            args += ["-n", c["name"], c["command"]]
        # hyperfine's warnings (outliers, a slow first run) would bury the
        # table; they are shown only when a command fails.
        done = subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                              **places[(script, group)])
        if done.returncode != 0:
            sys.exit(f"{script} ({group}): hyperfine failed:\n{done.stderr}")
        for x in json.load(open(f"{work}/timing.json"))["results"]:
            key = (script, group, x["command"])
            wall.setdefault(key, []).extend(x["times"])
            cpu.setdefault(key, []).append(x["user"] + x["system"])

def peak_kb(script, group, name):  # one run after its preparation: the child's peak resident set, KB
    c = next(c for c in plan[(script, group)] if c["name"] == name)
    if c["prepare"]:
        subprocess.run(shlex.split(c["prepare"]), check=True, **places[(script, group)])
    # GNU time, not wait4 here: a child forked from Python counts Python's
    # pages in its peak until it runs the command.
    subprocess.run(["/usr/bin/time", "-f", "%M", "-o", f"{work}/peak"] + shlex.split(c["command"]),
                   stdout=subprocess.DEVNULL, check=True, **places[(script, group)])
    return int(open(f"{work}/peak").read().split()[-1])

def table(prefix):  # the rows of the binary whose command names begin with prefix
    made = []
    for script, group, ours, peer, label, target in rows:
        w = lambda n: statistics.median(wall[(script, group, n)])
        u = lambda n: statistics.mean(cpu[(script, group, n)])
        if ours is None:  # the pop-up: the difference of 1,000 pop-ups and none, per pop-up
            one, none = prefix + pops, prefix + "resident"
            q, qc = (w(one) - w(none)) / 1000, (u(one) - u(none)) / 1000
            rss = peak_kb(script, group, one)
        else:
            q, qc = w(prefix + ours), u(prefix + ours)
            rss = peak_kb(script, group, prefix + ours)
        # The peer of search-imd is the same binary on the raw image.
        peer = prefix + peer if script == "search-imd" else peer
        p, pc = w(peer), u(peer)
        ratio = q / p
        verdict = "–" if target is None else ("pass" if ratio <= target and rss < 16384 else "short")
        made.append((label, f"{q * 1000:.1f}", f"{p * 1000:.1f}", f"{ratio:.2f}", f"{qc / pc:.2f}",
                     "–" if target is None else f"≤ {target:g}", verdict, f"{rss / 1024:.1f}"))
    return made

def show(title, made):
    head = ("bench", "Quenbrix ms", "peer ms", "ratio", "CPU ratio", "target", "", "peak RSS MiB")
    widths = [max(len(str(row[i])) for row in made + [head]) for i in range(len(head))]
    line = lambda row: "| " + " | ".join(str(v).ljust(widths[i]) for i, v in enumerate(row)) + " |"
    print(title + "\n")
    print(line(head))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for row in made:
        print(line(row))
    print()

if baseline:
    show(baseline, table(base))
show(binary, table(""))
print(f"medians of {rounds} rounds of {runs} runs; ratio: of the elapsed medians; CPU ratio: of the "
      "mean user + system time; pass: ratio at or below its target and peak RSS under 16 MiB")
PY
