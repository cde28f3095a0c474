#!/usr/bin/env bash
# Builds the library, the command and the tests for a device processor with
# Debian's cross compiler and runs the whole suite under qemu user emulation.
#
#   scripts/cross.sh TARGET [BUILD_TYPE]
#
# TARGET is armhf, aarch64, mips (big-endian) or mipsel; BUILD_TYPE defaults
# to the preset's Release (MinSizeRel builds with -Os).  Installs what a fresh
# Debian machine lacks with apt-get, builds GoogleTest for the target from the
# sources of libgtest-dev into build/target-TARGET, puts the charset modules
# of the target's C library for iconv there (from Debian's C library package
# for the target; Debian has none for big-endian mips), then runs the preset
# cross-TARGET (build/cross-TARGET) and exits non-zero when a test fails.
set -euo pipefail
cd "$(dirname "$0")/.."

target=${1:-}
build_type=${2:-}
case "$target" in
  armhf) triplet=arm-linux-gnueabihf qemu=qemu-arm debian_arch=armhf ;;
  aarch64) triplet=aarch64-linux-gnu qemu=qemu-aarch64 debian_arch=arm64 ;;
  mips) triplet=mips-linux-gnu qemu=qemu-mips debian_arch= ;;
  mipsel) triplet=mipsel-linux-gnu qemu=qemu-mipsel debian_arch=mipsel ;;
  *)
    echo "usage: $0 armhf|aarch64|mips|mipsel [BUILD_TYPE]" >&2
    exit 2
    ;;
esac

need=()
command -v "$triplet-g++" >/dev/null || need+=("g++-$triplet")
command -v "$qemu" >/dev/null || need+=(qemu-user)
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || need+=(ninja-build)
command -v python3 >/dev/null || need+=(python3)
# The install test (the example built against the installed files) and the
# command's man page check.
command -v pkg-config >/dev/null || need+=(pkg-config)
command -v groff >/dev/null || need+=(groff-base)
[ -e /usr/src/googletest/CMakeLists.txt ] || need+=(libgtest-dev)
if [ ${#need[@]} -gt 0 ]; then
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y "${need[@]}"
fi

# GoogleTest for the target, once per target.
prefix=$PWD/build/target-$target
if [ ! -e "$prefix/include/gtest/gtest.h" ]; then
  cmake -S /usr/src/googletest -B "$prefix/googletest" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/$target.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_INSTALL_LIBDIR=lib
  cmake --build "$prefix/googletest" -j4
  cmake --install "$prefix/googletest"
fi

# The cross C library has no charset modules; the target's own C library
# package has them.  The toolchain file hands them to the emulated programs.
if [ -n "$debian_arch" ] && [ ! -d "$prefix/lib/gconv" ]; then
  archs=(-o "APT::Architectures::=$(dpkg --print-architecture)" -o "APT::Architectures::=$debian_arch")
  download=$(mktemp -d)
  if apt-get "${archs[@]}" update >/dev/null &&
    (cd "$download" && apt-get "${archs[@]}" download "libc6:$debian_arch"); then
    dpkg-deb -x "$download"/libc6_*.deb "$download/root"
    mv "$download/root/usr/lib/$triplet/gconv" "$prefix/lib/gconv"
  else
    echo "cross.sh: no C library package for $debian_arch; the iconv comparison is skipped" >&2
  fi
  rm -rf "$download"
fi

start=$SECONDS
if [ -n "$build_type" ]; then
  cmake --preset "cross-$target" -DCMAKE_BUILD_TYPE="$build_type"
  cmake --build --preset "cross-$target"
  ctest --preset "cross-$target"
else
  cmake --workflow --preset "cross-$target"
fi
echo "cross-$target: built and tested in $((SECONDS - start)) s"
