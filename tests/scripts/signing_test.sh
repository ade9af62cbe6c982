#!/bin/sh
# Tests of the release's signing (scripts/release.sh --sign-only), with a throwaway self-signed
# code-signing certificate: osslsigncode accepts the signature with that certificate as the
# trusted root and refuses it with another root or once a byte of the exe has changed; the
# signature removed gives back the exe that was signed; the signed exe differs from it only by
# the security directory, and starts under Wine and shows its window as the UI tests see it.
# Usage: signing_test.sh WORK-DIR EXE WINE-RUN UI-TESTS
set -eu
. "$(dirname "$0")/../support/checks.sh"
rm -rf "$1"
mkdir -p "$1"
work=$(cd "$1" && pwd) exe=$2 wine_run=$3 ui_tests=$4

# The certificate and its key, in a PKCS#12 file with a password, as a maker holds them, and a
# second certificate that signed nothing.
certificate() {
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=$1" \
    -addext keyUsage=critical,digitalSignature -addext extendedKeyUsage=codeSigning \
    -keyout "$work/$1.key" -out "$work/$1.pem" 2>/dev/null
}
certificate signer
certificate stranger
LAUNCHER_SIGN_PASSWORD="test password $$"
LAUNCHER_SIGN_PKCS12=$work/signer.p12
export LAUNCHER_SIGN_PASSWORD LAUNCHER_SIGN_PKCS12
openssl pkcs12 -export -inkey "$work/signer.key" -in "$work/signer.pem" \
  -passout env:LAUNCHER_SIGN_PASSWORD -out "$LAUNCHER_SIGN_PKCS12"

signed=$work/launcher.exe
check "release.sh signs the exe" \
  'sh "$source_dir/scripts/release.sh" --sign-only "$exe" "$signed" >"$work/sign.out" 2>&1'
# The certificate named from the folder where the maker runs the command, and one that does not
# open, which fails at once with the reason.
mkdir -p "$work/maker"
cp "$LAUNCHER_SIGN_PKCS12" "$work/maker/maker.p12"
check "a certificate named relative to the maker's folder signs the exe" \
  '(cd "$work/maker" && LAUNCHER_SIGN_PKCS12=maker.p12 \
     sh "$source_dir/scripts/release.sh" --sign-only "$exe" relative.exe >"$work/sign.relative" 2>&1) &&
   osslsigncode verify -CAfile "$work/signer.pem" -in "$work/maker/relative.exe" >/dev/null 2>&1'
printf 'not a PKCS#12 file\n' >"$work/broken.p12"
# the password | the file
while IFS='|' read -r password file; do
  status=0
  LAUNCHER_SIGN_PASSWORD=$password LAUNCHER_SIGN_PKCS12=$work/$file \
    sh "$source_dir/scripts/release.sh" --sign-only "$exe" "$work/refused.exe" \
    >"$work/sign.refused" 2>&1 || status=$?
  check "a certificate $file with the password '$password' fails, saying why, and signs nothing" \
    '[ "$status" = 1 ] && [ ! -e "$work/refused.exe" ] &&
     grep -q "does not open with LAUNCHER_SIGN_PASSWORD" "$work/sign.refused"'
done <<CASES
wrong password|signer.p12
$LAUNCHER_SIGN_PASSWORD|broken.p12
CASES
verify() { osslsigncode verify -CAfile "$work/$1.pem" -in "$2" >"$work/verify.$1.out" 2>&1; }
check "the signature is accepted with the signer's certificate as the trusted root" \
  'verify signer "$signed"'
check "and refused with another root" '! verify stranger "$signed"'
check "the signature removed gives back the exe that was signed, byte for byte" \
  'osslsigncode remove-signature -in "$signed" -out "$work/removed.exe" >/dev/null 2>&1 &&
   cmp "$work/removed.exe" "$exe"'

# The headers, the sections, the imports and the load configuration, as llvm-readobj reads them,
# but for the security directory; the signature sits past the last section's data, at the end.
image() {
  llvm-readobj --file-headers --sections --coff-imports --coff-load-config "$1" |
    grep -v -e '^File:' -e 'CertificateTable'
}
table() { llvm-readobj --file-headers "$2" | sed -n "s/^ *CertificateTable$1: //p"; }
check "the signed exe's image is the exe's but for its security directory" \
  'image "$exe" >"$work/image.exe" && image "$signed" >"$work/image.signed" &&
   diff "$work/image.exe" "$work/image.signed" &&
   [ "$(table Size "$exe")" = 0x0 ] && [ "$(table Size "$signed")" != 0x0 ] &&
   [ $(($(table RVA "$signed"))) -ge "$(wc -c <"$exe")" ]'

# A byte of the code changed, 64 bytes into the first section's data.
changed=$work/changed.exe
code=$(llvm-readobj --sections "$signed" | sed -n 's/^ *PointerToRawData: //p' | head -n 1)
cp "$signed" "$changed"
byte=$(od -An -tu1 -j$((code + 64)) -N1 "$signed" | tr -d ' ')
printf "$(printf '\\%03o' $(((byte + 1) % 256)))" |
  dd of="$changed" bs=1 seek=$((code + 64)) conv=notrunc 2>/dev/null
check "a signed exe with a byte of its code changed is refused" \
  '! cmp -s "$changed" "$signed" && ! verify signer "$changed"'

# Wine finds a program by a Windows path: the root folder is drive Z:.
LAUNCHER_PROGRAM=Z:$(printf '%s' "$signed" | tr / '\\')
export LAUNCHER_PROGRAM
check "the signed exe starts under Wine and shows its window" \
  '"$wine_run" --gtest "$ui_tests" \
     --gtest_filter=BothLauncherUiTest.WindowSitsInTheTopRightCornerWithItsDesignedFrameAndButtons \
     >"$work/ui.out" 2>&1'
ends_well
