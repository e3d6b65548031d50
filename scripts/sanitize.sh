#!/usr/bin/env bash
# The shell core under AddressSanitizer and UndefinedBehaviorSanitizer, built
# with clang in build/sanitize: runs the core's unit tests once and replays
# every fuzz target's seed corpus (shell/fuzz/corpus/<target>/). Exits
# non-zero on any failure or sanitizer report.
#   scripts/sanitize.sh          build, test, replay
#   scripts/sanitize.sh build    build only
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=build/sanitize
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

CC=clang CXX=clang++ cmake -S shell/core -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUILLO_SANITIZE=ON >/dev/null
cmake --build "$BUILD" -j"${JOBS:-2}"
[ "${1:-}" = build ] && exit 0

"$BUILD"/quillo_core_tests --gtest_brief=1

status=0
for source in shell/fuzz/*.cpp; do
  name=$(basename "$source" .cpp)
  corpus=shell/fuzz/corpus/$name
  [ -d "$corpus" ] || { echo "fuzz $name: no seed corpus"; status=1; continue; }
  # -runs=0: run each seed once, no new inputs.
  if "$BUILD/fuzz/fuzz_$name" -runs=0 "$corpus" >"$BUILD/replay-$name.log" 2>&1; then
    echo "fuzz $name: $(ls "$corpus" | wc -l) seeds replayed"
  else
    echo "fuzz $name: FAILED"; tail -40 "$BUILD/replay-$name.log"; status=1
  fi
done
exit $status
