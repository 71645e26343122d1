#!/usr/bin/env bash
# Prints, for each test that did not pass in the last ctest run of a build folder, the lines of
# its output that say why (GoogleTest's failure lines with a few after each, a sanitizer's
# summary, a time-out), kept short: a CI log often shows only its last lines, and ctest prints a
# failed test's output far above them.
#   tools/failed_tests_summary.sh BUILD_DIR [LINES_PER_TEST]
set -euo pipefail
log="${1:?build folder}/Testing/Temporary/LastTest.log"
per_test="${2:-24}"
[[ -f "$log" ]] || exit 0
awk -v per_test="$per_test" '
  function flush(   i, n) {
    if (name != "" && !passed) {
      print "=== did not pass: " name
      n = 0
      for (i = 1; i <= count && n < per_test; ++i) { print "  " lines[i]; ++n }
      if (count == 0) print "  (no failure line in its output; see the full output above)"
    }
    name = ""; count = 0; passed = 0; after = 0
  }
  /^[0-9]+\/[0-9]+ Testing: / { flush(); name = $0; sub(/^[0-9]+\/[0-9]+ Testing: /, "", name); next }
  /^Test Passed\.$/ { passed = 1; next }
  /^<end of output>$/ { after = 0; next }
  name != "" {
    keep = 0
    if ($0 ~ /: Failure$|^\[  FAILED  \]|SUMMARY: (Address|Undefined|Thread|Leak)Sanitizer|runtime error:|Timeout|timed out|Exception:|terminate called|Segmentation fault|what\(\):/) { keep = 1; after = 5 }
    else if (after > 0) { keep = 1; --after }
    if (keep && count < 400) lines[++count] = substr($0, 1, 300)
  }
  END { flush() }
' "$log"
