#!/usr/bin/env bash
# Installs the built library into a scratch prefix, then configures, builds and
# runs a host project that finds it with find_package(VelaTableStore).
# Both programs run as a user starts them: no LD_LIBRARY_PATH, the library
# found through the run path the build wrote into the program.
set -euo pipefail
unset LD_LIBRARY_PATH
build_dir=$1
source_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null
cmake -S "$source_dir/consumer" -B "$work/build" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/build" >/dev/null
"$work/build/consumer" 2>/dev/null
# The same host built with pkg-config instead of CMake.
export PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig"
[ "$(pkg-config --modversion velatablestore)" = "$(sed -n 's/^Version: //p' "$work/prefix/lib/pkgconfig/velatablestore.pc")" ]
# shellcheck disable=SC2046
c++ -std=c++17 -o "$work/pc-consumer" "$source_dir/consumer/main.cpp" $(pkg-config --cflags --libs velatablestore)
"$work/pc-consumer" 2>/dev/null
# Only the marked API is exported: internal names stay hidden.
if nm -DC --defined-only "$work"/prefix/lib/libVelaTableStore.so | grep -E 'vela::(pipeline|codec|decode|text|host)::' ; then
  echo "internal symbols are exported" >&2
  exit 1
fi
