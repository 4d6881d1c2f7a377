#!/usr/bin/env bash
# Loads and packs a 128 KB HEX image with our loader and converts the same
# file with `avr-objcopy -I ihex -O binary`, on this machine in this run, and
# prints both speeds in MB/s of HEX text and their ratio.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
if ! command -v avr-objcopy >/dev/null; then
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends binutils-avr
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target bench_hex_load >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
hex="$work/image128k.hex"
# 131,070 program bytes (the largest even image) in 16-byte records with an
# extended linear address record at 64 KB, as toolchains write them.
python3 - "$hex" <<'PY'
import sys
def record(kind, address, data):
    body = bytes([len(data), address >> 8, address & 0xFF, kind]) + data
    return ":" + body.hex().upper() + "%02X" % (-sum(body) & 0xFF) + "\r\n"
image = bytes((i * 7 + (i >> 8)) & 0xFF for i in range(131070))
lines = []
for base in range(0, len(image), 0x10000):
    lines.append(record(4, 0, (base >> 16).to_bytes(2, "big")))
    chunk = image[base:base + 0x10000]
    for offset in range(0, len(chunk), 16):
        lines.append(record(0, offset, chunk[offset:offset + 16]))
lines.append(record(1, 0, b""))
open(sys.argv[1], "w", newline="").write("".join(lines))
PY
size=$(stat -c %s "$hex")

ours=$(QUILL_BENCH_HEX="$hex" build/bench/bench_hex_load --benchmark_min_time=2 --benchmark_format=json |
       python3 -c 'import json,sys; b=json.load(sys.stdin)["benchmarks"][0]; print(b["bytes_per_second"]/1e6)')

runs=50
start=$(date +%s.%N)
for ((i = 0; i < runs; i++)); do avr-objcopy -I ihex -O binary "$hex" "$work/out.bin"; done
end=$(date +%s.%N)
theirs=$(python3 -c "print($size * $runs / ($end - $start) / 1e6)")

python3 - "$size" "$ours" "$theirs" <<'PY'
import sys
size, ours, theirs = int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3])
print(f"HEX text: {size} bytes for a 131,070-byte image")
print(f"load + pack (ours):               {ours:8.1f} MB/s of HEX text")
print(f"avr-objcopy -I ihex -O binary:    {theirs:8.1f} MB/s (whole process per run)")
print(f"ratio ours / avr-objcopy:         {ours / theirs:8.2f}")
PY
