#!/usr/bin/env bash
# Sets up, builds the normal and the sanitizer build, and runs the whole test
# suite of both inside a private network namespace, then the tests that run
# no widget once more under ThreadSanitizer. Exits non-zero on any failure;
# the last lines are CTest's summaries.
#
# A build's tests run while the next build compiles: the suite passes with
# every core busy, and most of its time is spent waiting on peers and clocks,
# so the whole run takes little more than the three builds. Each build's test
# output is printed once all have ended, in build order.
set -uo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh || exit 1

jobs=$(nproc)
logs=$(mktemp -d)
test_runs=()

# Runs the tests of build folder $1 in the background; its output goes to
# $logs/$1.log and CTest's exit status to $logs/$1.status.
start_tests() {
  (
    scripts/in-test-namespace.sh ctest --test-dir "$1" -j "$jobs" --output-on-failure >"$logs/$1.log" 2>&1
    echo $? >"$logs/$1.status"
  ) &
  test_runs+=($!)
}

status=0
for kind in normal asan tsan; do
  dir=build
  [[ $kind == normal ]] || dir=build-$kind
  if ! scripts/build.sh "$kind"; then
    status=1
    break
  fi
  start_tests "$dir"
done
((${#test_runs[@]} == 0)) || wait "${test_runs[@]}"

summaries=""
for dir in build build-asan build-tsan; do
  [[ -f $logs/$dir.status ]] || continue
  cat "$logs/$dir.log"
  (($(cat "$logs/$dir.status") == 0)) || status=1
  summaries+="== $dir"$'\n'$(grep -E 'tests passed|tests failed out of|^\s+[0-9]+ - ' "$logs/$dir.log")$'\n'
done
rm -rf "$logs"

echo
echo "Summary:"
printf '%s' "$summaries"
exit "$status"
