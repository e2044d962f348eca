#!/usr/bin/env bash
# Builds the library with Debian's emscripten into a browser page and an npm
# package. Usage: tools/build-web.sh OUT
#   OUT/index.html  one self-contained page (the wasm embedded) that converts
#                   as you type, offline and from disk;
#   OUT/npm/        the npm package boxlift (ES module and TypeScript types);
#                   `npm pack OUT/npm` makes its tarball.
# Only the library is compiled (the target boxlift_static), reached through
# the C API of include/boxlift/boxlift_c.h: no file, console or signal code
# goes into the wasm. Character widths and letters come from
# converter/lib/read/*.inc, as in the builds without libutf8proc.
# JOBS (default 2) sets the compile jobs.
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "Usage: tools/build-web.sh OUT" >&2
  exit 2
fi
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
mkdir -p "$1"
out=$(cd "$1" && pwd)
command -v em++ >/dev/null || { echo "em++ not found: apt-get install emscripten" >&2; exit 1; }

# Emscripten's tools run under the first node on PATH; when that is not
# Debian's own nodejs it does not look in Debian's folder for acorn.
if [ -d /usr/share/nodejs/acorn ]; then
  export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
fi

# The library alone, as converter/CMakeLists.txt builds it (without
# libutf8proc, which the emscripten sysroot lacks), in OUT/lib.
lib="$out/lib"
obj="$out/obj"
mkdir -p "$obj" "$out/npm"
emcmake cmake -S "$root" -B "$lib" -Wno-dev -DCMAKE_BUILD_TYPE=Release -DBOXLIFT_BUILD_TESTS=OFF \
  -DBOXLIFT_BUILD_SHELL=OFF >/dev/null
echo "== building the library with em++"
cmake --build "$lib" --target boxlift_static -j"${JOBS:-2}"

# The module: the C API's five calls, memory that grows with the source, no
# file system. It runs in browsers, workers and Node alike because the wasm
# is handed to it as bytes (wasmBinary) rather than fetched.
echo "== linking"
em++ -O2 "$lib/converter/libboxlift.a" -o "$obj/boxlift-wasm.js" \
  -s MODULARIZE=1 -s EXPORT_ES6=1 -s EXPORT_NAME=createBoxliftModule -s ENVIRONMENT=web,worker \
  -s ALLOW_MEMORY_GROWTH=1 -s FILESYSTEM=0 -s INCOMING_MODULE_JS_API=wasmBinary \
  -s EXPORTED_FUNCTIONS=_boxlift_convert,_boxlift_result_output,_boxlift_result_messages,_boxlift_result_code,_boxlift_result_free,_malloc,_free

echo "== assembling the package and the page"
node "$root/web/assemble.mjs" "$root" "$obj" "$out"
echo "Built $out/index.html and $out/npm"
