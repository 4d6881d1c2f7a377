#!/usr/bin/env bash
# The network half of scripts/demo.sh (run it as `scripts/demo.sh --lan`,
# which builds and provides a display first): two Quillmote instances on
# this machine, each in its own temporary configuration, meeting on
# loopback. The server has the adapter simulator on its COM1; the client
# sends the sample program through it. Prints the simulator's report and
# both windows' final statuses, and ends by itself.
set -euo pipefail
cd "$(dirname "$0")/.."

sample=${1:-samples/blink.hex}
root=$(mktemp -d)
pids=()
stop() {
  kill -TERM "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
cleanup() {
  local pid
  for pid in "${pids[@]}"; do stop "$pid"; done
  rm -rf "$root"
}
trap cleanup EXIT

# A TCP port on loopback that nothing listens on, for the session.
port=""
for ((i = 0; i < 50; i++)); do
  candidate=$((20000 + RANDOM % 20000))
  if ! (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then
    port=$candidate
    break
  fi
done
[[ -n "$port" ]] || { echo "demo --lan: no free port found"; exit 1; }

# One station's configuration: its own HOME, XDG folders, runtime folder and logs.
station() {
  local dir=$root/$1
  mkdir -p "$dir"/{home,config/Korvel/ports,data/Korvel,runtime}
  chmod 700 "$dir/runtime"
  printf '%s' "$2" > "$dir/data/Korvel/QUILLMOTE.INI"
}
run_station() {
  local dir=$root/$1
  shift
  env HOME="$dir/home" XDG_CONFIG_HOME="$dir/config" XDG_DATA_HOME="$dir/data" XDG_RUNTIME_DIR="$dir/runtime" \
    QUILLMOTE_GRID_LOG="$dir/grid.log" QUILLMOTE_PROGRESS_LOG="$dir/progress.log" \
    build/src/app/quillmote "$@" > "$dir/out.log" 2>&1 &
  pids+=($!)
}
last_line() { [[ -e "$1" ]] && grep -E "$2" "$1" | tail -n 1 || true; }

station server $'[ConnectHW]\r\nBaudRate=3\r\n[Network]\r\nSendType=2\r\nHostName=127.0.0.1\r\nPortTCPIP='"$port"$'\r\n'
# The client has no adapter: its COM1 leads nowhere.
station client $'[Network]\r\nSendType=1\r\nHostName=127.0.0.1\r\nPortTCPIP='"$port"$'\r\n'
ln -s "$root/client/no-such-tty" "$root/client/config/Korvel/ports/COM1"

echo "demo --lan: adapter simulator on the server's COM1 (57600 baud)"
build/tools/adapter-sim/adapter-sim --port 1 --ports-folder "$root/server/config/Korvel/ports" --runs 1 \
  --image tests/data/hex/expected/m8_blink.bpr --time-limit 60 --ready "$root/sim.ready" \
  > "$root/sim.report" 2>&1 &
sim_pid=$!
for ((i = 0; i < 500; i++)); do
  [[ -e "$root/sim.ready" ]] && break
  sleep 0.01
done
[[ -e "$root/sim.ready" ]] || { echo "demo --lan: the simulator did not start"; cat "$root/sim.report"; exit 1; }

echo "demo --lan: server instance on 127.0.0.1:$port"
run_station server
for ((i = 0; i < 200; i++)); do
  grep -q '|aktivní,' "$root/server/grid.log" 2>/dev/null && break
  sleep 0.1
done
echo "demo --lan: client instance sends $sample"
run_station client "$PWD/$sample"

sim_status=0
wait "$sim_pid" || sim_status=$?
for ((i = 0; i < 100; i++)); do
  grep -q '^closed ' "$root/client/progress.log" 2>/dev/null && break
  sleep 0.1
done
sleep 0.6  # the main windows refresh their grids every 500 ms
echo
cat "$root/sim.report"
echo
echo "client progress window, final code: $(last_line "$root/client/progress.log" '^status code=([02-9]|1[0-24-9]) .*sent=0')"
echo "client progress window:              $(last_line "$root/client/progress.log" '^closed ')"
echo "client main window (sender|connection|session): $(last_line "$root/client/grid.log" .)"
echo "server main window (sender|connection|session): $(last_line "$root/server/grid.log" .)"
if ((sim_status == 0)); then
  echo "demo --lan: the server's adapter received the client's program as a valid image; done"
else
  echo "demo --lan: the server's adapter did not receive a valid image (simulator status $sim_status)"
fi
exit "$sim_status"
