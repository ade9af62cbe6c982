# What a GoogleTest program's output must hold for the tests' wrapper (runner/wine-run.in) to pass
# it; sourced (. runner/gtest-output.sh).

# Usage: gtest_listing_complete OUTPUT FILTER-ARGUMENTS...
# A listing ends with the line that the test programs' main prints after it (docs/testing.md), and
# it lists a test at least: a selection that matches none is a fault of the selection.
gtest_listing_complete() {
  listed_output=$1
  shift
  if ! awk '{ sub(/\r$/, "") } /^  [^ ]/ { listed++ } { last = $0 }
    END { exit !(match(last, /^\[==========\] [0-9]+ tests? listed\.$/) &&
                 substr(last, 14) + 0 == listed) }' "$listed_output"; then
    echo "wine-run: the test listing is empty or cut short: it does not end with the" \
      "count of the tests listed, '[==========] N tests listed.', N being the number of" \
      "lines of tests" >&2
    return 1
  elif grep -q '^\[==========\] 0 tests listed\.' "$listed_output"; then
    echo "wine-run: the listing holds no test: its filter matches none ($*)" >&2
    return 1
  fi
}

# Usage: gtest_run_complete OUTPUT
# A run ends with its summary, of one test at least, all passed.
gtest_run_complete() {
  if ! awk '{ sub(/\r$/, "") } /^\[==========\] [0-9]+ tests? from [0-9]+ test suites? ran\./ {
        ran = substr($0, 14) + 0; passed = 0 }
      /^\[  PASSED  \] [0-9]+ tests?\.$/ { passed = 1 }
      END { exit !(ran > 0 && passed) }' "$1"; then
    echo "wine-run: the tests did not run to their end (GoogleTest's summary is missing, or" \
      "no test ran), as when Wine's server goes away" >&2
    return 1
  fi
}
