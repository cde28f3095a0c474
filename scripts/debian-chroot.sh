#!/usr/bin/env bash
# Checks the packages of scripts/debian.sh as a user of a clean Debian 12
# system meets them: a minbase chroot made by mmdebstrap, apt-get install of
# the .deb files, the manual page of a function, pkg-config's flags, the
# autopkgtest (chroot runner), and a purge that leaves no file behind.
#
#   scripts/debian-chroot.sh [FOLDER]      (default build/debian)
#
# Needs root, mmdebstrap, autopkgtest and Debian's archive; the chroot is
# made under a temporary folder and removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
export LC_ALL=C

packages=$(realpath "${1:-build/debian}")
root=$(mktemp -d)/chroot
cleanup() {
  umount "$root/proc" 2>/dev/null || true
  rm -rf "$(dirname "$root")"
}
trap cleanup EXIT

mmdebstrap --variant=minbase bookworm "$root"
mount -t proc proc "$root/proc"
in_root() { chroot "$root" env DEBIAN_FRONTEND=noninteractive MANWIDTH=80 sh -ec "$1"; }

# What the checks need (the manual page reader, the tests' dependencies of
# debian/tests/control, apt-utils for autopkgtest) and what the packages recommend (less) come
# first, so that the list of files taken before the install holds
# everything but the packages.
in_root 'apt-get update -q &&
         apt-get install -y -q man-db build-essential cmake pkg-config groff-base python3 \
                                apt-utils less'
files() {
  in_root 'find / -xdev \( -path /proc -o -path /tmp -o -path /var/cache -o -path /var/log \
           -o -path /var/lib/apt -o -path /var/lib/dpkg -o -path /debs \) -prune -o -print' | sort
}
files >"$root/../before"

mkdir "$root/debs"
names=()
for deb in "$packages"/*.deb; do
  case $deb in *-dbgsym_*) continue ;; esac
  cp "$deb" "$root/debs/"
  names+=("$(dpkg-deb -f "$deb" Package)")
done
in_root 'apt-get install -y -q /debs/*.deb'

echo "== man 3 mime_decode_body"
in_root 'man -P cat 3 mime_decode_body'
echo "== pkg-config --cflags --libs mailview"
in_root 'pkg-config --cflags --libs mailview'

autopkgtest -B "$root"/debs/*.deb "$packages"/mailview_*.dsc -- chroot "$root"

files >"$root/../installed"
in_root "apt-get purge -y -q ${names[*]}"
files >"$root/../after"
# The files that came with the packages and are still there.
stayed=$(comm -13 "$root/../before" "$root/../installed" | comm -12 - "$root/../after")
echo "== after purge"
in_root 'if dpkg -l | grep mailview || ls /var/lib/dpkg/info | grep mailview; then exit 1; fi
         echo "dpkg knows no mailview package"'
if [ -n "$stayed" ]; then
  echo "debian-chroot.sh: files left after the purge:" >&2
  printf '%s\n' "$stayed" >&2
  exit 1
fi
echo "debian-chroot.sh: purge left no file"
