#!/bin/sh
# Installs, on Debian 12, whatever the builds (GCC and Clang), their tests and the release need
# and the machine lacks; with --demo, also what the scripted demo of run.sh needs. With --list,
# it installs nothing and prints the packages, one a line.
# Usage: install-deps.sh [--list] [--demo]
set -eu
# wine64 beside wine32: the 64-bit prefix, where the 32-bit launcher runs under WoW64 as on
# 64-bit Windows (docs/testing.md). Both MinGW-w64 runtimes: the test trees link -posix (GoogleTest needs std::mutex), the exe that
# ships -win32. Each toolchain file names its compiler by its runtime, since installing the two
# points the unsuffixed i686-w64-mingw32-g++ at -win32. osslsigncode signs a release, and openssl
# makes the certificate that its test signs with.
packages="cmake make git g++-mingw-w64-i686-posix g++-mingw-w64-i686-win32 binutils-mingw-w64-i686
googletest clang lld llvm clang-format wine wine32:i386 wine64 xvfb xauth fonts-ipafont-gothic fonts-wine
file zip unzip perl osslsigncode openssl"
demo_packages="xdotool x11-utils imagemagick"
list=false
for arg in "$@"; do
  case $arg in
    --list) list=true ;;
    --demo) packages="$packages $demo_packages" ;;
    *)
      echo "install-deps.sh: unknown argument $arg" >&2
      echo "usage: install-deps.sh [--list] [--demo]" >&2
      exit 2
      ;;
  esac
done
if $list; then
  printf '%s\n' $packages
  exit 0
fi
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
