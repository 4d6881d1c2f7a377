#!/usr/bin/env bash
# Regenerates the Intel HEX loader fixtures in this directory, and their
# expected program images (expected/NAME.bin) and packed BPR images
# (expected/NAME.bpr), from the C sources in src/.
#
# Needs the Debian AVR toolchain: gcc-avr, avr-libc, binutils-avr and
# srecord (srec_cat), plus python3.  The outputs are committed, so the
# test suite and CI never need these tools; run this only to change or
# re-check the fixtures.  Running it again with the same toolchain gives
# byte-identical files.
#
# Which tool writes which record types (checked below, not just assumed):
#   avr-objcopy -O ihex  uses type 02 (extended segment address) records for
#                        everything below 1 MB, type 04 only above that; it
#                        writes a start record only if the entry point is not
#                        0 (type 03 below 1 MB, 05 above), so AVR programs,
#                        whose entry is 0, get none.  Lines end in CR LF.
#   srec_cat -intel      default (-address-length=4) is i32hex: it always
#                        starts with a type 04 record (even for address 0)
#                        and emits type 05 for -execution-start-address;
#                        -address-length=3 gives type 02 and 03 instead;
#                        -address-length=2 gives plain data + EOF.  Lines end
#                        in LF.  In i32hex mode a data record may run across
#                        a 64 KB boundary (the bytes just continue linearly);
#                        in segment mode srec_cat splits records there.
set -euo pipefail
export LC_ALL=C

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cd "$here"

for tool in avr-gcc avr-objcopy avr-readelf srec_cat python3; do
    command -v "$tool" >/dev/null || {
        echo "make_fixtures.sh: '$tool' not found (needs gcc-avr, avr-libc, binutils-avr, srecord, python3)" >&2
        exit 1
    }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p expected

cflags=(-Os -std=gnu11 -g0 -Wall -Wextra -Werror)

# build MCU NAME SOURCE [extra cflags...]  ->  $work/NAME.elf and $work/NAME.hex
# ($work/NAME.hex is the flash part only, as avr-objcopy writes it.)
build() {
    local mcu=$1 name=$2 src=$3
    shift 3
    avr-gcc -mmcu="$mcu" "${cflags[@]}" "$@" -o "$work/$name.elf" "src/$src"
    avr-objcopy -O ihex -R .eeprom "$work/$name.elf" "$work/$name.hex"
}

# The entry point the linker recorded (0 for every AVR program: the reset vector).
entry_of() {
    avr-readelf -h "$1" | awk '/Entry point address:/ { print $4 }'
}

# --- ATmega8 blinker: small image, .text + .data -----------------------------
build atmega8 m8_blink m8_blink.c
cp "$work/m8_blink.hex" m8_blink.hex
m8_entry=$(entry_of "$work/m8_blink.elf")

# Start records: objcopy would only write one for a non-zero entry point, so
# srec_cat adds the program's real entry point (0) as an execution start address.
srec_cat "$work/m8_blink.hex" -intel -execution-start-address="$m8_entry" \
    -o m8_blink_start03.hex -intel -address-length=3
srec_cat "$work/m8_blink.hex" -intel -execution-start-address="$m8_entry" \
    -o m8_blink_start05.hex -intel -address-length=4

# Line ends and letter case are not things the toolchain lets us choose, so
# these two are made by post-processing toolchain output: the srec_cat file
# (LF) gets CR LF with sed, and the other one gets lower-case hex with tr
# (a HEX file holds only ':', hex digits and line ends, so tr is safe).
sed 's/$/\r/' m8_blink_start05.hex >m8_blink_start05_crlf.hex
tr 'A-F' 'a-f' <m8_blink_start03.hex >m8_blink_start03_lower.hex

# --- ATmega328P table program: 255-byte records, below 64 KB ------------------
build atmega328p m328p_table big_tables.c -DTABLE_COUNT=1
srec_cat "$work/m328p_table.hex" -intel \
    -o m328p_table_rec255.hex -intel -address-length=2 \
    -Output_Block_Size=255 -Output_Block_Packing

# --- ATmega128 program above 64 KB --------------------------------------------
build atmega128 m128_big big_tables.c -DTABLE_COUNT=4
cp "$work/m128_big.hex" m128_big_seg02.hex
srec_cat "$work/m128_big.hex" -intel -o m128_big_lin04.hex -intel -address-length=4
# 255-byte records in i32hex mode: one of them starts at 0xFFFF and carries
# on past the 64 KB boundary.
srec_cat "$work/m128_big.hex" -intel \
    -o m128_big_lin04_rec255.hex -intel -address-length=4 \
    -Output_Block_Size=255 -Output_Block_Packing

# --- ATmega2560 program above 128 KB: the loader must refuse it ---------------
build atmega2560 m2560_over128k big_tables.c -DTABLE_COUNT=7
cp "$work/m2560_over128k.hex" m2560_over128k.hex

# --- Expected images ----------------------------------------------------------
images=(
    m8_blink
    m8_blink_start03
    m8_blink_start05
    m8_blink_start05_crlf
    m8_blink_start03_lower
    m328p_table_rec255
    m128_big_seg02
    m128_big_lin04
    m128_big_lin04_rec255
)
for name in "${images[@]}"; do
    avr-objcopy -I ihex -O binary "$name.hex" "expected/$name.bin"
done

# --- Checks and packed images -------------------------------------------------
python3 - "${images[@]}" <<'PY'
import sys

# name: (record types that must appear -- exactly these, line ends,
#        hex letter case, image must stay at or below 0x1FFFF)
FIXTURES = {
    "m8_blink":               ({0x00, 0x01},                   "crlf", "upper", True),
    "m8_blink_start03":       ({0x00, 0x01, 0x02, 0x03},       "lf",   "upper", True),
    "m8_blink_start05":       ({0x00, 0x01, 0x04, 0x05},       "lf",   "upper", True),
    "m8_blink_start05_crlf":  ({0x00, 0x01, 0x04, 0x05},       "crlf", "upper", True),
    "m8_blink_start03_lower": ({0x00, 0x01, 0x02, 0x03},       "lf",   "lower", True),
    "m328p_table_rec255":     ({0x00, 0x01},                   "lf",   "upper", True),
    "m128_big_seg02":         ({0x00, 0x01, 0x02},             "crlf", "upper", True),
    "m128_big_lin04":         ({0x00, 0x01, 0x04},             "lf",   "upper", True),
    "m128_big_lin04_rec255":  ({0x00, 0x01, 0x04},             "lf",   "upper", True),
    "m2560_over128k":         ({0x00, 0x01, 0x02},             "crlf", "upper", False),
}
MAX_RECORD = {"m328p_table_rec255": 0xFF, "m128_big_lin04_rec255": 0xFF}


def fail(name, msg):
    sys.exit(f"make_fixtures.sh: {name}.hex: {msg}")


def parse(name):
    """Returns (record list, {address: byte}) for NAME.hex.

    Addresses are linear: base (from the last type 02 or 04 record) plus
    load offset plus index, without any wrap inside 64 KB -- the reading
    avr-objcopy uses, and what i32hex asks for.
    """
    raw = open(f"{name}.hex", "rb").read()
    text = raw.decode("ascii")
    records, mem, base, seen_eof = [], {}, 0, False
    for line in text.split("\n")[:-1]:
        if line.endswith("\r"):
            line = line[:-1]
        if seen_eof:
            fail(name, "data after the end-of-file record")
        if not line.startswith(":") or len(line) % 2 == 0:
            fail(name, f"malformed line {line!r}")
        rec = bytes.fromhex(line[1:])
        count, offset, rtype, data = rec[0], rec[1] << 8 | rec[2], rec[3], rec[4:-1]
        if len(data) != count or sum(rec) & 0xFF:
            fail(name, f"bad length or checksum in {line!r}")
        records.append((count, offset, rtype, data))
        if rtype == 0x00:
            for i, b in enumerate(data):
                addr = base + offset + i
                if addr in mem:
                    fail(name, f"address {addr:#x} written twice")
                mem[addr] = b
        elif rtype == 0x01:
            seen_eof = True
        elif rtype == 0x02:
            base = (data[0] << 8 | data[1]) << 4
        elif rtype == 0x04:
            base = (data[0] << 8 | data[1]) << 16
        elif rtype not in (0x03, 0x05):
            fail(name, f"unknown record type {rtype:#04x}")
    if not seen_eof or not text.endswith("\n"):
        fail(name, "missing end-of-file record or final line end")
    return raw, records, mem


def bpr(program: bytes) -> bytes:
    """Packs a program image: 13-byte header, the program bytes, 00 00 03."""
    words = len(program) // 2
    if words > 0xFFFF:
        raise ValueError("image too large for a 16-bit word count")
    header = bytearray(13)
    header[4:6] = words.to_bytes(2, "little")
    header[6] = sum(program[: 2 * words]) & 0xFF
    header[0] = sum(header[1:13]) & 0xFF
    return bytes(header) + program + b"\x00\x00\x03"


example = bytes.fromhex("0C 94 34 00 11")
assert bpr(example) == bytes.fromhex(
    "D6 00 00 00 02 00 D4 00 00 00 00 00 00 0C 94 34 00 11 00 00 03"
), bpr(example).hex(" ")

for name in sys.argv[1:] + ["m2560_over128k"]:
    types, endings, case, fits = FIXTURES[name]
    raw, records, mem = parse(name)

    present = {r[2] for r in records}
    if present != types:
        fail(name, f"record types {sorted(present)}, expected {sorted(types)}")

    crlf_lines = raw.count(b"\r\n")
    if endings == "crlf" and (crlf_lines != raw.count(b"\n") or b"\r\r" in raw):
        fail(name, "expected CR LF on every line")
    if endings == "lf" and b"\r" in raw:
        fail(name, "expected LF line ends only")

    letters = set(raw.decode()) & set("abcdefABCDEF")
    if case == "upper" and not letters <= set("ABCDEF"):
        fail(name, "unexpected lower-case hex digits")
    if case == "lower" and not (letters and letters <= set("abcdef")):
        fail(name, "expected only lower-case hex digits")

    if name in MAX_RECORD and not any(r[0] == MAX_RECORD[name] for r in records):
        fail(name, "no 255-byte data record")

    top = max(mem)
    if fits != (top <= 0x1FFFF):
        fail(name, f"highest address {top:#x} on the wrong side of 0x1FFFF")
    if min(mem) != 0 or len(mem) != top + 1:
        fail(name, "image must start at address 0 and have no gaps")
    if not fits:
        continue

    image = bytes(mem[a] for a in range(top + 1))
    with open(f"expected/{name}.bin", "rb") as f:
        if f.read() != image:
            fail(name, "avr-objcopy's binary image differs from the records")
    with open(f"expected/{name}.bpr", "wb") as f:
        f.write(bpr(image))

# Claims made in README.md about particular files.
_, recs, _ = parse("m128_big_lin04_rec255")
base = 0
for count, offset, rtype, data in recs:
    if rtype == 0x04:
        base = (data[0] << 8 | data[1]) << 16
    elif rtype == 0x00 and offset + count > 0x10000:
        assert base + offset == 0xFFFF and count == 0xFF
        break
else:
    fail("m128_big_lin04_rec255", "no record across the 64 KB boundary")

_, recs, _ = parse("m128_big_seg02")
assert [r[3] for r in recs if r[2] == 0x02] == [b"\x10\x00"]
_, recs, _ = parse("m2560_over128k")
assert [r[3] for r in recs if r[2] == 0x02] == [b"\x10\x00", b"\x20\x00"]
PY

echo "make_fixtures.sh: fixtures regenerated and checked in $here"
