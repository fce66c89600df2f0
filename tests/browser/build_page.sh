#!/bin/sh
# Builds the web page with Emscripten: build_page.sh SOURCE-DIR BUILD-DIR
# [JOBS]; the page lands in BUILD-DIR/page. Exit 77 (skipped) where emcmake
# is not installed. ./run --web and the page test's fixture use it. What the
# tools print goes to BUILD-DIR/build-page.log, shown when the build fails.
set -e
command -v emcmake >/dev/null || { echo "Emscripten (emcmake) is not installed."; exit 77; }
mkdir -p "$2"
log="$2/build-page.log"
if ! { emcmake cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=Release -DQUENBRIX_TESTS=OFF \
           -DQUENBRIX_MAN=OFF && cmake --build "$2" -j"${3:-$(nproc)}"; } >"$log" 2>&1; then
    cat "$log" >&2
    echo "The web page could not be built (above)." >&2
    exit 1
fi
