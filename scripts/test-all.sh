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
# UndefinedBehaviorSanitizer.
for preset in default asan; do
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$test_jobs"
done
