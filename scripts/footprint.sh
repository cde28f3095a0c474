#!/usr/bin/env bash
# Prints a Markdown table of the stripped size of libmailview.so.1 and its
# NEEDED entries for the host and each device processor, built at -O2 and at
# -Os (the size preset's MinSizeRel): the file's size, and in brackets what
# it loads (text, data and bss as size(1) counts them; the file also holds
# padding up to the target's page alignment).  Needs the cross compilers that
# scripts/cross.sh installs; builds only the library, in build/footprint-*.
set -euo pipefail
cd "$(dirname "$0")/.."

targets=(host armhf aarch64 mips mipsel)
echo "| target | -O2: file (loaded) | -Os: file (loaded) | NEEDED |"
echo "|---|---|---|---|"
for target in "${targets[@]}"; do
  toolchain=()
  strip=strip
  if [ "$target" != host ]; then
    toolchain=(-DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/$target.cmake")
  fi
  sizes=()
  for type in O2 Os; do
    dir=build/footprint-$target-$type
    flags=(-DCMAKE_BUILD_TYPE=MinSizeRel)
    [ "$type" = O2 ] && flags=(-DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG")
    cmake -S . -B "$dir" -G Ninja -DMAILVIEW_TESTS=OFF "${toolchain[@]}" "${flags[@]}" >/dev/null
    cmake --build "$dir" --target mailview -j4 >/dev/null
    strip=$(sed -n 's/^CMAKE_STRIP:FILEPATH=//p' "$dir/CMakeCache.txt")
    "$strip" -o "$dir/libmailview.stripped" "$dir/src/libmailview.so.1"
    loaded=$("${strip%strip}size" "$dir/libmailview.stripped" | awk 'NR == 2 { print $4 }')
    sizes+=("$(stat -c %s "$dir/libmailview.stripped") B ($loaded B)")
  done
  needed=$(readelf -d "$dir/src/libmailview.so.1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | paste -sd, - | sed 's/,/, /g')
  printf '| %s | %s | %s | %s |\n' "$target" "${sizes[0]}" "${sizes[1]}" "$needed"
done
