#!/usr/bin/env bash
# Start-up with a computer INI file of 50 MB: 50 MB of empty lines, 50 MB of
# short "a=1" lines, one line of 50 MB, and a SleepTime value of 50 MB, bare
# and in quotes, beside a small file for the baseline. Each start sends a
# 100-byte program over the D2XX stand-in (USB, 57600 baud) from the command
# line, in a fresh sandbox, and is then ended by SIGTERM. Reported per file:
# the time from the start to the first byte on the line (the settings read,
# the link opened), the peak memory over the program's whole life (its
# maximum resident set once it has ended, so the exit's tidy counts), and the
# size and longest line of the INI file after the exit's tidy.
# Then the save of the settings ("Použít") into the small file and into
# 50 MB of short lines, each in a process of its own
# (bench_settings_save): how long the save took and the process's peak
# memory. Median of several starts or saves (default 5).
#   bench/huge_ini.sh [runs] [build folder, default build]
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-5}
build=${2:-build}
if [[ $build == build ]]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target quillmote d2xx_standin bench_settings_save >/dev/null

python3 - "$runs" "$PWD/$build" <<'PY'
import os, re, resource, shutil, signal, statistics, subprocess, sys, tempfile, time

runs, build = int(sys.argv[1]), sys.argv[2]
program = os.path.join(build, "src/app/quillmote")
standin = os.path.join(build, "tools/d2xx-standin/full")
mb50 = 50 * 1024 * 1024
settings = b"[ConnectHW]\r\nUSB=1\r\nBaudRate=3\r\n"
# Each file as its pieces, each piece written so many times. The bench never
# holds a file whole: a child's peak resident set counts what its parent had
# when it started it.
files = {
    "small (baseline)": [(settings, 1)],
    "50 MB of empty lines": [(b"\n", mb50), (settings, 1)],
    "50 MB of short a=1 lines": [(b"a=1\r\n", mb50 // 5), (settings, 1)],
    "one line of 50 MB": [(b"x=", 1), (b"y", mb50), (b"\r\n" + settings, 1)],
    "SleepTime of 50 MB": [(settings + b"SleepTime=", 1), (b"7", mb50), (b"\r\n", 1)],
    "SleepTime of 50 MB in quotes": [(settings + b'SleepTime="', 1), (b"7", mb50), (b'"\r\n', 1)],
}

def write_pieces(path, pieces):
    with open(path, "wb") as out:
        for piece, count in pieces:
            step = max(1, 65536 // len(piece))
            for done in range(0, count, step):
                out.write(piece * min(step, count - done))

def longest_line(path):
    """The longest line, ended by CR, LF or CR LF, read a block at a time."""
    longest = current = 0
    with open(path, "rb") as text:
        while block := text.read(65536):
            parts = re.split(rb"[\r\n]", block)
            current += len(parts[0])
            for part in parts[1:]:
                longest, current = max(longest, current), len(part)
    return max(longest, current)

def wait_peak_kb(app, seconds):
    """Waits for the program's end, at most `seconds`, and gives its peak
    resident set in KiB; a program that does not end is killed and fails
    the bench."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        pid, status, usage = os.wait4(app.pid, os.WNOHANG)
        if pid == app.pid:
            app.returncode = os.waitstatus_to_exitcode(status)
            return usage.ru_maxrss
        time.sleep(0.01)
    app.kill()
    app.wait(10)
    sys.exit(f"the program did not end within {seconds} s of SIGTERM")

def size(path):
    try:
        return os.path.getsize(path)
    except OSError:
        return 0

def start_once(pieces):
    root = tempfile.mkdtemp()
    try:
        for folder in ("home", "config/Korvel/ports", "data/Korvel", "runtime", "work"):
            os.makedirs(os.path.join(root, folder))
        os.chmod(os.path.join(root, "runtime"), 0o700)
        ini = os.path.join(root, "data/Korvel/QUILLMOTE.INI")
        write_pieces(ini, pieces)
        program_file = os.path.join(root, "program.bin")
        with open(program_file, "wb") as out:
            out.write(b"\x33" * 100)
        written = os.path.join(root, "written.bin")
        env = dict(os.environ, HOME=f"{root}/home", XDG_CONFIG_HOME=f"{root}/config", XDG_DATA_HOME=f"{root}/data",
                   XDG_RUNTIME_DIR=f"{root}/runtime", QT_QPA_PLATFORM="offscreen",
                   QUILLMOTE_UNATTENDED=f"{root}/messages.log", FTSTANDIN_DEVICES="TRIVOK01|USB <-> Serial",
                   FTSTANDIN_LINE_TIME="1", FTSTANDIN_WRITTEN=written, LD_LIBRARY_PATH=standin)
        started = time.monotonic()
        app = subprocess.Popen([program, program_file], cwd=f"{root}/work", env=env)
        first = None
        deadline = started + 120
        while time.monotonic() < deadline:
            got = size(written)
            if got > 0 and first is None:
                first = time.monotonic() - started
            if got >= 100 + 23:
                break
            time.sleep(0.001)
        app.send_signal(signal.SIGTERM)
        peak = wait_peak_kb(app, 120)
        return (first or float("nan")) * 1000, peak / 1024, size(ini), longest_line(ini)
    finally:
        shutil.rmtree(root)

print(f"{program}; {runs} starts each; the machine may be shared and busy")
for name, pieces in files.items():
    rows = [start_once(pieces) for _ in range(runs)]
    times = sorted(r[0] for r in rows)
    print(f"{name}:")
    print(f"  start to first byte on the line: median {statistics.median(times):.0f} ms "
          f"(min {times[0]:.0f}, max {times[-1]:.0f})")
    print(f"  peak memory: median {statistics.median(r[1] for r in rows):.1f} MiB")
    print(f"  INI after exit: {rows[-1][2]} bytes, longest line {rows[-1][3]} bytes")
saver = os.path.join(build, "bench/bench_settings_save")

def save_once(pieces):
    root = tempfile.mkdtemp()
    try:
        ini = os.path.join(root, "QUILLMOTE.INI")
        write_pieces(ini, pieces)
        before = size(ini)
        os.chmod(root, 0o700)
        env = dict(os.environ, HOME=root, XDG_CONFIG_HOME=root, XDG_DATA_HOME=root, XDG_RUNTIME_DIR=root,
                   QT_QPA_PLATFORM="offscreen", QUILLMOTE_UNATTENDED=os.path.join(root, "messages.log"))
        app = subprocess.Popen([saver, ini], env=env, stdout=subprocess.PIPE, text=True)
        peak = wait_peak_kb(app, 600)
        said = app.stdout.read()
        found = re.search(r"save done in (\d+) ms", said)
        if app.returncode != 0 or not found:
            sys.exit(f"the save failed ({app.returncode}): {said}")
        return float(found.group(1)), peak / 1024, size(ini) - before
    finally:
        shutil.rmtree(root)

print("the save of the settings (Použít), in a process of its own:")
for name in ("small (baseline)", "50 MB of short a=1 lines"):
    rows = [save_once(files[name]) for _ in range(runs)]
    times = sorted(r[0] for r in rows)
    print(f"{name}:")
    print(f"  save: median {statistics.median(times):.0f} ms (min {times[0]:.0f}, max {times[-1]:.0f})")
    print(f"  peak memory: median {statistics.median(r[1] for r in rows):.1f} MiB")
    print(f"  the file grew by {rows[-1][2]} bytes")
own = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
print(f"(the bench's own peak, a floor under every peak above: {own:.1f} MiB)")
PY
