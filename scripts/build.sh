#!/usr/bin/env bash
# Builds the program and its tests.
#   scripts/build.sh          the normal build in build/
#   scripts/build.sh asan     AddressSanitizer + UndefinedBehaviorSanitizer build
#                             with clang in build-asan/, libFuzzer targets included
#   scripts/build.sh tsan     ThreadSanitizer build with clang in build-tsan/ of
#                             the tests that run no widget (the session's threads)
set -euo pipefail
cd "$(dirname "$0")/.."

case "${1:-normal}" in
  normal)
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build build
    ;;
  asan)
    CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DQUILL_SANITIZE=ON -DQUILL_FUZZ=ON -DQUILL_BENCH=OFF >/dev/null
    cmake --build build-asan
    ;;
  tsan)
    CC=clang CXX=clang++ cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DQUILL_TSAN=ON -DQUILL_BENCH=OFF >/dev/null
    cmake --build build-tsan --target quill_tsan_tests
    ;;
  *)
    echo "usage: $0 [normal|asan|tsan]" >&2
    exit 2
    ;;
esac
