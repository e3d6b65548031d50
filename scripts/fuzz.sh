#!/usr/bin/env bash
# Fuzzes every target of shell/fuzz for FUZZ_SECONDS (default 60) each,
# starting from its seed corpus. New inputs go to build/fuzz/corpus/<target>,
# crashes to build/fuzz/crashes/ (fix the fault, then copy the input into
# shell/fuzz/corpus/<target>/ so the replay in make test keeps it fixed).
#   scripts/fuzz.sh [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH=${FUZZ_SECONDS:-60}

./scripts/sanitize.sh build
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in shell/fuzz/*.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi

status=0
mkdir -p build/fuzz/crashes
for name in "${targets[@]}"; do
  mkdir -p "build/fuzz/corpus/$name"
  echo "=== fuzz $name for ${SECONDS_EACH}s"
  if ! nice build/sanitize/fuzz/fuzz_"$name" -max_total_time="$SECONDS_EACH" -print_final_stats=1 \
      -artifact_prefix="build/fuzz/crashes/$name-" "build/fuzz/corpus/$name" "shell/fuzz/corpus/$name"; then
    status=1
  fi
done
exit $status
