#!/bin/sh
# Tests of scripts/check-install.sh against a stand-in build tree, with stand-ins for dpkg,
# dpkg-query and apt-cache: a tree that names a file of a package that the install step does not
# install fails, naming that file; the same tree without it passes; a folder that is no build
# tree is a bad call.
# Usage: check_install_test.sh WORK-DIR
set -eu
. "$(dirname "$0")/../support/checks.sh"
rm -rf "$1"
mkdir -p "$1"
work=$(cd "$1" && pwd)
# The files that the tree names lie outside the checkout, which the script leaves out as the
# project's own.
files=$(mktemp -d /tmp/check-install-test.XXXXXX)
trap 'rm -rf "$files"' EXIT
mkdir "$work/bin"
: >"$files/covered-tool"
: >"$files/stray-tool"
# A package that the install step installs.
covered=$(sh "$source_dir/scripts/install-deps.sh" --list | head -n 1)
STRAY=$files/stray-tool COVERED=$covered
export STRAY COVERED

# apt-cache depends: each package asked about, with no dependencies.
cat >"$work/bin/apt-cache" <<'SH'
#!/bin/sh
for argument in "$@"; do case $argument in -*|depends) ;; *) echo "$argument" ;; esac; done
SH
# dpkg -S: the stray file belongs to stray-package, every other file to a covered package.
cat >"$work/bin/dpkg" <<'SH'
#!/bin/sh
[ "$1" = -S ] || exit 2
if [ "$2" = "$STRAY" ]; then echo "stray-package: $2"; else echo "$COVERED:i386: $2"; fi
SH
# dpkg-query -W: the installed packages and whether each is essential; stray-package is installed
# here, not essential, and no package of the install step depends on it.
cat >"$work/bin/dpkg-query" <<'SH'
#!/bin/sh
printf 'stray-package no\nbase-files yes\n'
SH
chmod +x "$work/bin/apt-cache" "$work/bin/dpkg" "$work/bin/dpkg-query"

# A build tree whose cache names its tools, the stray one among them when $1 is set.
tree() {
  rm -rf "$work/tree"
  mkdir -p "$work/tree/CMakeFiles/3.25.1"
  {
    echo "CMAKE_C_COMPILER:FILEPATH=$files/covered-tool"
    if [ -n "$1" ]; then echo "CMAKE_RC_COMPILER:FILEPATH=$STRAY"; fi
  } >"$work/tree/CMakeCache.txt"
  echo "set(CMAKE_C_COMPILER \"$files/covered-tool\")" \
    >"$work/tree/CMakeFiles/3.25.1/CMakeCCompiler.cmake"
}

# Runs the script on the tree, or the folders given, with the stand-ins first on the path.
run() {
  [ $# -gt 0 ] || set -- "$work/tree"
  status=0
  PATH=$work/bin:$PATH sh "$source_dir/scripts/check-install.sh" "$@" >"$work/out" 2>&1 ||
    status=$?
  cat "$work/out"
}

tree ""
run
check "a tree of covered files passes" \
  '[ "$status" = 0 ] && grep -q "the install step covers" "$work/out"'
tree stray
run
check "a file of a package that the install step does not install fails the check, named" \
  '[ "$status" = 1 ] &&
   grep -qF "$STRAY ($STRAY) belongs to stray-package, which the install step does not install" \
     "$work/out" && [ "$(grep -c "^check-install: " "$work/out")" = 1 ]'
tree ""
run "$work/tree" "$work/no-tree"
check "a folder without a CMake cache beside a build tree is a bad call, with the usage" \
  '[ "$status" = 2 ] && grep -q "no $work/no-tree/CMakeCache.txt" "$work/out" &&
   grep -q "^usage: check-install.sh BUILD-FOLDER" "$work/out"'
ends_well
