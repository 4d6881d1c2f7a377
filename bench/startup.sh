#!/usr/bin/env bash
# Time from the program's start to its main window shown on a (virtual) X
# display, and its resident memory once idle. Median of several starts, each
# in a fresh sandbox (HOME, XDG folders, no adapter: COM1 leads nowhere).
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-9}
scripts/setup.sh
if ! command -v xwininfo >/dev/null; then
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends x11-utils
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target quillmote >/dev/null
program=$PWD/build/src/app/quillmote

measure() {
  local sandbox start shown pid rss
  sandbox=$(mktemp -d)
  mkdir -p "$sandbox"/{home,config/Korvel/ports,data,runtime,work}
  chmod 700 "$sandbox/runtime"
  ln -s "$sandbox/no-such-tty" "$sandbox/config/Korvel/ports/COM1"
  start=$(date +%s%N)
  (cd "$sandbox/work" && HOME=$sandbox/home XDG_CONFIG_HOME=$sandbox/config XDG_DATA_HOME=$sandbox/data \
     XDG_RUNTIME_DIR=$sandbox/runtime QT_QPA_PLATFORM=xcb exec "$program") &
  pid=$!
  for ((i = 0; i < 5000; i++)); do
    if xwininfo -root -tree 2>/dev/null | grep -q '"Quillmote 1.21"'; then break; fi
    sleep 0.002
  done
  shown=$(date +%s%N)
  sleep 3
  rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
  kill -TERM "$pid"
  wait "$pid" || true
  rm -rf "$sandbox"
  echo "$(( (shown - start) / 1000000 )) $rss"
}

run_all() {
  for ((r = 0; r < runs; r++)); do measure; done
}

if [[ -z "${DISPLAY:-}" ]]; then
  results=$(xvfb-run -a -s "-screen 0 1024x768x24" bash -c "$(declare -f measure run_all); runs=$runs program=$program; run_all")
else
  results=$(run_all)
fi
python3 - "$results" <<'PY'
import statistics, sys
rows = [tuple(map(int, line.split())) for line in sys.argv[1].splitlines() if line.strip()]
times = sorted(r[0] for r in rows)
rss = sorted(r[1] for r in rows)
print(f"starts: {len(rows)}")
print(f"start to main window shown: median {statistics.median(times)} ms (min {times[0]}, max {times[-1]})")
print(f"resident memory when idle:  median {statistics.median(rss) / 1024:.1f} MiB")
PY
