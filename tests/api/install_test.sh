#!/bin/sh
# Installs the build into a temporary prefix and builds the API tests
# against that copy alone: the C test with the flags
# `pkg-config --cflags --libs boxlift` gives, the C++ test both that way
# and through find_package(boxlift) with the static library. Each runs.
#   install_test.sh BUILD_DIR TESTS_DIR C_COMPILER CXX_COMPILER [EXTRA_FLAGS]
set -eu
build=$1 tests=$2 cc=$3 cxx=$4 extra=${5:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

pc=$(find "$prefix" -name boxlift.pc)
test -n "$pc" || { echo "no boxlift.pc installed" >&2; exit 1; }
export PKG_CONFIG_PATH="$(dirname "$pc")"
flags=$(pkg-config --cflags --libs boxlift)
libdir=$(pkg-config --variable=libdir boxlift)
for f in boxlift.h boxlift_c.h; do test -f "$prefix/include/boxlift/$f"; done

# shellcheck disable=SC2086  # the flags are words
"$cc" -std=c99 -Wall -Wextra -pedantic -Werror $extra "$tests/c_api_test.c" $flags -o "$work/c_api_test"
LD_LIBRARY_PATH="$libdir" "$work/c_api_test"
# shellcheck disable=SC2086
"$cxx" -std=c++20 -Wall -Wextra -Werror $extra "$tests/api_test.cpp" $flags -o "$work/api_test"
LD_LIBRARY_PATH="$libdir" "$work/api_test"

mkdir "$work/user"
cat >"$work/user/CMakeLists.txt" <<END
cmake_minimum_required(VERSION 3.20)
project(user LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 20)
find_package(boxlift REQUIRED)
add_executable(api_test "$tests/api_test.cpp")
target_link_libraries(api_test PRIVATE boxlift::boxlift_static)
target_compile_options(api_test PRIVATE $extra)
target_link_options(api_test PRIVATE $extra)
END
cmake -S "$work/user" -B "$work/user/build" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
cmake --build "$work/user/build" >/dev/null
"$work/user/build/api_test"
