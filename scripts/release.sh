#!/bin/sh
# Builds the launcher in release form, with its tests, and writes build/release/: the zip for
# Windows users (the exe, the license, the third-party notices and the Japanese guide), the exe
# beside it, and SHA256SUMS for both.
#
# The same commit gives the same bytes, whatever the path, the time, the time zone or the umask:
# the exe's PE time stamp is the last commit's time (SOURCE_DATE_EPOCH, which GNU ld's PE linker
# honours; a zero stamp reads as a packer to some scanners), and the zip's entries have fixed
# times, order and modes and no extra fields. An earlier build/release/ stays as it was until the
# new one is complete and checked.
# Usage: release.sh
set -eu
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build
fail() {
  echo "release.sh: $*; nothing was packaged" >&2
  exit 1
}

sh scripts/install-deps.sh

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  [ -z "$(git status --porcelain --untracked-files=no)" ] ||
    fail "the work tree has changes that are not committed, and a release is built from a commit"
  SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
fi
[ -n "${SOURCE_DATE_EPOCH:-}" ] || fail "not a git checkout, and SOURCE_DATE_EPOCH is not set"
export SOURCE_DATE_EPOCH

cmake --preset mingw-i686 >/dev/null || fail "the build could not be configured"
grep -qx 'LAUNCHER_TESTS:BOOL=ON' "$build/CMakeCache.txt" ||
  fail "build/ is configured without the tests (LAUNCHER_TESTS=OFF); a release is built with its
tests: configure it with -DLAUNCHER_TESTS=ON, or remove build/"
# The exe is linked anew, so that it takes this commit's time even where an earlier build left
# one made without SOURCE_DATE_EPOCH.
rm -f "$build/launcher.exe"
cmake --build --preset mingw-i686 -j "$(nproc)" || fail "the build failed"
for target in launcher tests/launcher_tests tests/ui_tests tests/reliability_tests; do
  [ -f "$build/$target.exe" ] || fail "build/$target.exe was not built"
done

exe=$build/launcher.exe
# The PE header's place is at 0x3c; its time stamp is 8 bytes into it.
header=$(od -An -tu4 -j60 -N4 "$exe" | tr -d ' ')
stamp=$(od -An -tu4 -j$((header + 8)) -N4 "$exe" | tr -d ' ')
[ "$stamp" = "$SOURCE_DATE_EPOCH" ] ||
  fail "the exe's time stamp is $stamp, not SOURCE_DATE_EPOCH ($SOURCE_DATE_EPOCH)"
if grep -qF "$root" "$exe"; then fail "the exe holds the path of the tree, $root"; fi

. "$build/release.env"
program=$name.exe
zip=$name-$version-win32.zip

stage=$(mktemp -d "$build/release-stage.XXXXXX")
trap 'rm -rf "$stage"' EXIT INT TERM
mkdir "$stage/files" "$stage/out"
files=$stage/files

# Text for Windows 7's Notepad: CRLF line ends, and the guide in UTF-8 with a byte-order mark.
# A checkout that already has CRLF, or a BOM, gives the same files.
crlf() { sed 's/^\xEF\xBB\xBF//; s/\r$//; s/$/\r/'; }
substitute() { sed "s/@VERSION@/$version/g; s/@ZIP@/$zip/g; s/@EXE@/$program/g"; }
iconv -f UTF-8 -t UTF-8 docs/guide-ja.txt >/dev/null || fail "docs/guide-ja.txt is not UTF-8"
{ printf '\357\273\277'; substitute <docs/guide-ja.txt | crlf; } >"$files/README.txt"
crlf <LICENSE >"$files/LICENSE"
substitute <docs/third-party-notices.txt | crlf >"$files/THIRD-PARTY-NOTICES.txt"
cp "$exe" "$files/$program"
if grep -q '@[A-Z]*@' "$files/README.txt" "$files/THIRD-PARTY-NOTICES.txt"; then
  fail "a placeholder is left in the guide or the notices"
fi

# The entries: in this order, each with the commit's time (the zip keeps local time, so it is
# taken in UTC), mode 644 and no extra fields (-X: no Unix times, owners or groups).
entries="$program README.txt LICENSE THIRD-PARTY-NOTICES.txt"
# shellcheck disable=SC2086
(cd "$files" && chmod 0644 $entries && touch -d "@$SOURCE_DATE_EPOCH" $entries &&
  TZ=UTC0 zip -q -X -D -9 "$stage/out/$zip" $entries) || fail "zip failed"
cp "$exe" "$stage/out/$program"
(cd "$stage/out" && sha256sum "$zip" "$program" >SHA256SUMS)

# Checks of what is about to be published.
(cd "$stage/out" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match"
unzip -tq "$stage/out/$zip" >/dev/null || fail "the zip does not read back"
[ "$(unzip -Z1 "$stage/out/$zip" | tr '\n' ' ')" = "$entries " ] || fail "the zip's entries differ"
unzip -p "$stage/out/$zip" "$program" | cmp -s - "$exe" || fail "the zip's exe is not the build's"

rm -rf "$build/release"
mv "$stage/out" "$build/release"
echo "release in build/release:"
(cd "$build/release" && ls -l "$zip" "$program" && cat SHA256SUMS)
