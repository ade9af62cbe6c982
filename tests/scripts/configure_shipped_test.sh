#!/bin/sh
# Tests of cmake/configure_shipped.cmake on a scratch project whose toolchain file sets a cache
# entry: a changed toolchain file or preset reaches the cache, an unchanged one leaves it as it is.
# Usage: configure_shipped_test.sh WORK-DIR
set -eu
. "$(dirname "$0")/../support/checks.sh"
rm -rf "$1"
mkdir -p "$1"
work=$(cd "$1" && pwd)
# At a path with the letters that CMake's file(GLOB) reads as a pattern, as a checkout's may have.
src="$work/src [1] *?"
mkdir -p "$src/cmake"
printf 'cmake_minimum_required(VERSION 3.25)\nproject(Scratch NONE)\n' >"$src/CMakeLists.txt"
cat >"$src/CMakePresets.json" <<'JSON'
{
  "version": 6,
  "configurePresets": [
    {"name": "other", "binaryDir": "${sourceDir}/build-other"},
    {
      "name": "release-i686",
      "binaryDir": "${sourceDir}/build-release",
      "toolchainFile": "${sourceDir}/cmake/toolchain.cmake",
      "cacheVariables": {"FROM_PRESET": "1"}
    }
  ]
}
JSON
echo 'set(FROM_TOOLCHAIN first CACHE STRING "")' >"$src/cmake/toolchain.cmake"

configure() {
  cmake -DSOURCE_DIR="$src" -P "$source_dir/cmake/configure_shipped.cmake" >"$work/out" 2>&1
}
cached() { sed -n "s/^$1:[A-Z]*=//p" "$src/build-release/CMakeCache.txt"; }
anew() { grep -q "configured anew" "$work/out"; }

configure
check "the first configure takes the toolchain file and the preset" \
  '[ "$(cached FROM_TOOLCHAIN)" = first ] && [ "$(cached FROM_PRESET)" = 1 ]'
configure
check "with the preset and the toolchain file as they were, the cache stays" '! anew'
sed -i 's/first/second/' "$src/cmake/toolchain.cmake"
configure
check "a changed toolchain file reaches the cache" \
  'anew && [ "$(cached FROM_TOOLCHAIN)" = second ]'
sed -i 's/"cacheVariables": {"FROM_PRESET": "1"}/"cacheVariables": {}/' "$src/CMakePresets.json"
configure
check "a setting dropped from the preset leaves the cache" 'anew && [ -z "$(cached FROM_PRESET)" ]'
sed -i 's|"${sourceDir}/build-other"|"${sourceDir}/build-another"|' "$src/CMakePresets.json"
configure
check "a change to another preset leaves the cache as it is" '! anew'
ends_well
