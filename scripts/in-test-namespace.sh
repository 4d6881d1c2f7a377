#!/usr/bin/env bash
# Runs a command in a private network and mount namespace: only loopback is
# up and /etc/resolv.conf is empty, so nothing can reach another host, a DNS
# server or a broadcast address outside it.
set -euo pipefail

if [[ "${QUILL_IN_TEST_NAMESPACE:-}" != 1 ]]; then
  unshare_args=(--net --mount --fork)
  [[ $(id -u) -eq 0 ]] || unshare_args=(--user --map-root-user "${unshare_args[@]}")
  exec env QUILL_IN_TEST_NAMESPACE=1 unshare "${unshare_args[@]}" "$0" "$@"
fi

ip link set lo up
# An empty resolv.conf without a file of its own, which nothing would remove
# once the command is exec'd (a file mounted and then unlinked would not do:
# tests mount their own over it, which the kernel refuses on an unlinked one).
mount --bind /dev/null /etc/resolv.conf
exec "$@"
