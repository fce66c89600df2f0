# Shared by ./run and ./test: makes sure the Debian packages Quenbrix needs
# are there. As root it installs what is missing with apt-get; otherwise it
# says what to install and stops.
# help2man makes the man page; dpkg-dev (dpkg-shlibdeps) finds the Debian
# package's dependencies; man-db, tmux and libxml2-utils (xmllint) are used
# by tests.
QUENBRIX_PACKAGES=(cmake g++ make libncurses-dev libgtest-dev libgmock-dev libcli11-dev
                   libbenchmark-dev mtools dosfstools help2man dpkg-dev man-db tmux
                   libxml2-utils)

quenbrix_install_deps() {
    local missing=()
    local p
    for p in "${QUENBRIX_PACKAGES[@]}"; do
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
