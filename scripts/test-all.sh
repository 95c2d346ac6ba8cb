#!/usr/bin/env bash
# Installs what the build and the tests need (only what is missing), then
# builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

# clang and its run-time libraries build the fuzz targets (libFuzzer comes
# with libclang-rt, which clang only recommends).
packages=(cmake make g++ pkg-config googletest libgtest-dev libvterm-dev clang libclang-rt-14-dev strace)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
if ((${#missing[@]})); then
  sudo=()
  if [[ $(id -u) -ne 0 ]]; then sudo=(sudo); fi
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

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
