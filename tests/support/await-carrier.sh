#!/usr/bin/env bash
# Waits until each named link has its carrier (operational state UP, which is
# what gives an interface IFF_RUNNING), for at most QUILL_CARRIER_WAIT_S
# seconds (default 10) in all. The kernel sets the carrier from its link
# watch, machine-wide and up to about a second after `ip link set ... up`
# returns when other namespaces change links at the same time, so a test that
# needs a running link waits for it here before it goes on.
#
#   await-carrier.sh [-n NETNS] DEVICE...
#
# Exits non-zero, naming the link and its last state, when one does not get
# there in time.
set -euo pipefail

namespace=()
if [[ "${1:-}" == -n ]]; then
  namespace=(-n "$2")
  shift 2
fi

# Sets $now to hundredths of a second since boot, a clock that no setting of
# the time moves: SECONDS counts whole seconds, so a bound of 1 s could end a
# moment after it began.
read_clock() {
  local up _
  read -r up _ </proc/uptime
  now=$((10#${up/./}))
}

bound_s=${QUILL_CARRIER_WAIT_S:-10}
read_clock
deadline=$((now + bound_s * 100))
for device in "$@"; do
  while :; do
    line=$(ip "${namespace[@]}" -o link show dev "$device" 2>&1) || true
    [[ $line == *" state UP "* ]] && break
    read_clock
    if ((now > deadline)); then # never short of the bound
      state=$(sed -n 's/.* state \([A-Za-z]*\) .*/\1/p' <<<"$line")
      echo "await-carrier: link $device${namespace[*]:+ in ${namespace[1]}} got no carrier within $bound_s s" \
        "(state ${state:-unknown}: $line)" >&2
      exit 1
    fi
    sleep 0.02
  done
done
