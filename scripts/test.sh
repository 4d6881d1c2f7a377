#!/usr/bin/env bash
# Sets up, builds the normal and the sanitizer build, and runs the whole test
# suite of both inside a private network namespace, then the tests that run
# no widget once more under ThreadSanitizer. Exits non-zero unless every
# build's tests passed; the last lines are CTest's summaries, then one verdict
# per build.
#
# A build's tests run while the next build compiles: the suite passes with
# every core busy, and most of its time is spent waiting on peers and clocks,
# so the whole run takes little more than the three builds. Each build's test
# output is printed once all have ended, in build order.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1

scripts/setup.sh || exit 1

jobs=$(nproc)
# The run's own folder holds the logs and each build's temporary folder, so
# that what stopped tests leave goes with it; tests' probes run as other
# users, who must reach their temporary folder as they reach /tmp.
logs=$(mktemp -d)
chmod 0711 "$logs"
declare -A test_run # build folder -> pid of its background test run
started=()          # every job started in the background, each the leader of its own process group

# Starts "$@" in the background in a process group of its own, whose id is
# left in $last_started: a signal to this script ends it with everything it
# started.
start_in_own_group() {
  set -m
  "$@" &
  last_started=$!
  set +m
  started+=("$last_started")
}

# Ends every process group this script started (SIGTERM, then SIGKILL for
# what is left after 5 s), removes the log folder and exits with status $1.
end_on_signal() {
  trap '' TERM INT HUP
  local pid tries
  for pid in "${started[@]}"; do kill -TERM -- "-$pid" 2>/dev/null; done
  for ((tries = 0; tries < 50; tries++)); do
    alive=0
    for pid in "${started[@]}"; do kill -0 -- "-$pid" 2>/dev/null && alive=1; done
    ((alive)) || break
    sleep 0.1
  done
  for pid in "${started[@]}"; do kill -KILL -- "-$pid" 2>/dev/null; done
  wait
  rm -rf "$logs"
  echo "test.sh: stopped by a signal; the runs it started are ended" >&2
  exit "$1"
}
trap 'end_on_signal 129' HUP
trap 'end_on_signal 130' INT
trap 'end_on_signal 143' TERM

# Runs the tests of build folder $1 with $logs/$1.tmp for their temporary
# folder; its output goes to $logs/$1.log and CTest's exit status to
# $logs/$1.status, which is also the function's own exit status. A build
# folder without tests fails.
run_tests() {
  mkdir -m 1777 "$logs/$1.tmp"
  TMPDIR=$logs/$1.tmp scripts/in-test-namespace.sh ctest --test-dir "$1" -j "$jobs" --no-tests=error \
    --output-on-failure >"$logs/$1.log" 2>&1
  local rc=$?
  echo "$rc" >"$logs/$1.status"
  return "$rc"
}

# A build runs in the background too and is waited for, so that a signal is
# handled at once rather than when the build ends.
for kind in normal asan tsan; do
  dir=build
  [[ $kind == normal ]] || dir=build-$kind
  start_in_own_group scripts/build.sh "$kind"
  wait "$last_started" || break
  start_in_own_group run_tests "$dir"
  test_run[$dir]=$last_started
done

# Each run is waited for on its own: a run killed before it wrote its status
# (a signal, the out-of-memory killer) is a failure, not a missing line.
declare -A waited
for dir in "${!test_run[@]}"; do
  wait "${test_run[$dir]}"
  waited[$dir]=$?
done

status=0
summaries=""
verdicts=""
for dir in build build-asan build-tsan; do
  if [[ -z ${test_run[$dir]:-} ]]; then
    verdict="did not build"
  else
    cat "$logs/$dir.log" 2>/dev/null
    summaries+="== $dir"$'\n'$(grep -sE 'tests passed|tests failed out of|^\s+[0-9]+ - ' "$logs/$dir.log")$'\n'
    result=$(cat "$logs/$dir.status" 2>/dev/null)
    if [[ $result != "${waited[$dir]}" ]]; then
      verdict="ended without a result" # no status, or one its exit disowns
    elif ((result == 0)); then
      verdict="passed"
    else
      verdict="tests failed"
    fi
  fi
  [[ $verdict == passed ]] || status=1
  verdicts+="$dir: $verdict"$'\n'
done
rm -rf "$logs"

echo
echo "Summary:"
printf '%s' "$summaries" "$verdicts"
exit "$status"
