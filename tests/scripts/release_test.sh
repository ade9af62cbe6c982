#!/bin/sh
# Tests of the release script's first step (scripts/release.sh --clone-only), in a scratch
# repository that holds the script: it refuses a work tree with changes that are not committed,
# staged or not, and otherwise clones the commit alone, without the files that git does not track.
# Usage: release_test.sh WORK-DIR
set -eu
. "$(dirname "$0")/../support/checks.sh"
rm -rf "$1"
mkdir -p "$1"
work=$(cd "$1" && pwd)
unset GIT_DIR GIT_WORK_TREE GIT_INDEX_FILE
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
ends_well
