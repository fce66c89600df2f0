#!/bin/sh
# Installs a build as a user would (cmake --install into a prefix) and as its
# Debian package does (cpack -G DEB, then dpkg -x into a scratch root), and
# runs the installed program: --help, the man page, --version and one
# headless script on an image it makes.
#
# Usage: package.sh BUILD_DIRECTORY
set -eu
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# cmake --install: the binary, the man page, the README.
cmake --install "$build" --prefix "$work/prefix" >/dev/null
for f in bin/quenbrix share/man/man1/quenbrix.1 share/doc/quenbrix/README.md; do
    [ -f "$work/prefix/$f" ] || fail "cmake --install did not install $f"
done
"$work/prefix/bin/quenbrix" --help >"$work/help.txt" || fail "--help"
grep -q -- "--screen-out FILE" "$work/help.txt" || fail "--help lists no --screen-out"
MANWIDTH=80 man --warnings -l "$work/prefix/share/man/man1/quenbrix.1" >"$work/man.txt" 2>"$work/man.err" ||
    fail "man -l: $(cat "$work/man.err")"
[ ! -s "$work/man.err" ] || fail "man page warnings: $(cat "$work/man.err")"
# The options come from --help; the examples and exit codes are written by hand.
for text in "quenbrix *- *full-screen disk" "--record FILE" "--power-cut N" \
    "EXIT STATUS" "EXAMPLES" "Swap:A"; do
    grep -q -- "$text" "$work/man.txt" || fail "the man page lacks \"$text\""
done

# The Debian package.
(cd "$work" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/package" >"$work/cpack.log" 2>&1) ||
    fail "cpack: $(tail -5 "$work/cpack.log")"
deb=$(ls "$work"/package/quenbrix_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || fail "cpack made no quenbrix_*.deb"
depends=$(dpkg-deb -f "$deb" Depends)
# Every shared library the binary needs comes from a package the Depends
# line names (none when the binary is linked whole).
for library in $(readelf -d "$build/quenbrix" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    path=$(ldconfig -p | awk -v l="$library" '$1 == l && /x86-64/ {print $NF; exit}')
    [ -n "$path" ] || fail "no $library on this machine"
    owner=$(dpkg -S "$(readlink -f "$path")" 2>/dev/null | head -1 | cut -d: -f1)
    [ -n "$owner" ] || owner=$(dpkg -S "$path" | head -1 | cut -d: -f1)
    echo "$depends" | grep -q "$owner" || fail "Depends ($depends) lacks $owner, which has $library"
done
dpkg-deb -c "$deb" | grep -q "usr/share/man/man1/quenbrix.1" || fail "the package has no man page"
dpkg -x "$deb" "$work/root"
quenbrix="$work/root/usr/bin/quenbrix"
version=$("$quenbrix" --version) || fail "the installed --version"
[ "$version" = "Quenbrix $(dpkg-deb -f "$deb" Version)" ] || fail "--version says \"$version\""
"$quenbrix" --new-image "$work/a.img" 360K || fail "--new-image"
printf 'Down Snap' | env HOME="$work" XDG_DATA_HOME="$work/data" \
    "$quenbrix" --headless --keys - --screen-out "$work/screen.txt" "$work/a.img" ||
    fail "the headless script"
grep -q "End Quenbrix" "$work/screen.txt" || fail "the snapshot shows no main menu"
fsck.fat -n "$work/a.img" >/dev/null || fail "fsck.fat -n judges the image damaged"
# The LibDsk helper where the package puts it (built where LibDsk is): an
# ImageDisk file made, written into and read back by the installed binary.
if [ -e "$build/quenbrix-dsk" ]; then
    [ -x "$work/prefix/libexec/quenbrix/quenbrix-dsk" ] || fail "cmake --install did not install quenbrix-dsk"
    "$quenbrix" --new-image "$work/b.imd" 360K || fail "--new-image of an ImageDisk file"
    printf 'in a container\r\n' >"$work/c.txt"
    "$quenbrix" --put "$work/c.txt" 'A:\C.TXT' "$work/b.imd" || fail "--put into an ImageDisk file"
    [ "$("$quenbrix" --get 'A:\C.TXT' - "$work/b.imd")" = "$(cat "$work/c.txt")" ] ||
        fail "--get from an ImageDisk file"
fi
echo "installed, packaged ($(basename "$deb"): Depends ${depends:-nothing}) and run"
