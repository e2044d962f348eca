#!/usr/bin/env bash
# Builds boxlift if needed and converts the bundled sample document with the
# bundled default settings.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/tools/install-deps.sh" build
build="$root/build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBOXLIFT_BUILD_TESTS=OFF -DBOXLIFT_BUILD_SHELL=OFF >/dev/null
cmake --build "$build" --target boxlift -j"$(nproc)" >/dev/null
out="$root/examples/sample.html"
"$build/converter/boxlift" "$root/examples/sample.txt" "$out" </dev/null
echo "HTML written to $out (Windows-1251, as the default settings recode it)"
