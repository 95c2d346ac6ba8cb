#!/usr/bin/env bash
# Installs the Debian packages that a task needs and that are missing,
# through apt-get (with sudo when not root); installs nothing when all are
# there, so it needs no network then.
#
#   bash scripts/install-packages.sh build     the editor alone
#   bash scripts/install-packages.sh package   ... and its Debian package
#   bash scripts/install-packages.sh test      every test, benchmark and fuzz target
set -euo pipefail

build=(cmake make g++)
# dpkg-shlibdeps (dpkg-dev) works out the package's Depends from the binary,
# and CPack finds the binaries to give it with file.
package=("${build[@]}" dpkg-dev file)
# clang and its run-time libraries build the fuzz targets (libFuzzer comes
# with libclang-rt, which clang only recommends; both named without a
# version, so the list holds on later Debian releases too); the package test
# reads the man page with man-db's tools and checks the package with
# lintian, and drives the shell completion in bash with bash-completion's
# helpers; the budget test counts a pass's system calls with strace.
test=("${package[@]}" pkg-config googletest libgtest-dev libvterm-dev clang libclang-rt-dev
  man-db lintian bash-completion strace)
# The locale sources (locales) let the tests make an ISO-8859-1 locale to run
# the editor in.
test+=(locales)
# jq reads the JSON Lines back, as the scripts they are for read them.
test+=(jq)
# A FUSE mount over a folder (fuse3, bindfs) lets the tests write behind the
# mount, as another node would, and check the player file reads past the
# stale cache.
test+=(fuse3 bindfs)
# A GlusterFS volume on loopback (glusterd, one brick, two client mounts)
# stands for several machines sharing the player file: locks that reach the
# server, and a cache on each machine that can hold another's old bytes.
test+=(glusterfs-server glusterfs-client)
# The README's logrotate stanza is run on a journal, as cron runs it.
test+=(logrotate)

case ${1:-} in
  build) packages=("${build[@]}") ;;
  package) packages=("${package[@]}") ;;
  test) packages=("${test[@]}") ;;
  *)
    echo "usage: bash scripts/install-packages.sh build|package|test" >&2
    exit 2
    ;;
esac

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
if ((${#missing[@]} == 0)); then exit 0; fi

sudo=()
if [[ $(id -u) -ne 0 ]]; then
  if ! command -v sudo >/dev/null; then
    echo "Missing Debian packages: ${missing[*]}; install them as root (there is no sudo here)" >&2
    exit 1
  fi
  sudo=(sudo)
fi
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
