#!/usr/bin/env bash
# Kills `quenbrix --put` with SIGKILL at random moments and judges what is
# left: a new 8 MB file and the replacement of a 3 MB file in a 32 MB FAT16
# image, RUNS times each (default 300). For every run it checks that the
# file under its final name is absent or whole (never shorter than its
# source or mixed), runs fsck.fat -n on the volume (only lost clusters and
# FAT copies that differ are acceptable), and lets the next --put name and
# remove a temporary the kill left. Prints the counts.
#
#   bench/put-kill.sh [RUNS]        (QUENBRIX=path/to/quenbrix to choose the binary)
set -u
cd "$(dirname "$0")/.."
Q=${QUENBRIX:-$PWD/build/quenbrix}
RUNS=${1:-300}
export MTOOLS_SKIP_CHECK=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

"$Q" --new-image base.img 32M || exit 1
offset=$((17 * 512))  # where --new-image puts the FAT volume
head -c 8000000 /dev/urandom > new.bin
head -c 3000000 /dev/urandom > old.bin
head -c 3000000 /dev/urandom > replacement.bin
"$Q" --put old.bin 'C:\OLD.BIN' base.img || exit 1
echo tiny > tiny.txt

# How long a whole --put takes (the median of five): the kills fall between
# 0 and 1.2 times it.
duration_ms() {
    local start end
    for _ in 1 2 3 4 5; do
        cp base.img run.img
        start=$(date +%s%N)
        "$Q" --put "$1" "$2" run.img
        end=$(date +%s%N)
        echo $(((end - start) / 1000000))
    done | sort -n | sed -n 3p
}

# fsck.fat -n on the volume into fsck.txt; prints the lines beyond lost
# clusters and differing FAT copies.
fsck_faults() {
    dd if=run.img of=volume.img bs=512 skip=17 status=none
    fsck.fat -n volume.img >fsck.txt 2>&1
    grep -v -E '^(fsck\.fat .*|FATs differ but appear to be intact\.|  Using first FAT\.|Reclaimed [0-9]+ unused clusters? \([0-9]+ bytes\)( in [0-9]+ chains?)?\.|Leaving filesystem unchanged\.|volume\.img: [0-9]+ files, [0-9]+/[0-9]+ clusters|)$' fsck.txt
}

run_kind() {
    local kind=$1 source=$2 target=$3 name=$4 old=$5
    local ms killed=0 done=0 short=0 mixed=0 faults=0 lost=0 differ=0 left=0 named=0 absent=0 oldkept=0
    ms=$(duration_ms "$source" "$target")
    for ((i = 0; i < RUNS; i++)); do
        cp base.img run.img
        "$Q" --put "$source" "$target" run.img 2>/dev/null &
        pid=$!
        delay=$((RANDOM % (ms * 12 / 10 + 1)))
        sleep "$((delay / 1000)).$(printf '%03d' $((delay % 1000)))"
        kill -9 "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
        [ $? -eq 137 ] && killed=$((killed + 1)) || done=$((done + 1))

        if mcopy -n -i "run.img@@$offset" "::/$name" got.bin 2>/dev/null; then
            if [ "$(stat -c %s got.bin)" -lt "$(stat -c %s "$source")" ] && ! cmp -s got.bin "$old"; then
                short=$((short + 1))
            elif cmp -s got.bin "$source"; then
                :
            elif [ -n "$old" ] && cmp -s got.bin "$old"; then
                oldkept=$((oldkept + 1))
            else
                mixed=$((mixed + 1))
            fi
            rm -f got.bin
        else
            absent=$((absent + 1))
        fi
        report=$(fsck_faults)
        [ -n "$report" ] && { faults=$((faults + 1)); echo "$kind run $i: $report" >&2; }
        grep -q '^Reclaimed' fsck.txt && lost=$((lost + 1))
        grep -q '^FATs differ' fsck.txt && differ=$((differ + 1))
        if mdir -i "run.img@@$offset" ::/ 2>/dev/null | grep -q '^QBPUT'; then
            left=$((left + 1))
            "$Q" --put tiny.txt 'C:\TINY.TXT' run.img 2>notice.txt
            grep -q 'was left by an interrupted --put: removed' notice.txt &&
                ! mdir -i "run.img@@$offset" ::/ 2>/dev/null | grep -q '^QBPUT' && named=$((named + 1))
        fi
    done
    printf '%-12s runs %d (killed %d, finished %d; a whole --put takes ~%d ms)\n' "$kind" "$RUNS" "$killed" "$done" "$ms"
    printf '  under the final name: whole new %d, old kept %d, absent %d, shorter than its source %d, other content %d\n' \
        $((RUNS - oldkept - absent - short - mixed)) "$oldkept" "$absent" "$short" "$mixed"
    printf '  fsck.fat -n: worse than lost clusters or differing FATs %d; lost clusters %d; FAT copies differ %d\n' \
        "$faults" "$lost" "$differ"
    printf '  temporaries left %d, named and removed by the next --put %d\n' "$left" "$named"
}

run_kind "new 8 MB" new.bin 'C:\NEW.BIN' NEW.BIN ""
run_kind "replace 3 MB" replacement.bin 'C:\OLD.BIN' OLD.BIN old.bin
