#!/bin/sh
# Builds the web page with Emscripten: build_page.sh SOURCE-DIR BUILD-DIR
# [JOBS]; the page lands in BUILD-DIR/page. Exit 77 (skipped) where emcmake
# is not installed. ./run --web and the page test's fixture use it.
set -e
command -v emcmake >/dev/null || { echo "Emscripten (emcmake) is not installed."; exit 77; }
emcmake cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=Release -DQUENBRIX_TESTS=OFF \
    -DQUENBRIX_MAN=OFF >/dev/null
cmake --build "$2" -j"${3:-$(nproc)}" >/dev/null
