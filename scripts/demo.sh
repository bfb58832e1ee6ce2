#!/bin/sh
# The demo: installs what it lacks, builds the driver, the simulator and the
# reference host, then runs the host against the built-in simulator for about
# half a minute. Calls are charged as they come (at a price per pulse), the
# front desk serves its page on loopback, a wake-up order is sent and
# answered, a class change is sent, and the summary and a CSV export close
# the run.
#
#   scripts/demo.sh           (BUILD_DIR=build/demo, SECONDS_TO_RUN=30, DESK_PORT=0: any free port,
#                             BUILD_JOBS=nproc)
#   scripts/demo.sh --desk    the same, then the station keeps running, its
#                             front desk open in the browser, until Ctrl-C
#   scripts/demo.sh --central a throw-away PostgreSQL and a station forwarding
#                             to it, then chain-report's table (scripts/demo-central.sh)
set -eu

cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build/demo}
SECONDS_TO_RUN=${SECONDS_TO_RUN:-30}
DESK_PORT=${DESK_PORT:-0}

desk=0
case "${1:-}" in
    "") ;;
    --desk) desk=1 ;;
    --central) exec scripts/demo-central.sh ;;
    *) echo "usage: scripts/demo.sh [--desk | --central]" >&2; exit 2 ;;
esac

if ! scripts/install-deps.sh demo; then
    echo "demo: the packages it needs could not be installed; as root: apt-get install" \
         "$(scripts/install-deps.sh --list demo | tr '\n' ' ')" >&2
    exit 1
fi

echo "demo: building in $BUILD_DIR"
mkdir -p "$BUILD_DIR"
if ! cmake --preset linux-x64 -B "$BUILD_DIR" -DPBXLINK_BUILD_TESTS=OFF >"$BUILD_DIR/configure.log" 2>&1; then
    cat "$BUILD_DIR/configure.log" >&2
    echo "demo: cmake could not configure the build (the log is above)" >&2
    exit 1
fi
cmake --build "$BUILD_DIR" -j"${BUILD_JOBS:-$(nproc)}" --target pbxlink-host >/dev/null

db="$BUILD_DIR/demo.db"
rm -f "$db" "$db-wal" "$db-shm"
wake_at=$(date -d '+2 min' +%H:%M)
# Without --duration the host runs until a signal.
until_option="--duration $SECONDS_TO_RUN"
[ $desk -eq 1 ] && until_option=""

if [ $desk -eq 1 ]; then
    echo "demo: running pbxlink-host against the simulator until Ctrl-C;"
else
    echo "demo: running pbxlink-host against the simulator for $SECONDS_TO_RUN s;"
fi
if [ $desk -eq 1 ]; then
    echo "demo: open the front desk at the address after 'host: front desk at'; Ctrl-C ends the run"
else
    echo "demo: the front desk's address follows 'host: front desk at' (scripts/demo.sh --desk keeps it open)"
fi
echo
# The orders come on standard input while the host runs, as an operator
# would type them. Ctrl-C reaches the host, which ends its run in order;
# the script itself goes on to the export.
trap : INT
{
    sleep 3
    echo "wake 101 $wake_at"
    sleep 8
    echo "class 102 31"
} | "$BUILD_DIR/bin/pbxlink-host" --simulate --database "$db" $until_option \
        --retry-interval 5 --read-timeout 500 --pulse-price 0.25 \
        --http "127.0.0.1:$DESK_PORT" \
        --sim-calls 2 --sim-call-every 4000 --sim-wakeup-at-once

echo
echo "demo: the call records for billing, as CSV:"
"$BUILD_DIR/bin/pbxlink-host" export --database "$db"
