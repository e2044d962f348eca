#!/usr/bin/env bash
# Builds the library with Debian's emscripten into a browser page and an npm
# package. Usage: tools/build-web.sh OUT
#   OUT/index.html  one self-contained page (the wasm embedded) that converts
#                   as you type, offline and from disk;
#   OUT/npm/        the npm package boxlift (ES module and TypeScript types);
#                   `npm pack OUT/npm` makes its tarball.
# Only the library's sources are compiled, behind the C API of
# include/boxlift/boxlift_c.h: no file, console or signal code goes into the
# wasm. Character widths and letters come from converter/lib/read/*.inc, as in
# the builds without libutf8proc.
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

obj="$out/obj"
mkdir -p "$obj" "$out/npm"
cmake -DINPUT="$root/converter/default.ini" -DOUTPUT="$obj/default_settings.inc" -DNAME=kDefaultSettings \
  -P "$root/cmake/EmbedFile.cmake"

# The library's sources, as converter/CMakeLists.txt lists them.
mapfile -t sources < <(sed -n '/^set(BOXLIFT_LIBRARY_SOURCES$/,/^)/p' "$root/converter/CMakeLists.txt" |
  grep -o 'lib/[^ )]*\.cpp' | sed "s|^|$root/converter/|")
[ ${#sources[@]} -gt 0 ] || { echo "no library sources found in converter/CMakeLists.txt" >&2; exit 1; }

flags=(-std=c++20 -O2 -DNDEBUG -I"$root/include" -I"$root/converter/lib" -I"$root/converter/lib/read"
       -I"$root/converter/lib/model" -I"$root/converter/lib/write" -I"$obj")
# An object is made again when its source, or any header or source of the
# library, changed after it.
stale=()
objects=()
for s in "${sources[@]}"; do
  o="$obj/$(basename "${s%.cpp}").o"
  objects+=("$o")
  if [ ! -e "$o" ] || [ -n "$(find "$root/converter/lib" "$root/include" "$obj/default_settings.inc" -newer "$o" -print -quit)" ]; then
    stale+=("$s")
  fi
done
if [ ${#stale[@]} -gt 0 ]; then
  echo "== compiling ${#stale[@]} library sources with em++"
  printf '%s\n' "${stale[@]}" |
    xargs -P "${JOBS:-2}" -I{} sh -c 'src=$0 dir=$1; shift; exec em++ "$@" -c "$src" -o "$dir/$(basename "$src" .cpp).o"' \
      {} "$obj" "${flags[@]}"
fi

# The module: the C API's five calls, memory that grows with the source, no
# file system. It runs in browsers, workers and Node alike because the wasm
# is handed to it as bytes (wasmBinary) rather than fetched.
echo "== linking"
em++ -O2 "${objects[@]}" -o "$obj/boxlift-wasm.js" \
  -s MODULARIZE=1 -s EXPORT_ES6=1 -s EXPORT_NAME=createBoxliftModule -s ENVIRONMENT=web,worker \
  -s ALLOW_MEMORY_GROWTH=1 -s FILESYSTEM=0 -s INCOMING_MODULE_JS_API=wasmBinary \
  -s EXPORTED_FUNCTIONS=_boxlift_convert,_boxlift_result_output,_boxlift_result_messages,_boxlift_result_code,_boxlift_result_free,_malloc,_free

echo "== assembling the package and the page"
node "$root/web/assemble.mjs" "$root" "$obj" "$out"
echo "Built $out/index.html and $out/npm"
