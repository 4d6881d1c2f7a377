#!/usr/bin/env bash
# The main job end to end: the sample program samples/blink.hex sent by
# Quillmote, in its real windows, to the adapter simulator standing on a
# pseudo-terminal as COM1 of a temporary configuration. Prints what the
# simulator received and ends by itself.
#   scripts/demo.sh         this computer's own adapter
#   scripts/demo.sh --lan   over the network on this machine: a server instance
#                           with the simulator on its COM1, and a client
#                           instance that sends the sample through it
set -euo pipefail
cd "$(dirname "$0")/.."

mode=local
case "${1:-}" in
  "") ;;
  --lan) mode=lan ;;
  *) echo "usage: $0 [--lan]" >&2; exit 2 ;;
esac

scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target quillmote adapter-sim

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && "${QUILL_DEMO_IN_XVFB:-}" != 1 ]]; then
  echo "demo: no display here; running in a virtual X display"
  exec env QUILL_DEMO_IN_XVFB=1 xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi

# samples/blink.hex is the toolchain-made fixture m8_blink.hex; its packed image is the expected one.
sample=samples/blink.hex
if [[ "$mode" == lan ]]; then
  exec scripts/demo-lan.sh "$sample"
fi
sandbox=$(mktemp -d)
sim_pid=""
app_pid=""
stop() {
  [[ -n "$1" ]] || return 0
  kill -TERM "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
cleanup() {
  stop "$app_pid"
  stop "$sim_pid"
  rm -rf "$sandbox"
}
trap cleanup EXIT
mkdir -p "$sandbox"/{home,config/Korvel/ports,data,runtime,work}
chmod 700 "$sandbox/runtime"
export HOME=$sandbox/home XDG_CONFIG_HOME=$sandbox/config XDG_DATA_HOME=$sandbox/data XDG_RUNTIME_DIR=$sandbox/runtime

echo "demo: adapter simulator on COM1 (9600 baud, as the default settings choose)"
build/tools/adapter-sim/adapter-sim --port 1 --ports-folder "$sandbox/config/Korvel/ports" --runs 1 \
  --image tests/data/hex/expected/m8_blink.bpr \
  --time-limit 60 --ready "$sandbox/sim.ready" > "$sandbox/sim.report" 2>&1 &
sim_pid=$!
for ((i = 0; i < 500; i++)); do
  [[ -e "$sandbox/sim.ready" ]] && break
  sleep 0.01
done
[[ -e "$sandbox/sim.ready" ]] || { echo "demo: the simulator did not start"; cat "$sandbox/sim.report"; exit 1; }

echo "demo: quillmote $sample"
build/src/app/quillmote "$PWD/$sample" &
app_pid=$!

sim_status=0
wait "$sim_pid" || sim_status=$?
sim_pid=""
sleep 1.5   # the progress window closes one second after the run
echo
cat "$sandbox/sim.report"
echo
stop "$app_pid"
app_pid=""
if ((sim_status == 0)); then
  echo "demo: the adapter received a valid image; done"
else
  echo "demo: the adapter did not receive a valid image (simulator status $sim_status)"
fi
exit "$sim_status"
