#!/usr/bin/env bash
# Runs a command in a private network and mount namespace: only loopback is
# up and /etc/resolv.conf is empty, so nothing can reach another host, a DNS
# server or a broadcast address outside it. The mounts below stay inside.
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

# Tests run probes as other users, which reach the build and the temporary
# folder by their absolute paths: where a folder on the way is closed to
# others (a home of mode 0700), an open tmpfs covers it here, holding only the
# rest of the way, and the folder itself is bound back from a descriptor
# opened before it was hidden. All else under the covered folder is hidden
# from the tests, which keep their homes and files in their temporary folder.
targets=("$(cd "$(dirname "$0")/.." && pwd -P)")
[[ -d ${TMPDIR:-} ]] && targets+=("$(cd "$TMPDIR" && pwd -P)")
descriptors=()
for target in "${targets[@]}"; do
  exec {fd}<"$target"
  descriptors+=("$fd")
done
for i in "${!targets[@]}"; do
  target=${targets[i]} way=""
  IFS=/ read -ra parts <<<"${target#/}"
  for part in "${parts[@]:0:${#parts[@]}-1}"; do
    way+=/$part
    if [[ ! -e $way ]]; then
      mkdir -m 0755 "$way" # only ever inside a tmpfs made here
    elif [[ $(stat -c %A "$way") != *[xt] ]]; then
      mount -t tmpfs -o mode=0755 quill-open-way "$way"
    fi
  done
  if [[ ! -e $target ]]; then
    mkdir -m 0755 "$target"
    # By its descriptor: by its name, mount would find the empty folder made here.
    mount --rbind --no-canonicalize "/proc/self/fd/${descriptors[i]}" "$target"
  fi
done
for fd in "${descriptors[@]}"; do exec {fd}<&-; done
cd "$(pwd -P)" 2>/dev/null || true # the same folder, through the open way

# Namespaces that tests name with `ip netns add` are named in a /run/netns of
# this namespace alone, so that a killed test's names end with it (ip makes
# that folder where it is missing, as it always has).
if mkdir -p /run/netns 2>/dev/null; then # not without root
  mount -t tmpfs -o mode=0755 quill-netns /run/netns
fi
exec "$@"
