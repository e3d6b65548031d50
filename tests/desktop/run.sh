#!/usr/bin/env bash
# Desktop-shell tests: runs inside dbus-run-session (see scripts/test.sh) with
# an unlocked Secret Service so that secrets behave as on a desktop.
set -uo pipefail
cd "$(dirname "$0")/../.."
. scripts/display.sh
echo -n quillo-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || true
npx vitest run --config tests/desktop/vitest.config.ts "$@"
