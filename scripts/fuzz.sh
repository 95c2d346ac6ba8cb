#!/usr/bin/env bash
# Builds the libFuzzer targets (the fuzz preset: clang, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs each of them for a bounded time on its
# committed seeds; fails on the first finding. The seeds are only read: what
# a run learns goes to a scratch corpus in the build folder, and an input
# that fails is kept there as build-fuzz/findings/<target>-crash-... .
#
#   PLAYEREDIT_FUZZ_SECONDS   seconds for each target (default 60)
#   PLAYEREDIT_FUZZ_TARGETS   which targets (default all of them)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${PLAYEREDIT_FUZZ_SECONDS:-60}
targets=${PLAYEREDIT_FUZZ_TARGETS:-"fuzz_number_token fuzz_line_input fuzz_player_screen fuzz_change_table fuzz_table_identity fuzz_journal_reader"}

cmake --preset fuzz
cmake --build --preset fuzz -j "$(nproc)"

findings=build-fuzz/findings
mkdir -p "$findings"
failed=()
for target in $targets; do
  seeds=fuzz/corpus/$target
  learned=build-fuzz/corpus/$target
  if [[ ! -d $seeds ]]; then
    echo "fuzz: no seed corpus $seeds" >&2
    exit 2
  fi
  mkdir -p "$learned"
  echo "fuzz: $target for ${seconds}s"
  log=build-fuzz/logs/$target.log
  mkdir -p build-fuzz/logs
  # First every seed once, so a seed that fails is reported as itself. The
  # fuzzer's progress goes to a log; only its end is shown, and all of it
  # when there is a finding.
  if build-fuzz/fuzz/"$target" -runs=0 -artifact_prefix="$findings/$target-" "$seeds" >"$log" 2>&1 &&
    build-fuzz/fuzz/"$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$findings/$target-" "$learned" "$seeds" >>"$log" 2>&1; then
    grep -E "^(Done|stat::(number_of_executed_units|new_units_added|peak_rss_mb))" "$log"
  else
    tail -n 80 "$log"
    failed+=("$target")
  fi
done

if ((${#failed[@]})); then
  echo "fuzz: findings in ${failed[*]} (inputs in $findings/)" >&2
  exit 1
fi
echo "fuzz: no findings"
