#!/usr/bin/env bash
# `make run`: the app against the local reference services.
#   scripts/run.sh --build      builds it into build/run (the interface into build/run/ui)
#   scripts/run.sh [args…]      starts the cloud and phone-capture services, then the
#                               app with these arguments, and stops both when it ends
# This build has its own folders and its own app identifier (its own single-instance
# name, keyring entry, storage and log), so `make build`, `make install` and an
# installed Quillo never see its addresses or its session.
# PHONE=1 lets a phone on the same network open the codes: the capture service then
# listens on every interface and its codes carry this machine's network address.
# QUILLO_RUN_CLOUD_DATA, QUILLO_RUN_CAPTURE_DATA and QUILLO_RUN_LOGS move the services'
# data (default devservices/*/data) and logs (default build/run).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

RUN_DIR=$ROOT/build/run
CLOUD_PORT=8787
CAPTURE_PORT=8788
CLOUD_URL=http://127.0.0.1:$CLOUD_PORT
CAPTURE_URL=http://127.0.0.1:$CAPTURE_PORT
APP_IDENTIFIER=app.quillo.desktop.dev
NODE=$ROOT/node_modules/.bin/node

build() {
  QUILLO_SERVER_URL=$CLOUD_URL QUILLO_CAPTURE_URL=$CAPTURE_URL QUILLO_APP_IDENTIFIER=$APP_IDENTIFIER \
    npx vite build --config ui/vite.config.ts --outDir "$RUN_DIR/ui" --emptyOutDir --logLevel warn
  # Cache entries, so that a reconfigure CMake starts on its own keeps them.
  cmake -S shell -B "$RUN_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DQUILLO_UI_DIST="$RUN_DIR/ui" -DQUILLO_OUTPUT_DIR="$RUN_DIR" \
    -DQUILLO_SERVER_URL="$CLOUD_URL" -DQUILLO_CAPTURE_URL="$CAPTURE_URL" -DQUILLO_APP_IDENTIFIER="$APP_IDENTIFIER" >/dev/null
  cmake --build "$RUN_DIR" --target quillo
}

if [ "${1:-}" = --build ]; then
  build
  exit
fi

APP=$RUN_DIR/quillo
CLOUD_DATA=${QUILLO_RUN_CLOUD_DATA:-$ROOT/devservices/cloud/data}
CAPTURE_DATA=${QUILLO_RUN_CAPTURE_DATA:-$ROOT/devservices/capture/data}
LOGS=${QUILLO_RUN_LOGS:-$RUN_DIR}
[ -x "$APP" ] || { echo "run: $APP is missing; make run builds it" >&2; exit 1; }
mkdir -p "$LOGS"

pids=()
app=
stop_all() {
  trap - EXIT INT TERM HUP
  set +e
  if [ -n "$app" ]; then kill -TERM "$app" 2>/dev/null; fi
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
}
trap stop_all EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# Each child also gets SIGTERM should this script die without running its traps.
spawn() {
  local log=$1; shift
  setpriv --pdeathsig TERM "$@" >"$log" 2>&1 &
  pids+=($!)
}

# Waits for a service's first line; a service that ends first has failed (a port in use…).
ready() {
  local name=$1 log=$2 pid=$3 line=$4
  for _ in $(seq 300); do
    grep -q "$line" "$log" 2>/dev/null && return 0
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "run: the $name service did not start:" >&2
      cat "$log" >&2
      exit 1
    fi
    sleep 0.1
  done
  echo "run: the $name service did not start within 30 s (see $log)" >&2
  exit 1
}

spawn "$LOGS/cloud.log" "$NODE" --disable-warning=ExperimentalWarning --import tsx devservices/cloud/main.ts \
  --host 127.0.0.1 --port "$CLOUD_PORT" --data "$CLOUD_DATA"
cloud=${pids[-1]}
capture_args=(--port "$CAPTURE_PORT" --data "$CAPTURE_DATA")
if [ "${PHONE:-}" = 1 ]; then capture_args+=(--lan); else capture_args+=(--host 127.0.0.1); fi
spawn "$LOGS/capture.log" "$NODE" --import tsx devservices/capture/main.ts "${capture_args[@]}"
capture=${pids[-1]}
ready cloud "$LOGS/cloud.log" "$cloud" 'Quillo cloud (reference) at'
ready capture "$LOGS/capture.log" "$capture" 'capture service on'

phone_link=$CAPTURE_URL
[ "${PHONE:-}" = 1 ] && phone_link=$(sed -n 's/^phones open codes at //p' "$LOGS/capture.log")
cat <<EOF
Quillo (development build) with the local services, stopped when the app quits:
  cloud          $CLOUD_URL   data: $CLOUD_DATA
  phone capture  $CAPTURE_URL   codes open at $phone_link   data: $CAPTURE_DATA
  their logs     $LOGS/cloud.log, $LOGS/capture.log
Demo accounts:
$(grep -E '^ +[^ ]+@' "$LOGS/cloud.log")
EOF
[ "${PHONE:-}" = 1 ] || echo "  A phone on this network reaches the codes with: make run PHONE=1"

setpriv --pdeathsig TERM "$APP" "$@" &
app=$!
status=0
wait "$app" || status=$?
app=
exit "$status"
