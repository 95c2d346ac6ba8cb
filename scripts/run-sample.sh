#!/usr/bin/env bash
# Builds the editor alone and opens it on a fresh copy of the bundled sample
# file, in a scratch folder of the build tree (build-run/sample/), never on
# any other PLAYER.DAT, and without a journal of an earlier run. First
# installs the Debian packages the build needs and are missing, so it starts
# from a machine with bash alone. Builds all an installation holds, so that
# `cmake --install build-run` can follow.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-packages.sh build
cmake --preset run
cmake --build --preset run -j "$(nproc)"

sample=build-run/sample
mkdir -p "$sample"
rm -f "$sample/PLAYER.DAT.journal"
build-run/tools/make_sample_players "$sample/PLAYER.DAT"
cd "$sample"
# The editor in this shell's place: its terminal, its exit status.
exec ../src/playeredit
