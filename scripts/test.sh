#!/usr/bin/env bash
# Runs every test suite against the current build. Starts Xvfb when there is
# no display; the desktop suite runs inside its own session bus with an
# unlocked keyring. Exits non-zero when any suite fails.
set -uo pipefail
cd "$(dirname "$0")/.."
export PATH="$PWD/node_modules/.bin:$PATH"

. scripts/display.sh

passed=0; failed=0; failed_names=()
suite() {
  local name=$1; shift
  echo "=== $name"
  if "$@"; then passed=$((passed+1)); else failed=$((failed+1)); failed_names+=("$name"); fi
}

suite "shell core (GoogleTest)" ctest --test-dir build/cmake --output-on-failure --no-tests=error
suite "shell core under ASan+UBSan, fuzz seed replay" ./scripts/sanitize.sh
suite "interface logic (Vitest)" npx vitest run --config ui/vitest.config.ts
suite "development services (Vitest)" npx vitest run --config devservices/vitest.config.ts
suite "interface flows (Chromium)" npx vitest run --config tests/e2e/vitest.config.ts
suite "desktop shell (WebKitGTK)" dbus-run-session -- ./tests/desktop/run.sh

echo
[ ${#failed_names[@]} -gt 0 ] && echo "failed suites: ${failed_names[*]}"
echo "suites: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
