#!/usr/bin/env bash
# Times the file services headless against their mtools peers on the same
# 1.44 MB diskette image (300 files in the root and in 20 sub-directories):
#   rename of one file       quenbrix RENAME          mren
#   delete of one file       quenbrix DELETE          mdel
#   attributes of one file   quenbrix STATUS          mattrib
#   print of a 64 KB text    quenbrix PRINT (text)    mtype
#   dump of a 64 KB file     quenbrix PRINT (dump)    mtype | xxd
#   locate of *.TXT          quenbrix LOCATE          mdir -/ -a
# Each quenbrix run is the whole program: start, main menu, drive load,
# the service, end of script. Writing runs start from a fresh copy of the
# image (hyperfine --prepare, for both sides). Prints each ratio.
#
#   bench/file-services.sh [path/to/quenbrix]
set -euo pipefail

source "$(dirname "$0")/common.sh"
bench_start "${1:-}" hyperfine mkfs.fat mcopy mmd mren mdel mattrib mtype mdir xxd
export MTOOLS_SKIP_CHECK=1
cd "$work"

base=$work/base.img
mkfs.fat -C "$base" 1440 >/dev/null
mkdir files
for ((i = 0; i < 100; i++)); do printf 'file %d\r\n' "$i" >"files/F$i.TXT"; done
python3 -c 'import sys; sys.stdout.write("".join("line %05d\tof a text to print\r\n" % i for i in range(2200))[:65536])' >files/BIG.TXT
mcopy -i "$base" files/* ::/
for ((d = 0; d < 20; d++)); do
    mmd -i "$base" "::/D$d"
    for ((i = 0; i < 10; i++)); do printf 'x' >"files/S$i.TXT"; done
    mcopy -i "$base" files/S*.TXT "::/D$d/"
    rm files/S*.TXT
done
image=$work/a.img
cp "$base" "$image"

# Main menu paths (drive A, the root chosen in the tree). The root lists
# BIG.TXT first and F0.TXT second.
rename='Down Down Down Down Enter Enter Enter Enter Down Enter "g" "NEWNAME" Enter Enter "y" Esc'
delete='Down Down Down Down Down Enter Enter Enter Down Enter "g" "y" Esc'
status='Down Down Down Down Down Down Down Down Down Enter Enter Enter Down Enter "g" Enter Down Enter "u" Esc'
print='Up Up Up Up Enter Enter Enter Enter "g"'
locate='Up Up Up Enter Enter "*" Enter "TXT" Enter Enter'
printf '%s\n' "$rename" >rename.keys
printf '%s\n' "$delete" >delete.keys
printf '%s\n' "$status" >status.keys
printf '%s "p" Esc\n' "$print" >text.keys
printf '%s "d" Esc\n' "$print" >dump.keys
printf '%s\n' "$locate" >locate.keys

run() {  # keys file
    echo "$binary --headless --keys $work/$1 --screen-out /dev/null --drive A=$image --printer $work/printer"
}

# A check that each script does what it says before it is timed.
fail() { echo "$1" >&2; exit 1; }
fresh="cp $base $image"
$fresh; eval "$(run rename.keys)"
mdir -i "$image" ::/NEWNAME.TXT >/dev/null 2>&1 || fail "rename did not happen"
$fresh; eval "$(run delete.keys)"
mdir -i "$image" ::/F0.TXT >/dev/null 2>&1 && fail "delete did not happen"
$fresh; eval "$(run status.keys)"
[ "$(mattrib -i "$image" ::/F0.TXT | cut -c1-8 | tr -d ' ')" = AHR ] || fail "status did not write"
rm -f printer; eval "$(run text.keys)"
[ "$(wc -c <printer)" -gt 65536 ] || fail "the text was not printed"
rm -f printer; eval "$(run dump.keys)"
[ "$(wc -c <printer)" -gt 280000 ] || fail "the dump was not printed"

results=$work/results
mkdir "$results"
compare() {  # name, prepare, quenbrix command, peer command
    bench_hyperfine -N --warmup 3 --runs 40 --prepare "$2" --export-json "$results/$1.json" \
        -n quenbrix "$3" -n peer "$4" >/dev/null
    python3 - "$1" "$results/$1.json" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[2]))["results"]}
q, p = r["quenbrix"], r["peer"]
print(f"{sys.argv[1]:8} quenbrix {q * 1000:6.1f} ms  peer {p * 1000:6.1f} ms  ratio {q / p:.2f}")
PY
}

compare rename "$fresh" "$(run rename.keys)" "mren -i $image ::/F0.TXT ::/NEWNAME.TXT"
compare delete "$fresh" "$(run delete.keys)" "mdel -i $image ::/F0.TXT"
compare status "$fresh" "$(run status.keys)" "mattrib -i $image +r +h ::/F0.TXT"
compare print "rm -f $work/printer" "$(run text.keys)" "sh -c 'mtype -i $image ::/BIG.TXT >$work/printer'"
compare dump "rm -f $work/printer" "$(run dump.keys)" "sh -c 'mtype -i $image ::/BIG.TXT | xxd >$work/printer'"
compare locate "true" "$(run locate.keys)" "mdir -/ -a -i $image ::/"
