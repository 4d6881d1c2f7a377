#!/usr/bin/env bash
# Runs a test in network, mount and host-name namespaces of its own, so that
# it may broadcast: one veth pair whose first end has QUILL_NS_ADDRESS/24 and
# the default route (a broadcast leaves there into nothing and comes back to
# the sending socket, as on a LAN), the host name QUILL_NS_HOSTNAME, and an
# /etc/hosts of "localhost", the host name with its address (left out when
# QUILL_NS_NAME_UNLISTED=1: then only a name server could name it) and the
# lines of QUILL_NS_HOSTS (separated by ",") with an empty resolv.conf, so
# no name service outside is asked.
set -euo pipefail

if [[ "${QUILL_IN_OWN_NAMESPACE:-}" != 1 ]]; then
  exec env QUILL_IN_OWN_NAMESPACE=1 unshare --net --mount --uts "$0" "$@"
fi

ip link set lo up
ip link add qv0 type veth peer name qv1
ip addr add "${QUILL_NS_ADDRESS:-10.250.9.1}/24" dev qv0
ip link set qv1 up
ip link set qv0 up
ip route add default dev qv0
# The program takes this computer's address only from a running link.
"$(dirname "$0")/await-carrier.sh" qv0
hostname "${QUILL_NS_HOSTNAME:-quill-test}"

files=$(mktemp -d)
trap 'umount /etc/hosts /etc/resolv.conf 2>/dev/null || true; rm -rf "$files"' EXIT
{
  echo "127.0.0.1 localhost"
  if [[ "${QUILL_NS_NAME_UNLISTED:-}" != 1 ]]; then
    echo "${QUILL_NS_ADDRESS:-10.250.9.1} ${QUILL_NS_HOSTNAME:-quill-test}"
  fi
  tr ',' '\n' <<<"${QUILL_NS_HOSTS:-}"
} >"$files/hosts"
: >"$files/resolv.conf"
mount --bind "$files/hosts" /etc/hosts
mount --bind "$files/resolv.conf" /etc/resolv.conf

"$@"
