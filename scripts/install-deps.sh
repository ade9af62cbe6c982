#!/bin/sh
# Installs, on Debian 12, whatever the builds (GCC and Clang), their tests and the release need
# and the machine lacks, and the further packages named as arguments.
# Usage: install-deps.sh [PACKAGE...]
set -eu
packages="cmake make g++-mingw-w64-i686-posix g++-mingw-w64-i686-win32 binutils-mingw-w64-i686 googletest wine wine32:i386
xvfb xauth fonts-ipafont-gothic fonts-wine clang-format file clang lld llvm zip perl $*"
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages:$missing (run as root, or install them)" >&2
  exit 1
fi
# wine32 is an i386 package.
dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
apt-get update -q
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing
