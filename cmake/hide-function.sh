#!/bin/sh
# Copies an exe with the last letter of a function's name changed to X where the exe names it, so
# that GetProcAddress finds no function of that name: the exe as on a Windows whose DLL lacks it.
# Fails unless the exe names the function, with its terminating zero, exactly once.
# Usage: hide-function.sh EXE COPY FUNCTION
set -eu
exe=$1 copy=$2 name=$3
mkdir -p "$(dirname "$copy")"
trap 'rm -f "$copy.new"' EXIT
NAME=$name perl -0777 -pe '$n = s/\Q$ENV{NAME}\E\0/substr($ENV{NAME}, 0, -1) . "X\0"/ge;
  die "hide-function.sh: the exe does not name $ENV{NAME} once\n" if $n != 1' "$exe" >"$copy.new"
mv -f "$copy.new" "$copy"
