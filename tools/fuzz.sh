#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given number
# of seconds (default 60). Seeds: fuzz/corpus/ and, when present beside the
# checkout, the real documents of ../shared/corpus. New inputs go to a
# working corpus under the build folder; crashes are written to fuzz/crashes/.
# Usage: tools/fuzz.sh [seconds] [target...]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(settings_fuzzer conversion_fuzzer destination_fuzzer)
command -v clang++ >/dev/null || {
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq clang libclang-rt-dev >/dev/null
}
build="$root/build-fuzz"
CXX=clang++ cmake -S "$root" -B "$build" -DBOXLIFT_FUZZ=ON -DBOXLIFT_BUILD_TESTS=OFF -DBOXLIFT_BUILD_SHELL=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}" >/dev/null
mkdir -p "$root/fuzz/crashes"
status=0
for target in "${targets[@]}"; do
  kind=${target%_fuzzer}
  work="$build/corpus/$kind"
  mkdir -p "$work"
  seeds=("$root/fuzz/corpus/$kind")
  if [ "$kind" = conversion ] && [ -d "$root/../shared/corpus" ]; then
    # Real documents as sources: mode byte 0, unlimited destination.
    real="$build/corpus/real-documents"
    mkdir -p "$real"
    for f in "$root"/../shared/corpus/*.txt; do
      { printf '\000\377'; head -c 60000 "$f"; } > "$real/$(basename "$f")"
    done
    seeds+=("$real")
  fi
  echo "== $target for ${seconds}s"
  if ! "$build/fuzz/$target" "$work" "${seeds[@]}" -max_total_time="$seconds" -max_len=65536 \
      -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$root/fuzz/crashes/$kind-" \
      2>&1 | grep -E '^(#[0-9]+ +DONE|stat::|==[0-9]+==ERROR|SUMMARY|Test unit written)'; then
    :
  fi
  [ "${PIPESTATUS[0]}" -eq 0 ] || status=1
done
exit $status
