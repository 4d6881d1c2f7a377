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
logs=$(mktemp -d)
declare -A test_run # build folder -> pid of its background test run

# Runs the tests of build folder $1 in the background; its output goes to
# $logs/$1.log and CTest's exit status to $logs/$1.status, which is also the
# subshell's own exit status. A build folder without tests fails.
start_tests() {
  (
    scripts/in-test-namespace.sh ctest --test-dir "$1" -j "$jobs" --no-tests=error --output-on-failure \
      >"$logs/$1.log" 2>&1
    rc=$?
    echo "$rc" >"$logs/$1.status"
    exit "$rc"
  ) &
  test_run[$1]=$!
}

for kind in normal asan tsan; do
  dir=build
  [[ $kind == normal ]] || dir=build-$kind
  scripts/build.sh "$kind" || break
  start_tests "$dir"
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
