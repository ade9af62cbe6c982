#!/bin/sh
# Collects the timed figures that the tests print ("timed: NAME VALUE ms (bound BOUND ms)", or
# "(no bound)"; tests/support/timed.h) from the test logs of one or more runs, and prints a table: each
# figure, how many values the runs gave, their median and largest, and the bound (a range when
# it differs between values, as for bounds that a test takes from a figure of its own run).
# Each argument is a build tree (its test-output/ is read) or a folder of test logs, such as a
# copy of one; the logs of earlier runs (*.previous.log) are left out. An argument written
# LABEL=FOLDER puts that run under the condition LABEL: the table then has the runs, median and
# largest of each condition side by side (Markdown with --markdown).
# Usage: timed-figures.sh [--tsv|--markdown] [LABEL=]BUILD-OR-LOG-FOLDER...
set -eu
form=text
case ${1:-} in
  --tsv) form=tsv; shift ;;
  --markdown) form=markdown; shift ;;
esac
if [ $# -eq 0 ]; then
  echo "usage: timed-figures.sh [--tsv|--markdown] [LABEL=]BUILD-OR-LOG-FOLDER..." >&2
  exit 2
fi
for argument in "$@"; do
  if [ ! -d "${argument#*=}" ]; then
    echo "timed-figures.sh: no folder ${argument#*=}" >&2
    exit 2
  fi
done
for argument in "$@"; do
  label=all folder=$argument
  case $argument in
    *=*) label=${argument%%=*} folder=${argument#*=} ;;
  esac
  if [ -d "$folder/test-output" ]; then folder=$folder/test-output; fi
  find "$folder" -name '*.log' ! -name '*.previous.log' -exec cat {} + | tr -d '\r' |
    sed -n "s/^timed: /$label /p"
done | awk -v form="$form" '
  $0 ~ /^[^ ]+ [^ ]+ [0-9.]+ ms \((bound [0-9.]+ ms|no bound)\)$/ {
    label = $1; name = $2
    if (!(label in seen)) { seen[label] = 1; labels[++nlabels] = label }
    if (!(name in known)) { known[name] = 1; names[++total] = name }
    n = ++count[label, name]; value[label, name, n] = $3 + 0
    bound = ($5 == "(bound") ? $6 + 0 : -1
    if (!(name in low) || bound < low[name]) low[name] = bound
    if (!(name in high) || bound > high[name]) high[name] = bound
  }
  function cell(text, width) {
    if (form == "tsv") return text "\t"
    if (form == "markdown") return text " | "
    return sprintf("%" width "s ", text)
  }
  END {
    # Insertion sorts keep to POSIX awk.
    for (i = 2; i <= total; i++) {
      key = names[i]
      for (j = i - 1; j > 0 && names[j] > key; j--) names[j + 1] = names[j]
      names[j + 1] = key
    }
    line = (form == "markdown") ? "| " : ""
    line = line ((form == "text") ? sprintf("%-44s ", "figure") : cell("figure"))
    for (l = 1; l <= nlabels; l++) {
      prefix = (nlabels > 1 || labels[l] != "all") ? labels[l] " " : ""
      line = line cell(prefix "runs", 5) cell(prefix "median ms", 10) cell(prefix "max ms", 10)
    }
    line = line cell("bound ms", 12)
    sub(/[ \t|]+$/, "", line)
    print line (form == "markdown" ? " |" : "")
    if (form == "markdown") {
      line = "| --- |"
      for (l = 1; l <= nlabels; l++) line = line " ---: | ---: | ---: |"
      print line " ---: |"
    }
    for (i = 1; i <= total; i++) {
      name = names[i]
      line = (form == "markdown") ? "| " : ""
      line = line ((form == "text") ? sprintf("%-44s ", name) : cell(name))
      for (l = 1; l <= nlabels; l++) {
        n = count[labels[l], name] + 0
        if (n == 0) { line = line cell("-", 5) cell("-", 10) cell("-", 10); continue }
        for (k = 1; k <= n; k++) sorted[k] = value[labels[l], name, k]
        for (k = 2; k <= n; k++) {
          v = sorted[k]
          for (j = k - 1; j > 0 && sorted[j] > v; j--) sorted[j + 1] = sorted[j]
          sorted[j + 1] = v
        }
        line = line cell(n, 5) cell(sprintf("%.1f", sorted[int((n + 1) / 2)]), 10)
        line = line cell(sprintf("%.1f", sorted[n]), 10)
      }
      if (low[name] < 0 && high[name] < 0) b = "none"
      else if (low[name] < 0) b = "none-" high[name]
      else if (low[name] == high[name]) b = sprintf("%d", low[name])
      else b = sprintf("%d-%d", low[name], high[name])
      line = line cell(b, 12)
      sub(/[ \t|]+$/, "", line)
      print line (form == "markdown" ? " |" : "")
    }
  }'
