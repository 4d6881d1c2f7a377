#!/usr/bin/env bash
# The network session's figures, on loopback in a private network namespace:
#  - the CPU time of a listening server (the real program, server mode from
#    its INI file) with 21 connected idle clients over 30 s, as a share of
#    one core (target: under 0.3 % on an idle machine), and each of its
#    threads' wake-ups a second and share;
#  - the round trip of one 1,020-byte message (a data packet of 1,000 bytes)
#    client -> server -> client through the endpoints, median and 99th
#    percentile;
#  - the step delay of 18 honest clients sending one after another while two
#    stations flood the server with refused requests, median, 99th
#    percentile and worst (target: worst under 100 ms).
#   bench/network_session.sh [--seconds 30] [--round-trips 5000] [--only idle|round-trips|flood]
# Takes about a minute.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target bench_network_session >/dev/null
exec scripts/in-test-namespace.sh build/bench/bench_network_session "$@"
