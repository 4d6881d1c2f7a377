#!/usr/bin/env bash
# Sets up, builds the normal and the sanitizer build, and runs the whole test
# suite of both inside a private network namespace, then the tests that run
# no widget once more under ThreadSanitizer. Exits non-zero on any failure;
# the last lines are CTest's summaries.
set -uo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh || exit 1
scripts/build.sh normal || exit 1
scripts/build.sh asan || exit 1
scripts/build.sh tsan || exit 1

jobs=$(nproc)
summaries=$(mktemp)
status=0
for dir in build build-asan build-tsan; do
  log=$(mktemp)
  scripts/in-test-namespace.sh ctest --test-dir "$dir" -j "$jobs" --output-on-failure 2>&1 | tee "$log"
  result=${PIPESTATUS[0]}
  ((result == 0)) || status=1
  { echo "== $dir"; grep -E 'tests passed|tests failed out of|^\s+[0-9]+ - ' "$log"; } >>"$summaries"
  rm -f "$log"
done

echo
echo "Summary:"
cat "$summaries"
rm -f "$summaries"
exit "$status"
