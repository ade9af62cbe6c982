#!/bin/sh
# Fails when a file that the build trees or the scripts take from the system belongs to no
# package that scripts/install-deps.sh installs, nor to one of those packages' dependencies, nor
# to an essential package: such a file is on this machine by chance, and a fresh one lacks it.
# Usage: check-install.sh BUILD-FOLDER...   (the build folders already configured)
set -eu
cd "$(dirname "$0")/.."
usage() {
  echo "usage: check-install.sh BUILD-FOLDER..." >&2
  exit 2
}
[ $# -gt 0 ] || usage
for build in "$@"; do
  [ -f "$build/CMakeCache.txt" ] || { echo "check-install.sh: no $build/CMakeCache.txt" >&2; usage; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The programs that the scripts run, and the demo's, which run.sh installs with --demo.
tools="cmake ctest make git wine wineserver wineboot winepath Xvfb xauth zip unzip perl iconv file
clang-format llvm-readobj llvm-objdump osslsigncode openssl"
demo_tools="xdotool xwininfo import"
# What the 64-bit prefix runs, which no PATH names: Debian's wine and wineserver start these.
wow64_files="/usr/lib/wine/wine64 /usr/lib/wine/wineserver64"

# What the install step covers: its packages, everything they depend on (pre-dependencies
# included), and the essential packages that every Debian has.
covered() {
  # shellcheck disable=SC2046
  apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
    --no-replaces --no-enhances $(sh scripts/install-deps.sh --list "$@") |
    sed -n 's/^<\{0,1\}\([^ >]*\)>\{0,1\}$/\1/p'
  dpkg-query -W -f='${Package} ${Essential}\n' | awk '$2 == "yes" { print $1 }'
}
covered | sed 's/:.*//' | sort -u >"$work/covered"
covered --demo | sed 's/:.*//' | sort -u >"$work/covered-demo"

# The files of the build trees: the compilers and every other tool that CMake found, the folders
# the compilers search (the GCC runtime that a toolchain file picked among them), the folders
# named in the flags, and the GoogleTest sources.
for build in "$@"; do
  cache=$build/CMakeCache.txt
  sed -n 's/^[A-Za-z_]*:FILEPATH=\(\/.*\)$/\1/p; s/^CMAKE_C\(TEST_\)\{0,1\}OMMAND:INTERNAL=//p;
          s/^GTEST_SOURCE_DIR:PATH=//p' "$cache"
  sed -n 's/^[A-Z_]*FLAGS:STRING=//p' "$cache" | tr ' ' '\n' | sed -n 's/^-[BL]\{0,1\}\(\/.*\)/\1/p'
  for compiler in "$build"/CMakeFiles/*/CMake*Compiler.cmake; do
    sed -n 's/^set(CMAKE_[A-Z]*_COMPILER "\(.*\)")$/\1/p;
            s/^set(CMAKE_[A-Z]*_IMPLICIT_\(LINK\|INCLUDE\)_DIRECTORIES "\(.*\)")$/\2/p' "$compiler" |
      tr ';' '\n'
  done
done | grep -v "^$PWD/" | sort -u >"$work/build-files"

status=0
# Checks that each path read from standard input belongs to a package listed in the file $1.
check() {
  while read -r path; do
    case $path in
      /*) ;;
      *) path=$(command -v "$path") || { echo "check-install: $2 not found: $path"; status=1; continue; } ;;
    esac
    [ -e "$path" ] || continue
    real=$(readlink -f "$path")
    # Since /usr was merged, dpkg knows a file of /bin or /lib by either name.
    owners=$(dpkg -S "$real" 2>/dev/null || dpkg -S "${real#/usr}" 2>/dev/null ||
      dpkg -S "/usr$real" 2>/dev/null) || owners=""
    owners=$(printf '%s\n' "$owners" | sed 's/: \/.*//; s/, /\n/g; s/:[a-z0-9]*$//mg' | sort -u)
    if [ -z "$owners" ]; then
      echo "check-install: $path ($real) belongs to no package"
      status=1
    elif ! printf '%s\n' "$owners" | grep -qxF -f "$1"; then
      echo "check-install: $path ($real) belongs to" $owners", which the install step does not install"
      status=1
    fi
  done
}
printf '%s\n' $tools >"$work/tools"
# Named by the install step itself: wine depends on wine64 or wine32, either of which covers it.
sh scripts/install-deps.sh --list | sed 's/:.*//' >"$work/listed"
for file in $wow64_files; do
  [ -e "$file" ] || { echo "check-install: $file, which the 64-bit prefix runs, is missing" >&2; status=1; }
  echo "$file"
done >"$work/wow64-files"
# The demo's tools are only here once run.sh has installed them.
for tool in $demo_tools; do
  if command -v "$tool" >/dev/null 2>&1; then echo "$tool"; fi
done >"$work/demo-tools"
# Not through a pipe: check sets status.
check "$work/covered" "build file" <"$work/build-files"
check "$work/covered" "tool" <"$work/tools"
check "$work/covered-demo" "tool" <"$work/demo-tools"
check "$work/listed" "file" <"$work/wow64-files"
checked=$(cat "$work/build-files" "$work/tools" "$work/demo-tools" "$work/wow64-files" | wc -l)
if [ $status -eq 0 ]; then
  echo "check-install: the install step covers the $checked files and tools of $* and the scripts"
fi
exit $status
