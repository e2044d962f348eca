#!/usr/bin/env bash
# Installs, with apt-get, whatever the build and the test suite need and the
# machine lacks. Usage: tools/install-deps.sh [build|test|drive|bench]
# For the test suite, SKIP_WINDOWS=1 leaves out Wine and the MinGW compiler,
# FUZZ_SECONDS=0 clang, SKIP_CHROMIUM=1 the headless Chromium, and
# SKIP_WEB=1 emscripten and Node (the stages and checks that need them are
# then skipped).
set -euo pipefail
mode=${1:-test}
packages=(cmake g++ make libutf8proc-dev)
if [ "$mode" = bench ]; then
  # bench/bench.py measures peak memory with time; bench/records.py draws its
  # tables with these tools (psql needs the server of postgresql running).
  # tabulate measures text with wcwidth when it is there, as the fixtures
  # drawn by tests/e2e/fixtures/make-ascii-fixtures.py were.
  packages+=(python3 time sqlite3 python3-rich python3-tabulate python3-wcwidth postgresql)
  # bench/batch.py: the Python package's batch on a local Dask cluster.
  packages+=(python3-dask python3-distributed python3-psutil)
fi
if [ "$mode" = test ]; then
  packages+=(libgtest-dev libgmock-dev qt6-base-dev python3 xvfb)
  # The shell's window: Qt's Russian texts, the font its layout is drawn
  # for, and the GTK theme that tools/screenshots.sh takes the dark pages
  # under.
  packages+=(qt6-translations-l10n fonts-liberation qt6-gtk-platformtheme)
  # The Windows build and the Wine it is tested under.
  [ "${SKIP_WINDOWS:-0}" = 1 ] || packages+=(g++-mingw-w64-x86-64 wine wine64)
  # The fuzz targets need clang and its libFuzzer and sanitizer runtimes.
  [ "${FUZZ_SECONDS:-60}" = 0 ] || packages+=(clang libclang-rt-dev)
  # Read errors are injected into the converter with strace.
  packages+=(strace)
  # The Debian package test: dpkg-shlibdeps, lintian, man and the desktop
  # entry validator.
  packages+=(dpkg-dev lintian man-db desktop-file-utils)
  # The output formats read back by independent readers: pandoc for the
  # Markdown, html5lib and a headless Chromium for the whole page.
  packages+=(pandoc python3-html5lib)
  # The Python package: pytest runs its tests, pip installs it into a
  # virtual environment (setuptools, wheel), and the batch runs on Dask's
  # distributed cluster; pandas takes its tables.
  packages+=(python3-pytest python3-venv python3-setuptools python3-wheel python3-dask python3-distributed
             python3-psutil python3-pandas)
  [ "${SKIP_CHROMIUM:-0}" = 1 ] || packages+=(chromium-headless-shell)
  # The page and the npm package: emscripten builds them, Node and Chromium
  # test them. A node already installed from elsewhere brings its own npm.
  if [ "${SKIP_WEB:-0}" != 1 ]; then
    packages+=(emscripten binaryen node-acorn nodejs chromium-headless-shell)
    command -v npm >/dev/null || packages+=(npm)
  fi
fi
if [ "$mode" = drive ]; then
  # tools/drive-shell.sh: a virtual X server, keys and clicks, the
  # clipboard, pictures, and the programs whose tables it pastes.
  packages+=(xvfb xauth x11-xserver-utils xdotool xclip imagemagick sqlite3 python3-rich qt6-gtk-platformtheme fonts-liberation)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi
