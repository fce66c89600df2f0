#!/bin/sh
# Installs a build as a user would (cmake --install into a prefix), builds
# the Debian package the Debian way (dpkg-buildpackage from a copy of the
# source tree, judged by lintian) and unpacks it into a scratch root, and
# runs the installed programs: --help, the man page, --version and one
# headless script on an image it makes.
#
# Usage: package.sh SOURCE_DIRECTORY BUILD_DIRECTORY
# Exit 77 (skipped) where dpkg-buildpackage, debhelper or lintian is not
# installed.
set -eu
source=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Runs the installed quenbrix $1 as a user would.
try_installed() {
    quenbrix=$1
    "$quenbrix" --help >"$work/help.txt" || fail "$quenbrix --help"
    grep -q -- "--screen-out FILE" "$work/help.txt" || fail "--help lists no --screen-out"
    rm -f "$work/a.img"
    "$quenbrix" --new-image "$work/a.img" 360K || fail "--new-image"
    printf 'Down Snap' | env HOME="$work" XDG_DATA_HOME="$work/data" \
        "$quenbrix" --headless --keys - --screen-out "$work/screen.txt" "$work/a.img" ||
        fail "the headless script"
    grep -q "End Quenbrix" "$work/screen.txt" || fail "the snapshot shows no main menu"
    fsck.fat -n "$work/a.img" >/dev/null || fail "fsck.fat -n judges the image damaged"
}

# The LibDsk helper where an installation puts it ($2; built where LibDsk
# is): an ImageDisk file made, written into and read back by the installed
# quenbrix $1.
try_container() {
    [ -e "$build/quenbrix-dsk" ] || return 0
    [ -x "$2" ] || fail "the installation has no $2"
    rm -f "$work/b.imd"
    "$1" --new-image "$work/b.imd" 360K || fail "--new-image of an ImageDisk file"
    printf 'in a container\r\n' >"$work/c.txt"
    "$1" --put "$work/c.txt" 'A:\C.TXT' "$work/b.imd" || fail "--put into an ImageDisk file"
    [ "$("$1" --get 'A:\C.TXT' - "$work/b.imd")" = "$(cat "$work/c.txt")" ] ||
        fail "--get from an ImageDisk file"
}

# Checks the man page $1 (troff, perhaps compressed) as man shows it.
check_man_page() {
    MANWIDTH=80 man --warnings -l "$1" >"$work/man.txt" 2>"$work/man.err" ||
        fail "man -l $1: $(cat "$work/man.err")"
    [ ! -s "$work/man.err" ] || fail "man page warnings: $(cat "$work/man.err")"
    # The options come from --help; the examples and exit codes are
    # written by hand.
    for text in "quenbrix *- *full-screen disk" "--record FILE" "--power-cut N" \
        "EXIT STATUS" "EXAMPLES" "ENVIRONMENT" "Swap:A"; do
        grep -q -- "$text" "$work/man.txt" || fail "the man page lacks \"$text\""
    done
    # The description is written for the page, not the first line of --help
    # again; IMAGE has no type.
    for text in "Quenbrix - a full-screen" "IMAGE TEXT"; do
        if grep -q -- "$text" "$work/man.txt"; then fail "the man page shows \"$text\""; fi
    done
}

# cmake --install: the binary, the man page, the README and the licence.
cmake --install "$build" --prefix "$work/prefix" >/dev/null
for f in bin/quenbrix share/man/man1/quenbrix.1 share/doc/quenbrix/README.md \
    share/doc/quenbrix/LICENSE; do
    [ -f "$work/prefix/$f" ] || fail "cmake --install did not install $f"
done
check_man_page "$work/prefix/share/man/man1/quenbrix.1"
try_installed "$work/prefix/bin/quenbrix"
try_container "$work/prefix/bin/quenbrix" "$work/prefix/libexec/quenbrix/quenbrix-dsk"

# The Debian package, from a copy of the source without its build folders.
for tool in dpkg-buildpackage dh lintian; do
    command -v "$tool" >/dev/null || {
        echo "SKIP: no $tool (apt-get install dpkg-dev debhelper lintian)"
        exit 77
    }
done
mkdir "$work/source"
tar -C "$source" --exclude='./build*' --exclude=./.git --exclude='./obj-*' \
    --exclude=./debian/quenbrix --exclude=./debian/.debhelper -cf - . | tar -C "$work/source" -xf -
# Without optimisation (noopt), which halves the build and changes nothing
# of what is packaged.
started=$(date +%s)
(cd "$work/source" && DEB_BUILD_OPTIONS="noopt nocheck" \
    dpkg-buildpackage -us -uc -b >"$work/build.log" 2>&1) ||
    fail "dpkg-buildpackage: $(tail -20 "$work/build.log")"
built=$(date +%s)
grep -q -- "-DQUENBRIX_TESTS=OFF" "$work/build.log" || fail "the package build configured tests"
if grep -q "_tests" "$work/build.log"; then fail "the package build built test programs"; fi
deb=$(ls "$work"/quenbrix_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || fail "dpkg-buildpackage made no quenbrix_*.deb"
changes=$(ls "$work"/quenbrix_*.changes | head -1)
lintian --fail-on error,warning "$changes" >"$work/lintian.txt" 2>&1 ||
    fail "lintian: $(grep -v 'root privileges' "$work/lintian.txt")"
judged=$(date +%s)
if grep -q '^[EW]:' "$work/lintian.txt"; then fail "lintian: $(cat "$work/lintian.txt")"; fi

depends=$(dpkg-deb -f "$deb" Depends)
# Every shared library the binary needs comes from a package the Depends
# line names.
dpkg -x "$deb" "$work/root"
quenbrix="$work/root/usr/bin/quenbrix"
for library in $(readelf -d "$quenbrix" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    path=$(ldconfig -p | awk -v l="$library" '$1 == l && /x86-64/ {print $NF; exit}')
    [ -n "$path" ] || fail "no $library on this machine"
    owner=$(dpkg -S "$(readlink -f "$path")" 2>/dev/null | head -1 | cut -d: -f1)
    [ -n "$owner" ] || owner=$(dpkg -S "$path" | head -1 | cut -d: -f1)
    echo "$depends" | grep -q "$owner" || fail "Depends ($depends) lacks $owner, which has $library"
done
echo "$depends" | grep -q libncursesw || fail "Depends ($depends) names no shared ncursesw"
for f in usr/bin/quenbrix usr/share/man/man1/quenbrix.1.gz usr/share/doc/quenbrix/copyright \
    usr/share/doc/quenbrix/changelog.gz; do
    [ -f "$work/root/$f" ] || fail "the package has no $f"
done
check_man_page "$work/root/usr/share/man/man1/quenbrix.1.gz"
version=$("$quenbrix" --version) || fail "the installed --version"
[ "$version" = "Quenbrix $(dpkg-deb -f "$deb" Version)" ] || fail "--version says \"$version\""
try_installed "$quenbrix"
try_container "$quenbrix" "$work/root/usr/libexec/quenbrix/quenbrix-dsk"
echo "installed, packaged ($(basename "$deb"): Depends $depends; lintian clean) and run;" \
    "dpkg-buildpackage $((built - started)) s, lintian $((judged - built)) s"
