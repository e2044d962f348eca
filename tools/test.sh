#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors and runs
# the whole test suite: the normal build, the converter's tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer, the Windows build's
# end-to-end suite under Wine, and a bounded fuzz run.
# FUZZ_SECONDS (default 60) sets the fuzz time per target; 0 skips it (and
# the clang it needs). SKIP_WINDOWS=1 skips the Windows build and Wine,
# SKIP_CHROMIUM=1 the browser the formats test renders pages in, SKIP_WEB=1
# the page and the npm package built with emscripten (skipped as well where
# emscripten is not installed).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc)
"$root/tools/install-deps.sh" test

# Release, as users build it: the optimiser and NDEBUG meet the tests here.
echo "== normal build (Release)"
build="$root/build-test"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBOXLIFT_WERROR=ON >/dev/null
cmake --build "$build" -j"$jobs"
ctest --test-dir "$build" --output-on-failure -j"$jobs" --timeout 300

echo "== sanitizer build (converter)"
asan="$root/build-asan"
cmake -S "$root" -B "$asan" -DCMAKE_BUILD_TYPE=Debug -DBOXLIFT_WERROR=ON -DBOXLIFT_SANITIZE=ON \
  -DBOXLIFT_BUILD_SHELL=OFF >/dev/null
cmake --build "$asan" -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$asan" --output-on-failure -j"$jobs" --timeout 600

if [ "${SKIP_WEB:-0}" = 1 ]; then
  echo "== web page and npm package: skipped (SKIP_WEB=1)"
elif ! command -v em++ >/dev/null; then
  echo "== web page and npm package: skipped (no emscripten)"
else
  echo "== web page and npm package (emscripten, Node, headless Chromium)"
  JOBS=$jobs "$root/tools/build-web.sh" "$root/build-web"
  "$root/tools/test-web.sh" "$root/build-web"
fi

if [ "${SKIP_WINDOWS:-0}" != 1 ]; then
  echo "== Windows build under Wine"
  "$root/tools/test-windows.sh"
fi

fuzz_seconds=${FUZZ_SECONDS:-60}
if [ "$fuzz_seconds" -gt 0 ]; then
  echo "== fuzzing, ${fuzz_seconds}s per target"
  "$root/tools/fuzz.sh" "$fuzz_seconds"
fi
