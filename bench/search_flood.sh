#!/usr/bin/env bash
# The search responder's figure, on a LAN of network namespaces that the
# bench makes inside a private one (needs root and ip netns): the answer
# time of a search request, one after another, without a flood and under a
# junk flood from another station (default 100,000 datagrams a second);
# how many were answered within a second, median and worst.
#   bench/search_flood.sh [--requests 200] [--rate 100000]
# Takes about a minute.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target bench_search_flood >/dev/null
exec scripts/in-test-namespace.sh build/bench/bench_search_flood "$@"
