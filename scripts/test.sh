#!/usr/bin/env bash
# Runs every test suite against the current build. Starts Xvfb when there is
# no display; the desktop suite runs inside its own session bus with an
# unlocked keyring. Exits non-zero when any suite fails.
set -uo pipefail
cd "$(dirname "$0")/.."
export PATH="$PWD/node_modules/.bin:$PATH"

XVFB_PID=""
cleanup() { [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null; }
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 90 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
    XVFB_PID=$!
    export DISPLAY=":$n"
    break
  done
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${DISPLAY#:}" ] && break; sleep 0.1; done
fi

passed=0; failed=0; failed_names=()
suite() {
  local name=$1; shift
  echo "=== $name"
  if "$@"; then passed=$((passed+1)); else failed=$((failed+1)); failed_names+=("$name"); fi
}

suite "shell core (GoogleTest)" ctest --test-dir build/cmake --output-on-failure
suite "interface logic (Vitest)" npx vitest run --config ui/vitest.config.ts
suite "interface flows (Chromium)" npx vitest run --config tests/e2e/vitest.config.ts
suite "desktop shell (WebKitGTK)" dbus-run-session -- ./tests/desktop/run.sh

echo
[ ${#failed_names[@]} -gt 0 ] && echo "failed suites: ${failed_names[*]}"
echo "suites: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
