#!/bin/sh
# Builds the release twice, here and from a clone at another path, one with a space and Japanese
# letters in it as a user's may have, with another umask and time zone, and fails unless the zips
# and exes are the same bytes. Each release skips its test run where the test tree here, build/,
# passed the whole suite on the bytes that it builds (build/tested-exe.sha256, scripts/release.sh):
# the clone is handed that record.
# Usage: check-reproducible.sh
set -eu
[ $# -eq 0 ] || { echo "usage: check-reproducible.sh" >&2; exit 2; }
cd "$(dirname "$0")/.."
sh scripts/release.sh
first=$PWD/build/release
scratch=$(mktemp -d /tmp/launcher-release.XXXXXX)
trap 'rm -rf "$scratch"' EXIT INT TERM
clone="$scratch/another place/エクセル/$(basename "$PWD")"
git clone -q --no-hardlinks "$PWD" "$clone"
record=$PWD/build/tested-exe.sha256
(cd "$clone" && umask 077 && LAUNCHER_TESTED_RECORD=$record TZ=Asia/Tokyo sh scripts/release.sh)
second=$clone/build/release

status=0
while read -r _ file; do
  cmp "$first/$file" "$second/$file" || status=1
done <"$first/SHA256SUMS"
cmp -s "$first/SHA256SUMS" "$second/SHA256SUMS" || status=1
if [ $status -ne 0 ]; then
  echo "check-reproducible.sh: the two builds differ:" >&2
  diff "$first/SHA256SUMS" "$second/SHA256SUMS" >&2 || true
  exit 1
fi
echo "the same release from $PWD and from $clone:"
cat "$first/SHA256SUMS"
