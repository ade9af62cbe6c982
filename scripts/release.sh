#!/bin/sh
# Builds the release of the checked-out commit, from a fresh clone of it, into build/release/:
# the zip, the exe and SHA256SUMS (docs/release.md), with the exe signed when the maker gives a
# certificate (LAUNCHER_SIGN_PKCS12, below). --clone-only DIR stops once DIR is the clone;
# --sign-only EXE SIGNED signs EXE into SIGNED as the release does, and does nothing else;
# --check-tested EXE says whether the record of a passing test run names EXE's bytes (below).
# Usage: release.sh [--clone-only DIR | --sign-only EXE SIGNED | --check-tested EXE]
set -eu
usage() {
  echo "usage: release.sh [--clone-only DIR | --sign-only EXE SIGNED | --check-tested EXE]" >&2
  exit 2
}
clone_only="" sign_only="" check_tested=""
if [ "${1:-}" = "--clone-only" ]; then
  [ $# -eq 2 ] || usage
  clone_only=$(realpath -m "$2")
elif [ "${1:-}" = "--sign-only" ]; then
  [ $# -eq 3 ] || usage
  sign_only=$(realpath -m "$2") signed=$(realpath -m "$3")
elif [ "${1:-}" = "--check-tested" ]; then
  [ $# -eq 2 ] || usage
  check_tested=$(realpath -m "$2")
elif [ $# -gt 0 ]; then
  usage
fi
# The maker's certificate is named from the folder where the command was run.
if [ -n "${LAUNCHER_SIGN_PKCS12:-}" ]; then
  LAUNCHER_SIGN_PKCS12=$(realpath -m -- "$LAUNCHER_SIGN_PKCS12")
fi
cd "$(dirname "$0")/.."
root=$PWD
fail() {
  echo "release.sh: $*; nothing was packaged" >&2
  exit 1
}

# Signs the exe $1 into $2 with the maker's certificate: LAUNCHER_SIGN_PKCS12 names a PKCS#12
# file of the certificate and its key, LAUNCHER_SIGN_PASSWORD is its password, and
# LAUNCHER_SIGN_TIMESTAMP_URL, if set, an RFC 3161 time-stamp server's address, whose time stamp
# keeps the signature valid once the certificate has expired. The password reaches osslsigncode
# in a file that only this user reads, in the folder $3, not on its command line, which ps shows
# to everyone. Then checks that the signature removed gives back $1 byte for byte.
sign_exe() {
  (umask 077 && printf '%s' "${LAUNCHER_SIGN_PASSWORD:-}" >"$3/password")
  sign_status=0
  osslsigncode sign -pkcs12 "$LAUNCHER_SIGN_PKCS12" -readpass "$3/password" -h sha256 \
    ${LAUNCHER_SIGN_TIMESTAMP_URL:+-ts "$LAUNCHER_SIGN_TIMESTAMP_URL"} \
    -in "$1" -out "$2" >"$3/sign.log" 2>&1 || sign_status=$?
  rm -f "$3/password"
  [ "$sign_status" = 0 ] || { cat "$3/sign.log" >&2; rm -f "$2"; fail "osslsigncode could not sign $1"; }
  osslsigncode remove-signature -in "$2" -out "$3/signature-removed.exe" >/dev/null 2>&1 ||
    fail "osslsigncode could not remove the signature again"
  cmp -s "$3/signature-removed.exe" "$1" ||
    fail "the signed exe without its signature is not the exe that was signed"
  rm -f "$3/signature-removed.exe"
}

# Usage: check_certificate FOLDER
# Fails at once unless LAUNCHER_SIGN_PKCS12 is a PKCS#12 file that LAUNCHER_SIGN_PASSWORD opens,
# before anything is built: the password reaches openssl as it reaches osslsigncode, in a file of
# FOLDER's that only this user reads.
check_certificate() {
  [ -f "$LAUNCHER_SIGN_PKCS12" ] || fail "no certificate $LAUNCHER_SIGN_PKCS12 (LAUNCHER_SIGN_PKCS12)"
  (umask 077 && printf '%s' "${LAUNCHER_SIGN_PASSWORD:-}" >"$1/password")
  opened=0
  openssl pkcs12 -in "$LAUNCHER_SIGN_PKCS12" -noout -passin "file:$1/password" \
    >"$1/certificate.log" 2>&1 || opened=$?
  rm -f "$1/password"
  [ "$opened" = 0 ] || fail "the certificate $LAUNCHER_SIGN_PKCS12 does not open with" \
    "LAUNCHER_SIGN_PASSWORD: a wrong password, or not a PKCS#12 file"
}

# The record that the whole suite passed on an exe (runner/run-tests.sh writes it, after a run
# of every test, as build/tested-exe.sha256): the test tree beside this checkout's, or the one
# that LAUNCHER_TESTED_RECORD names (check-reproducible.sh hands its clone the first tree's).
record=$(realpath -m "${LAUNCHER_TESTED_RECORD:-$root/build/tested-exe.sha256}")
# Usage: tested EXE
# True when the record names EXE's bytes: its one line the SHA-256 of shipped/launcher.exe, the
# same as EXE's. No record, another exe's, or one of another form is no proof.
tested() {
  [ -f "$record" ] || return 1
  recorded=$(awk 'NR == 1 && NF == 2 && $2 == "shipped/launcher.exe" && length($1) == 64 &&
    $1 !~ /[^0-9a-f]/ {
    print $1 } NR > 1 { exit 1 }' "$record") || return 1
  [ -n "$recorded" ] && [ "$recorded" = "$(sha256sum <"$1" | cut -d' ' -f1)" ]
}

if [ -n "$check_tested" ]; then
  if tested "$check_tested"; then
    echo "release.sh: $record names the bytes of $check_tested"
    exit 0
  fi
  echo "release.sh: $record does not name the bytes of $check_tested" >&2
  exit 1
fi

if [ -n "$sign_only" ]; then
  [ -n "${LAUNCHER_SIGN_PKCS12:-}" ] || fail "no certificate: LAUNCHER_SIGN_PKCS12 is not set"
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT INT TERM
  check_certificate "$work"
  sign_exe "$sign_only" "$signed" "$work"
  echo "release.sh: $signed is $sign_only signed"
  exit 0
fi

# The commit checked out, alone, in a fresh clone at the folder given.
clone_commit() {
  git clone -q --no-hardlinks --no-checkout "$root" "$1"
  git -C "$1" checkout -q --detach "$commit"
}

[ -n "$clone_only" ] || sh scripts/install-deps.sh

git rev-parse --is-inside-work-tree >/dev/null 2>&1 || fail "not a git checkout"
[ -z "$(git status --porcelain --untracked-files=no)" ] ||
  fail "the work tree has changes that are not committed, and a release is built from a commit"
commit=$(git rev-parse HEAD)
if [ -n "$clone_only" ]; then
  clone_commit "$clone_only"
  echo "release.sh: $commit in a fresh clone, $clone_only"
  exit 0
fi
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
export SOURCE_DATE_EPOCH

mkdir -p build
scratch=$(mktemp -d "$root/build/release-work.XXXXXX")
trap 'rm -rf "$scratch"' EXIT INT TERM
if [ -n "${LAUNCHER_SIGN_PKCS12:-}" ]; then check_certificate "$scratch"; fi
src=$scratch/src
clone_commit "$src"
echo "release.sh: building $commit in a fresh clone, $src"

# Configured as the tests' build configures it (cmake --preset release-i686, with a stamp of the
# preset and the toolchain files), so that the tests' build takes this build as it is.
(cd "$src" && cmake -DSOURCE_DIR="$src" -P cmake/configure_shipped.cmake >/dev/null &&
  cmake --build --preset release-i686 -j "$(nproc)" --target launcher) || fail "the release build failed"
exe=$src/build-release/launcher.exe
# The PE header's place is at 0x3c; its time stamp is 8 bytes into it.
header=$(od -An -tu4 -j60 -N4 "$exe" | tr -d ' ')
stamp=$(od -An -tu4 -j$((header + 8)) -N4 "$exe" | tr -d ' ')
[ "$stamp" = "$SOURCE_DATE_EPOCH" ] ||
  fail "the exe's time stamp is $stamp, not SOURCE_DATE_EPOCH ($SOURCE_DATE_EPOCH)"
if grep -qF "$src" "$exe"; then fail "the exe holds the path of the tree, $src"; fi
sum=$(sha256sum "$exe")

# The tests drive and read this exe (the test tree's copy of build-release/launcher.exe). Where
# the test tree beside this checkout passed the whole suite on these very bytes, its record says
# so and they are not tested again; otherwise, as when a maker releases alone, the tests run here,
# but the reliability suite, long and timed, which CI runs on its own.
if tested "$exe"; then
  echo "release.sh: the whole suite passed on these very bytes, SHA-256 ${sum%% *}, as $record" \
    "records: they are not tested again"
else
  (cd "$src" && cmake --preset mingw-i686 >/dev/null &&
    cmake --build --preset mingw-i686 -j "$(nproc)" &&
    sh runner/with-display.sh sh runner/run-tests.sh --build build --preset mingw-i686 \
      -j "$(nproc)" -LE reliability) || fail "the tests of the exe failed"
  [ "$(sha256sum "$exe")" = "$sum" ] || fail "the exe changed while it was tested"
  cmp -s "$exe" "$src/build/shipped/launcher.exe" || fail "the tests ran on another exe"
  echo "release.sh: the tests but the reliability suite passed on the exe to be packaged"
fi

. "$src/build-release/release.env"
program=$name.exe
zip=$name-$version-win32.zip

stage=$scratch/stage
mkdir -p "$stage/files" "$stage/out"
files=$stage/files

# Text for Notepad: CRLF line ends, and the guide in UTF-8 with a byte-order mark. A checkout
# that already has CRLF, or a BOM, gives the same files.
crlf() { sed 's/^\xEF\xBB\xBF//; s/\r$//; s/$/\r/'; }
substitute() { sed "s/@VERSION@/$version/g; s/@ZIP@/$zip/g; s/@EXE@/$program/g"; }
iconv -f UTF-8 -t UTF-8 "$src/docs/guide-ja.txt" >/dev/null || fail "docs/guide-ja.txt is not UTF-8"
{ printf '\357\273\277'; substitute <"$src/docs/guide-ja.txt" | crlf; } >"$files/README.txt"
crlf <"$src/LICENSE" >"$files/LICENSE"
substitute <"$src/docs/third-party-notices.txt" | crlf >"$files/THIRD-PARTY-NOTICES.txt"
# The exe to publish: the tested one, or that one signed.
published=$stage/$program
if [ -n "${LAUNCHER_SIGN_PKCS12:-}" ]; then
  sign_exe "$exe" "$published" "$scratch"
  echo "release.sh: the exe is signed; with its signature removed it is the tested exe," \
    "SHA-256 $(sha256sum "$exe" | cut -d' ' -f1)"
else
  cp "$exe" "$published"
fi
cp "$published" "$files/$program"
if grep -q '@[A-Z]*@' "$files/README.txt" "$files/THIRD-PARTY-NOTICES.txt"; then
  fail "a placeholder is left in the guide or the notices"
fi

# The entries: in this order, each with the commit's time (the zip keeps local time, so it is
# taken in UTC), mode 644 and no extra fields (-X: no Unix times, owners or groups).
entries="$program README.txt LICENSE THIRD-PARTY-NOTICES.txt"
# shellcheck disable=SC2086
(cd "$files" && chmod 0644 $entries && touch -d "@$SOURCE_DATE_EPOCH" $entries &&
  TZ=UTC0 zip -q -X -D -9 "$stage/out/$zip" $entries) || fail "zip failed"
cp "$published" "$stage/out/$program"
(cd "$stage/out" && sha256sum "$zip" "$program" >SHA256SUMS)

# Checks of what is about to be published.
(cd "$stage/out" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match"
unzip -tq "$stage/out/$zip" >/dev/null || fail "the zip does not read back"
[ "$(unzip -Z1 "$stage/out/$zip" | tr '\n' ' ')" = "$entries " ] || fail "the zip's entries differ"
unzip -p "$stage/out/$zip" "$program" | cmp -s - "$published" ||
  fail "the zip's exe is not the tested one, or that one signed"

rm -rf "$root/build/release"
mv "$stage/out" "$root/build/release"
echo "release in build/release, from $commit:"
(cd "$root/build/release" && ls -l "$zip" "$program" && cat SHA256SUMS)
