#!/usr/bin/env bash
# The network transfer's two figures, on loopback in a private network
# namespace:
#  - the upload of the largest image (131,087 bytes) from the client's
#    tsRequest to the server's OnData, 1,000-byte packets, stop and wait;
#  - at 57600 baud, a client's send to the adapter's last payload byte against
#    the same image sent locally on the server, as a ratio (target 1.05 or less).
#   bench/lan_transfer.sh [--uploads 20] [--program-bytes 131071] [--skip-ratio]
# Takes about a minute (two runs of the largest image at 57600 baud).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target bench_lan_transfer >/dev/null
exec scripts/in-test-namespace.sh build/bench/bench_lan_transfer "$@"
