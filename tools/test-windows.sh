#!/usr/bin/env bash
# Cross-builds boxlift.exe with MinGW-w64 into build-win and runs the
# end-to-end suite against it under Wine, headless, in a private Wine prefix
# under build-win. One Wine server is kept running for the whole suite.
# tools/test.sh calls this; it also runs on its own (after
# tools/install-deps.sh test).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build-win"
start=$(date +%s)

cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DBOXLIFT_BUILD_TESTS=OFF -DBOXLIFT_BUILD_SHELL=OFF -DBOXLIFT_WERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)"
exe="$build/converter/boxlift.exe"
built=$(date +%s)

# No display: Wine must not try to open a window. No Mono or Gecko either.
export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all DISPLAY= WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
wineserver -p
trap 'wineserver -k || true' EXIT
# The first program creates the prefix and starts Wine's own services; they
# must not hold on to the suite's output pipes, so start them here.
wine "$exe" </dev/null >/dev/null 2>&1 || true
ready=$(date +%s)

groups=(HostileTest ConversionTest CommandLineTest OptionsTest EncodingTest RecordsTest SettingsTest SourceLimitsTest KeyWaitTest
        FaultTest PlainDataTest)
corpus="$root/../shared/corpus"
extra=()
if [ -d "$corpus" ]; then
  extra=(--corpus "$corpus")
  groups+=(CorpusTest)
fi
timeout 900 python3 "$root/tests/e2e/boxlift_e2e.py" --boxlift "$exe" --runner wine "${extra[@]}" "${groups[@]}"
done_at=$(date +%s)
echo "Windows stage: build $((built - start))s, Wine start $((ready - built))s, suite $((done_at - ready))s"
