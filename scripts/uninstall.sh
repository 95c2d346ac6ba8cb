#!/usr/bin/env bash
# Removes what `cmake --install build-run` put in place: the files its
# manifest (build-run/install_manifest.txt) lists, under the same DESTDIR,
# and the documentation's own folder once it is empty. The manifest lies in
# a build tree that whoever built it may write, and this is run as root: so
# only playeredit's own files are taken (a file named playeredit*, or one in
# a folder named playeredit), and a line naming anything else is refused.
#
#   bash scripts/uninstall.sh [MANIFEST]
set -euo pipefail
cd "$(dirname "$0")/.."

manifest=${1:-build-run/install_manifest.txt}
if [[ ! -f $manifest ]]; then
  echo "uninstall: no $manifest: nothing was installed from that build tree" >&2
  exit 1
fi
root=${DESTDIR:-}
status=0
while IFS= read -r path || [[ -n $path ]]; do
  [[ -n $path ]] || continue
  name=${path##*/}
  folder=${path%/*}
  if [[ $path != /* || $path == *"/../"* || $path == *"/./"* ||
    ($name != playeredit* && ${folder##*/} != playeredit) ]]; then
    echo "uninstall: not one of playeredit's files, left alone: $path" >&2
    status=1
    continue
  fi
  file=$root$path
  if [[ -L $file || -f $file ]]; then
    rm -f -- "$file"
    echo "Removed: $file"
  elif [[ -e $file ]]; then
    echo "uninstall: not a plain file, left alone: $file" >&2
    status=1
  fi
  if [[ ${folder##*/} == playeredit ]]; then
    rmdir -- "$root$folder" 2>/dev/null || true
  fi
done <"$manifest"
exit "$status"
