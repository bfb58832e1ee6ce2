#!/bin/sh
# The demo: builds the driver, the simulator and the reference host, then
# runs the host against the built-in simulator for about half a minute.
# Calls are charged as they come, a wake-up order is sent and answered,
# a class change is sent, and the summary and a CSV export close the run.
#
#   scripts/demo.sh            (BUILD_DIR=build/demo by default)
set -eu

cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build/demo}
SECONDS_TO_RUN=${SECONDS_TO_RUN:-30}

# What the build needs on a fresh Debian machine.
missing=""
command -v cmake >/dev/null 2>&1 || missing="$missing cmake"
command -v make >/dev/null 2>&1 || missing="$missing make"
command -v g++ >/dev/null 2>&1 || missing="$missing g++"
[ -f /usr/include/sqlite3.h ] || missing="$missing libsqlite3-dev"
if [ -n "$missing" ]; then
    echo "demo: installing$missing"
    if [ "$(id -u)" -eq 0 ]; then
        apt-get update -qq && apt-get install -y -qq --no-install-recommends $missing
    else
        sudo apt-get update -qq && sudo apt-get install -y -qq --no-install-recommends $missing
    fi
fi

echo "demo: building in $BUILD_DIR"
cmake --preset linux-x64 -B "$BUILD_DIR" -DPBXLINK_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)" --target pbxlink-host >/dev/null

db="$BUILD_DIR/demo.db"
rm -f "$db" "$db-wal" "$db-shm"
wake_at=$(date -d '+2 min' +%H:%M)

echo "demo: running pbxlink-host against the simulator for $SECONDS_TO_RUN s"
echo
# The orders come on standard input while the host runs, as an operator
# would type them.
{
    sleep 3
    echo "wake 101 $wake_at"
    sleep 8
    echo "class 102 31"
} | "$BUILD_DIR/bin/pbxlink-host" --simulate --database "$db" --duration "$SECONDS_TO_RUN" \
        --retry-interval 5 --read-timeout 500 \
        --sim-calls 2 --sim-call-every 4000 --sim-wakeup-at-once

echo
echo "demo: the call records for billing, as CSV:"
"$BUILD_DIR/bin/pbxlink-host" export --database "$db"
