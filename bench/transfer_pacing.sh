#!/usr/bin/env bash
# Transfer pacing: how long a 32 KB image takes from its first header byte to
# its last payload byte at 9600 and 57600 baud with the default pacing
# (BufferLen 10, ReplyTime 50, SleepTime 20), as the far end sees it, against
# the ideal that line time (11 bits a byte) and the pacing rule give. Over
# the serial link to the adapter simulator on a pseudo-terminal (timed by the
# link itself, and on the link's real-port path over a draining output queue)
# and over the USB link to the D2XX stand-in. Target: a ratio of 1.05 or less,
# 1.02 on the real-port path. Also how busy the program kept the line: the
# share of the time outside its pauses that bytes fill, the longest other
# silence, and the wake-up pattern's share; on a quiet machine the real-port
# path ('queue') keeps both shares near 1 and no other silence over a
# millisecond. These figures move with the machine's load, so no test
# asserts them; the tests judge that path on fake time.
#   bench/transfer_pacing.sh [--size BYTES] [--speeds 9600,57600] [--paths serial,queue,usb]
# Takes about three minutes (a 32 KB image at 9600 baud is 50 s on the line).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target bench_transfer_pacing outq_shim >/dev/null
exec build/bench/bench_transfer_pacing "$@"
