#!/usr/bin/env bash
# Runs the benchmarks and prints their figures; never fails on them.
# Starts Xvfb when there is no display and gives the run its own session bus.
set -uo pipefail
cd "$(dirname "$0")/.."
export PATH="$PWD/node_modules/.bin:$PATH"

. scripts/display.sh

# Services the bus starts (portals, keyring) get a throw-away HOME too.
BENCH_HOME=$(mktemp -d)
echo "=== desktop shell"
HOME="$BENCH_HOME" dbus-run-session -- tsx bench/shell.ts || echo "(desktop shell benchmark did not finish)"
rm -rf "$BENCH_HOME"
echo "=== saving and text"
npx tsx bench/saving.ts || echo "(saving benchmark did not finish)"
echo "=== page image export"
npx tsx bench/exporting.ts || echo "(export benchmark did not finish)"
echo "=== documents (Chromium, built interface)"
npx tsx bench/documents.ts || echo "(documents benchmark did not finish)"
exit 0
