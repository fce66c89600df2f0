# Shared start of the bench scripts; sourced, not run.
#
#   source "$(dirname "$0")/common.sh"
#   bench_start "${1:-}" hyperfine mcopy ...
#
# bench_start sets `here` (the source tree), `binary` (the quenbrix binary:
# the first argument, or build/quenbrix), checks that every tool named after
# it is on PATH, and makes the scratch folder `work`, removed on exit.
# A missing binary or tool ends the script with exit status 2.

bench_start() {
    here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
    binary=${1:-$here/build/quenbrix}
    shift
    [ -x "$binary" ] || { echo "no quenbrix binary at $binary (build first, or pass its path)" >&2; exit 2; }
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 2; }
    done
    work=$(mktemp -d "${TMPDIR:-/tmp}/quenbrix-bench-XXXXXX")
    trap 'rm -rf "$work"' EXIT
}

# bench_fat16_32m IMAGE LABEL: a 32 MB FAT16 volume made by mkfs.fat.
# 65,535 sectors of 512 bytes: the largest volume whose sector count fits the
# boot sector's 16-bit field.
bench_fat16_32m() {
    truncate -s $((65535 * 512)) "$1"
    mkfs.fat -F 16 -n "$2" "$1" >/dev/null
}
