# Shared by ./run and ./test: makes sure the Debian packages Quenbrix needs
# are there. As root it installs what is missing with apt-get; otherwise it
# says what to install and stops.
# nasm assembles the boot sector FORMAT writes; help2man makes the man page;
# libblkid names the volumes DOS does not read.
QUENBRIX_PACKAGES=(cmake g++ make libncurses-dev libgtest-dev libgmock-dev libcli11-dev
                   libbenchmark-dev mtools dosfstools nasm help2man libblkid-dev)
# What ./test needs besides: the format check, the boot test's PC, the man
# page check, the terminal sessions of the terminal tests, the pictures' XML
# check, the formatters of the foreign volumes named (exFAT, NTFS), and the
# Debian package built the Debian way and judged by lintian.
QUENBRIX_TEST_PACKAGES=(clang-format qemu-system-x86 man-db tmux libxml2-utils exfatprogs ntfs-3g
                        build-essential dpkg-dev debhelper lintian)
# The web page's build and its checks in a browser (also the pictures').
QUENBRIX_TEST_PACKAGES+=(emscripten chromium)
# LibDsk reads and writes diskette containers (the quenbrix-dsk helper); its
# tools (dsktrans) and qemu-img judge the containers and VHDs the tests write.
QUENBRIX_PACKAGES+=(libdsk4-dev libdsk-utils)
QUENBRIX_TEST_PACKAGES+=(qemu-utils)

# Installs QUENBRIX_PACKAGES and the packages given as arguments.
quenbrix_install_deps() {
    local missing=()
    local p
    for p in "${QUENBRIX_PACKAGES[@]}" "$@"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$p")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
        echo "Installing: ${missing[*]}" >&2
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq >/dev/null
        apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
    else
        echo "Quenbrix needs these packages: ${missing[*]}" >&2
        echo "Install them with: sudo apt-get install ${missing[*]}" >&2
        exit 1
    fi
}
