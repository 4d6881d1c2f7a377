#!/usr/bin/env bash
# Runs a fuzz target a few hundred times with a /dev/shm and a /tmp of its
# own, both empty, and fails when it leaves anything in either.
#   leaves_nothing.sh <fuzz target> <seed folder> <corpus folder>
set -euo pipefail
if [[ $(id -u) -ne 0 ]]; then
  echo "needs root for a mount namespace of its own"
  exit 77
fi
mkdir -p "$3"
exec unshare --mount --propagation private bash -c '
  mount -t tmpfs quill-shm /dev/shm
  mount -t tmpfs quill-tmp /tmp
  "$1" -runs=300 "$3" "$2" >/dev/null 2>&1
  left=$(find /dev/shm /tmp -mindepth 1 | head -n 5)
  if [[ -n $left ]]; then
    echo "left behind: $left"
    exit 1
  fi
' leaves_nothing "$1" "$2" "$3"
