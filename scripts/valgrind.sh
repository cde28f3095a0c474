#!/usr/bin/env bash
# Runs the whole test suite of a release build (with debug information)
# under valgrind's memcheck: every test program, and every test in it, is
# started through valgrind (as the build's test launcher), in parallel.
# Fails on any memory error or leak.  The host allocator takes every block
# from malloc there, so that memcheck sees each one.
#
# usage: scripts/valgrind.sh [BUILD_DIR]   (default build/valgrind)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/valgrind}

launcher="valgrind;--quiet;--error-exitcode=99;--leak-check=full"
launcher+=";--show-leak-kinds=definite,indirect;--errors-for-leak-kinds=definite,indirect"
launcher+=";--suppressions=$PWD/scripts/valgrind.supp"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORCSOCK_MALLOC_ONLY=ON \
  "-DCMAKE_CROSSCOMPILING_EMULATOR=$launcher" >/dev/null
cmake --build "$build" >/dev/null
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$(nproc)"
