#!/usr/bin/env bash
# Says which cases the last ctest run in each build folder skipped, and why:
# the reasons are the first lines of the cases' own skip messages, from the
# run's log (Testing/Temporary/LastTest.log), each with the cases that gave
# it. The folders are named from the top of the checkout.
#
#   bash scripts/skipped.sh build build-asan
set -euo pipefail
cd "$(dirname "$0")/.."

# Names shown under one reason; the rest are counted. A reason is cut to
# a line of the terminal.
shown=5
width=96

for build in "$@"; do
  log=$build/Testing/Temporary/LastTest.log
  if [[ ! -f $log ]]; then
    echo "$build: no test run to summarise ($log is missing)"
    continue
  fi
  awk -v build="$build" -v shown="$shown" -v width="$width" '
    # A case starts with "N/M Testing: NAME"; gtest writes "FILE:LINE: Skipped",
    # then the message, then "[  SKIPPED ] NAME"; ctest then says why it
    # counts the case as skipped.
    /^[0-9]+\/[0-9]+ Testing: / {
      name = substr($0, index($0, ": ") + 2)
      reason = ""
      in_reason = 0
      next
    }
    /^\[  SKIPPED \] / { in_reason = 0; next }
    # The first line of the message says why; the rest (a report quoted, a
    # trace) stays in the log.
    in_reason {
      if (reason == "" && $0 != "") reason = length($0) > width ? substr($0, 1, width - 3) "..." : $0
      next
    }
    /: Skipped$/ { in_reason = 1; next }
    /^Skip regular expression found in output/ {
      if (reason == "") reason = "(no reason given)"
      if (!(reason in count)) order[++reasons] = reason
      ++count[reason]
      ++total
      if (count[reason] <= shown) names[reason] = names[reason] "    " name "\n"
    }
    END {
      if (total == 0) {
        print build ": no case skipped"
        exit
      }
      print build ": " total " case" (total == 1 ? "" : "s") " skipped"
      for (i = 1; i <= reasons; ++i) {
        r = order[i]
        print "  " r " (" count[r] "):"
        printf "%s", names[r]
        if (count[r] > shown) print "    ... and " count[r] - shown " more"
      }
    }
  ' "$log"
done
