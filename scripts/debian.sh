#!/usr/bin/env bash
# Builds the Debian source package and its binary packages from a copy of
# the tree, then checks them with lintian (every tag not overridden fails).
# A native build's packages are checked further by tests/scripts/deb_check.cmake
# (what each package holds; examples/installed built against them).
#
#   scripts/debian.sh            native: source and binary packages
#   scripts/debian.sh ARCH       cross build for ARCH (armhf and the like;
#                                profiles cross,nocheck)
#
# The copy holds the files git knows (committed or new, not ignored); the
# upstream tarball is that copy without debian/.  The results (.dsc, the
# tarballs, .deb, .changes, .buildinfo) go to build/debian or
# build/debian-ARCH.  DEB_BUILD_OPTIONS is passed on (parallel=N and the
# like).
#
# A native build runs on this machine with its build dependencies
# (apt-get build-dep ./).  A cross build runs in a Debian 12 chroot that
# mmdebstrap makes for it (root and Debian's archive needed), as Debian's
# own cross builds do: the target's C and C++ libraries come from Debian's
# packages of that architecture, which installed on this machine would be
# found by qemu before the cross toolchain's own and break scripts/cross.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

arch=${1:-}
version=$(dpkg-parsechangelog -S Version)
upstream=${version%-*}
out=$PWD/build/debian${arch:+-$arch}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

tree=$work/mailview-$upstream
mkdir "$tree"
# A clone that another user owns is read as well (CI runs as root).
git -c safe.directory="$PWD" ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
  tar --null -T - -cf - | tar -xf - -C "$tree"

# The tarball's members carry the changelog's date and no owner, so that the
# same tree gives the same tarball.
date=$(dpkg-parsechangelog -S Date)
tar -C "$work" --sort=name --owner=0 --group=0 --numeric-owner --mtime="$date" \
  --exclude="mailview-$upstream/debian" -cJf "$work/mailview_$upstream.orig.tar.xz" \
  "mailview-$upstream"

if [ -z "$arch" ]; then
  (cd "$tree" && dpkg-buildpackage -us -uc)
else
  build="cd /build/mailview-$upstream && apt-get build-dep -y -a $arch -Pcross,nocheck ./ &&
         DEB_BUILD_OPTIONS='${DEB_BUILD_OPTIONS:-}' dpkg-buildpackage -us -uc -a $arch -Pcross,nocheck"
  mmdebstrap --variant=buildd --architectures="$(dpkg --print-architecture),$arch" \
    --include="crossbuild-essential-$arch,libc6-dev:$arch,libstdc++-12-dev:$arch" \
    --customize-hook='mkdir "$1/build"' \
    --customize-hook="copy-in $tree $work/mailview_$upstream.orig.tar.xz /build" \
    --customize-hook="chroot \"\$1\" sh -ec \"$build\"" \
    --customize-hook='rm -rf "$1/build/mailview-'"$upstream"'"' \
    --customize-hook="sync-out /build $work" \
    bookworm /dev/null
  rm -rf "$tree"
fi

rm -rf "$out"
mkdir -p "$out"
find "$work" -maxdepth 1 -type f -exec mv -t "$out" {} +
# Every tag fails, information ones included, unless the package overrides
# it with its reason (shown as N: and O: lines).
report=$(lintian --pedantic --display-info --show-overrides --fail-on none "$out"/*.changes)
printf '%s\n' "$report"
if grep -q '^[EWPI]: ' <<<"$report"; then
  echo "debian.sh: lintian tags without an override" >&2
  exit 1
fi
if [ -z "$arch" ]; then
  cmake -DPACKAGE_DIR="$out" -DSOURCE_DIR="$PWD" -DWORK_DIR="$out/check" \
        -DLIBDIR="lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)" -DC_COMPILER=cc \
        -DDPKG_DEB=dpkg-deb -P tests/scripts/deb_check.cmake
fi
