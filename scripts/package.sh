#!/usr/bin/env bash
# Builds the editor's Debian package, build-package/playeredit_VERSION_ARCH.deb
# (the package presets), first installing the Debian packages that needs and
# are missing. Arguments go to the configure step, for example
#   bash scripts/package.sh -DPLAYEREDIT_PACKAGE_MAINTAINER="Name <address>"
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-packages.sh package
cmake --preset package "$@"
cmake --build --preset package -j "$(nproc)"
cpack --preset package
