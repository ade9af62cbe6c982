# What the scripts' self-tests share; sourced (. tests/support/checks.sh), after set -eu.

# The checkout that holds the scripts under test.
source_dir=$(cd "$(dirname "$0")/../.." && pwd)

# Usage: check WHAT CONDITION
# Evaluates the shell CONDITION and prints "ok: WHAT" or "FAIL: WHAT"; a failure counts towards
# the test's exit status, which ends_well gives.
failures=0
check() {
  if eval "$2"; then printf 'ok: %s\n' "$1"; else
    printf 'FAIL: %s\n' "$1"
    failures=$((failures + 1))
  fi
}

# Usage: ends_well   (the test's last command)
ends_well() {
  [ "$failures" -eq 0 ]
}
