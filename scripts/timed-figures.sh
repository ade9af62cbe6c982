#!/bin/sh
# Collects the timed figures that the tests print ("timed: NAME VALUE ms (bound BOUND ms)", or
# "(no bound)"; tests/timed.h) from the test logs of one or more runs, and prints a table: each
# figure, how many values the runs gave, their median and largest, and the bound (a range when
# it differs between values, as for bounds that a test takes from a figure of its own run).
# Each argument is a build tree (its test-output/ is read) or a folder of test logs, such as a
# copy of one; the logs of earlier runs (*.previous.log) are left out.
# Usage: timed-figures.sh [--tsv] BUILD-OR-LOG-FOLDER...
set -eu
tsv=false
if [ "${1:-}" = --tsv ]; then tsv=true; shift; fi
if [ $# -eq 0 ]; then
  echo "usage: timed-figures.sh [--tsv] BUILD-OR-LOG-FOLDER..." >&2
  exit 2
fi
for folder in "$@"; do
  if [ -d "$folder/test-output" ]; then folder=$folder/test-output; fi
  if [ ! -d "$folder" ]; then
    echo "timed-figures.sh: no folder $folder" >&2
    exit 2
  fi
  find "$folder" -name '*.log' ! -name '*.previous.log' -exec cat {} +
done | tr -d '\r' | awk -v tsv="$tsv" '
  /^timed: [^ ]+ [0-9.]+ ms \((bound [0-9.]+ ms|no bound)\)$/ {
    name = $2; n = ++count[name]; value[name, n] = $3 + 0
    bound = ($5 == "(bound") ? $6 + 0 : -1
    if (!(name in low) || bound < low[name]) low[name] = bound
    if (!(name in high) || bound > high[name]) high[name] = bound
  }
  END {
    if (tsv == "true") print "figure\truns\tmedian\tmax\tbound"
    else printf "%-48s %5s %10s %10s %15s\n", "figure", "runs", "median ms", "max ms", "bound ms"
    for (name in count) names[++total] = name
    # Insertion sort of the names, and of each figure'"'"'s values, keeps to POSIX awk.
    for (i = 2; i <= total; i++) {
      key = names[i]
      for (j = i - 1; j > 0 && names[j] > key; j--) names[j + 1] = names[j]
      names[j + 1] = key
    }
    for (i = 1; i <= total; i++) {
      name = names[i]; n = count[name]
      for (k = 1; k <= n; k++) sorted[k] = value[name, k]
      for (k = 2; k <= n; k++) {
        v = sorted[k]
        for (j = k - 1; j > 0 && sorted[j] > v; j--) sorted[j + 1] = sorted[j]
        sorted[j + 1] = v
      }
      median = sorted[int((n + 1) / 2)]
      if (low[name] < 0 && high[name] < 0) b = "none"
      else if (low[name] < 0) b = "none-" high[name]
      else if (low[name] == high[name]) b = sprintf("%d", low[name])
      else b = sprintf("%d-%d", low[name], high[name])
      if (tsv == "true") printf "%s\t%d\t%.1f\t%.1f\t%s\n", name, n, median, sorted[n], b
      else printf "%-48s %5d %10.1f %10.1f %15s\n", name, n, median, sorted[n], b
    }
  }'
