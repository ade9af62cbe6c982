#!/bin/sh
# Tests of the release script's first step (scripts/release.sh --clone-only), in a scratch
# repository that holds the script: it refuses a work tree with changes that are not committed,
# staged or not, and otherwise clones the commit alone, without the files that git does not track.
# Then its proof that an exe is the tested one (--check-tested), against stand-in records, and the
# whole release, with stand-ins for the build and the test run, which it skips only on that proof.
# Usage: release_test.sh WORK-DIR
set -eu
. "$(dirname "$0")/../support/checks.sh"
rm -rf "$1"
mkdir -p "$1"
work=$(cd "$1" && pwd)
# The record that the release is handed, if any, is not this test's.
unset GIT_DIR GIT_WORK_TREE GIT_INDEX_FILE LAUNCHER_TESTED_RECORD
GIT_AUTHOR_NAME=test GIT_AUTHOR_EMAIL=test@example.com
GIT_COMMITTER_NAME=test GIT_COMMITTER_EMAIL=test@example.com
export GIT_AUTHOR_NAME GIT_AUTHOR_EMAIL GIT_COMMITTER_NAME GIT_COMMITTER_EMAIL

repo=$work/repo
mkdir -p "$repo/scripts"
cp "$source_dir/scripts/release.sh" "$repo/scripts/"
echo committed >"$repo/tracked.txt"
git -C "$repo" init -q
git -C "$repo" add .
git -C "$repo" commit -q -m commit
commit=$(git -C "$repo" rev-parse HEAD)


run=1
# what the script does | the change made to the work tree first
while IFS='|' read -r expected change; do
  git -C "$repo" reset -q --hard
  git -C "$repo" clean -q -fd
  (cd "$repo" && eval "$change")
  clone=$work/clone.$run
  status=0
  sh "$repo/scripts/release.sh" --clone-only "$clone" >"$work/out.$run" 2>&1 || status=$?
  case $expected in
  refuses)
    check "refused, and cloned nothing, after: $change" \
      '[ "$status" = 1 ] && [ ! -e "$clone" ] &&
       grep -q "changes that are not committed" "$work/out.$run"'
    ;;
  clones)
    check "the commit alone cloned, after: $change" \
      '[ "$status" = 0 ] && [ "$(git -C "$clone" rev-parse HEAD)" = "$commit" ] &&
       [ "$(cat "$clone/tracked.txt")" = committed ] && [ ! -e "$clone/untracked.txt" ] &&
       [ -z "$(git -C "$clone" status --porcelain)" ]'
    ;;
  esac
  run=$((run + 1))
done <<'CASES'
refuses|echo changed >tracked.txt
refuses|echo changed >tracked.txt && git add tracked.txt
refuses|echo new >added.txt && git add added.txt
refuses|git rm -q tracked.txt
clones|:
clones|echo untracked >untracked.txt
CASES

# The record that a passing run of the whole suite leaves (runner/run-tests.sh), in the test tree
# beside the checkout or where LAUNCHER_TESTED_RECORD says: only one that names the exe's bytes
# spares the release its test run.
exe=$work/launcher.exe other=$work/other.exe
printf 'MZ the exe\n' >"$exe"
printf 'MZ another exe\n' >"$other"
sum=$(sha256sum <"$exe" | cut -d' ' -f1) other_sum=$(sha256sum <"$other" | cut -d' ' -f1)
mkdir -p "$repo/build"
# what the record holds (none: no record) | where it is (beside: build/ of the checkout, or
# the variable's, or nowhere that the script looks) | whether it proves the exe tested
while IFS='|' read -r held where proves; do
  rm -f "$repo/build/tested-exe.sha256" "$work/record"
  record=$repo/build/tested-exe.sha256
  [ "$where" = beside ] || record=$work/record
  if [ "$held" != none ]; then
    eval "text=\"$held\""
    printf '%b\n' "$text" >"$record"
  fi
  status=0
  if [ "$where" = variable ]; then
    env LAUNCHER_TESTED_RECORD="$work/record" sh "$repo/scripts/release.sh" --check-tested "$exe" \
      >"$work/out" 2>&1 || status=$?
  else
    sh "$repo/scripts/release.sh" --check-tested "$exe" >"$work/out" 2>&1 || status=$?
  fi
  if [ "$proves" = yes ]; then
    check "a record ($where) of '$held' proves the exe tested" '[ "$status" = 0 ]'
  else
    check "a record ($where) of '$held' proves nothing" '[ "$status" = 1 ]'
  fi
done <<'CASES'
$sum  shipped/launcher.exe|beside|yes
$sum  shipped/launcher.exe|variable|yes
none|beside|no
$other_sum  shipped/launcher.exe|beside|no
$sum  shipped/launcher.exe|nowhere|no
$sum  launcher.exe|beside|no
$sum  shipped/launcher.exe\n$sum  shipped/launcher.exe|beside|no
${sum%?}  shipped/launcher.exe|beside|no
|beside|no
CASES

# The whole release, in a scratch repository whose build and test run are stand-ins: it runs the
# tests on the exe that it built unless the record names that exe's bytes.
full=$work/full
mkdir -p "$full/scripts" "$full/runner" "$full/docs" "$work/bin"
cp "$source_dir/scripts/release.sh" "$full/scripts/"
printf '#!/bin/sh\n' >"$full/scripts/install-deps.sh"
# The test run's stand-in notes that it ran.
printf '#!/bin/sh\necho ran >>"$WORK/tests.ran"\n' >"$full/runner/with-display.sh"
echo "ガイド @VERSION@ @ZIP@ @EXE@" >"$full/docs/guide-ja.txt"
echo "notices" >"$full/docs/third-party-notices.txt"
echo "licence" >"$full/LICENSE"
git -C "$full" init -q
git -C "$full" add .
git -C "$full" commit -q -m commit
# The build's stand-in: an exe with nothing but the header's time stamp, which the release checks
# against the commit's time, so the same bytes at every build of the commit; the test tree's copy
# of it.
cat >"$work/bin/stamped-exe" <<'SH'
#!/bin/sh
perl -e 'print "MZ", "\0" x 58, pack("V", 64), "PE\0\0", pack("vvV", 0x14c, 0, $ARGV[0])' "$1"
SH
cat >"$work/bin/cmake" <<'SH'
#!/bin/sh
echo "$*" >>"$WORK/cmake.calls"
case "$*" in
*"--build --preset release-i686"*)
  mkdir -p build-release
  stamped-exe "$SOURCE_DATE_EPOCH" >build-release/launcher.exe
  printf 'name=Scratch\nversion=1\n' >build-release/release.env ;;
*"--build --preset mingw-i686"*) mkdir -p build/shipped && cp build-release/launcher.exe build/shipped/ ;;
esac
SH
chmod +x "$work/bin/cmake" "$work/bin/stamped-exe"
built_sum=$(sh "$work/bin/stamped-exe" "$(git -C "$full" log -1 --format=%ct)" | sha256sum | cut -d' ' -f1)
# what the record holds (none: no record) | whether the tests run
while IFS='|' read -r held tests; do
  rm -rf "$full/build" "$work/tests.ran"
  mkdir -p "$full/build"
  if [ "$held" != none ]; then
    eval "text=\"$held\""
    printf '%s\n' "$text" >"$full/build/tested-exe.sha256"
  fi
  status=0
  PATH=$work/bin:$PATH WORK=$work sh "$full/scripts/release.sh" >"$work/out" 2>&1 || status=$?
  if [ "$tests" = run ]; then
    check "a release with a record of '$held' tests the exe, then packages it" \
      '[ "$status" = 0 ] && [ "$(cat "$work/tests.ran" 2>/dev/null)" = ran ] &&
       [ -f "$full/build/release/Scratch.exe" ]'
  else
    check "a release with a record of '$held' packages the exe, not tested again" \
      '[ "$status" = 0 ] && [ ! -e "$work/tests.ran" ] && [ -f "$full/build/release/Scratch.exe" ] &&
       grep -q "they are not tested again" "$work/out"'
  fi
done <<'CASES'
$built_sum  shipped/launcher.exe|skipped
$other_sum  shipped/launcher.exe|run
none|run
CASES
# SHA256SUMS lists every file that the release writes beside it, each with its sum.
check "SHA256SUMS lists the zip and the exe that the release writes, each with its sum" \
  '[ "$(cd "$full/build/release" && ls | grep -vx SHA256SUMS)" = \
     "$(cut -d" " -f3 "$full/build/release/SHA256SUMS" | sort)" ] &&
   [ "$(wc -l <"$full/build/release/SHA256SUMS")" = 2 ] &&
   (cd "$full/build/release" && sha256sum --quiet -c SHA256SUMS)'

# A certificate that does not open fails the release at once, before anything is built.
printf 'not a PKCS#12 file\n' >"$work/broken.p12"
rm -f "$work/cmake.calls"
status=0
(cd "$work" && PATH=$work/bin:$PATH WORK=$work LAUNCHER_SIGN_PKCS12=broken.p12 \
  LAUNCHER_SIGN_PASSWORD=password sh "$full/scripts/release.sh" >"$work/out" 2>&1) || status=$?
check "a certificate that does not open fails the release before its build, saying why" \
  '[ "$status" = 1 ] && [ ! -e "$work/cmake.calls" ] &&
   grep -q "the certificate $work/broken.p12 does not open" "$work/out"'
ends_well
