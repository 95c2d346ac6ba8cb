#!/usr/bin/env bash
# Installs what the build and the tests need (only what is missing), then
# builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-packages.sh test

jobs=$(nproc)
# The end-to-end tests mostly sit out the editor's three-second start pause,
# so they run side by side even on a small machine.
test_jobs=$((jobs > 4 ? jobs : 4))

# Every fuzz target for a bounded time; any finding fails.
bash scripts/fuzz.sh

# Every test, then every test again under AddressSanitizer and
# UndefinedBehaviorSanitizer; a failure stops there. Either way the run ends
# with the cases each suite skipped and why.
ran=()
status=0
for preset in default asan; do
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
  build=build
  [[ $preset == default ]] || build=build-$preset
  ran+=("$build")
  if ! ctest --preset "$preset" -j "$test_jobs"; then
    status=1
    break
  fi
done
echo
bash scripts/skipped.sh "${ran[@]}"
exit "$status"
