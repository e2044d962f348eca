#!/usr/bin/env bash
# Builds boxlift if needed and converts the bundled sample document with the
# bundled default settings, into a whole page with one row per record: its
# price list's items are drawn without rules between them. (A DOS document
# keeps its rows as drawn unless told otherwise.)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/tools/install-deps.sh" build
build="$root/build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBOXLIFT_BUILD_TESTS=OFF -DBOXLIFT_BUILD_SHELL=OFF >/dev/null
cmake --build "$build" --target boxlift -j"$(nproc)" >/dev/null
out="$root/examples/sample.html"
"$build/converter/boxlift" --rows=auto --page "$root/examples/sample.txt" "$out" </dev/null
echo "HTML page written to $out (Windows-1251, as the default settings recode it; one row per record)"
