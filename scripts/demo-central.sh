#!/bin/bash
# The chain's demo: a throw-away PostgreSQL (initdb into a temporary folder,
# its socket there, a free loopback port; never the machine's own cluster),
# the central schema made by central-init, one station's role, and a station
# against the simulator forwarding every call to it; chain-report's table
# ends the run, and the server and its folder go.
#
#   scripts/demo-central.sh    (or scripts/demo.sh --central; BUILD_DIR=build/demo,
#                              SECONDS_TO_RUN=20)
set -euo pipefail

cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build/demo}
SECONDS_TO_RUN=${SECONDS_TO_RUN:-20}
PG_BIN=${PBXLINK_PG_BIN:-/usr/lib/postgresql/15/bin}

if ! scripts/install-deps.sh demo; then
    echo "demo: the packages it needs could not be installed" >&2
    exit 1
fi
if [ ! -x "$PG_BIN/initdb" ]; then
    echo "demo: no PostgreSQL server in $PG_BIN; as root: apt-get install postgresql-15" >&2
    exit 1
fi

echo "demo: building in $BUILD_DIR"
mkdir -p "$BUILD_DIR"
cmake --preset linux-x64 -B "$BUILD_DIR" -DPBXLINK_BUILD_TESTS=OFF >"$BUILD_DIR/configure.log" 2>&1 ||
    { cat "$BUILD_DIR/configure.log" >&2; exit 1; }
cmake --build "$BUILD_DIR" -j"${BUILD_JOBS:-$(nproc)}" --target pbxlink-host >/dev/null
host="$BUILD_DIR/bin/pbxlink-host"

work=$(mktemp -d /tmp/pbxlink-chain-demo.XXXXXX)
chmod 755 "$work"
pgdir="$work/pg"
mkdir "$pgdir"
as_pg=()
# PostgreSQL will not run as root: the server runs as nobody.
if [ "$(id -u)" -eq 0 ]; then
    chown nobody "$pgdir"
    as_pg=(runuser -u nobody --)
fi
stop_server() {
    "${as_pg[@]}" "$PG_BIN/pg_ctl" -D "$pgdir/data" -m fast -w stop >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap stop_server EXIT

port=
for _ in $(seq 50); do
    p=$(shuf -i 20000-60000 -n 1)
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then port=$p; break; fi
done
[ -n "$port" ] || { echo "demo: no free port found" >&2; exit 1; }

echo "demo: a throw-away PostgreSQL in $pgdir on 127.0.0.1:$port"
"${as_pg[@]}" "$PG_BIN/initdb" -D "$pgdir/data" -U admin --auth-local=trust --auth-host=scram-sha-256 \
    -E UTF8 --no-locale --no-sync >"$work/initdb.log" 2>&1 || { cat "$work/initdb.log" >&2; exit 1; }
"${as_pg[@]}" "$PG_BIN/pg_ctl" -D "$pgdir/data" -l "$pgdir/server.log" -w \
    -o "-k $pgdir -p $port -c listen_addresses=127.0.0.1" start >/dev/null
"${as_pg[@]}" "$PG_BIN/psql" -h "$pgdir" -p "$port" -U admin -d postgres -qc "CREATE DATABASE chain" >/dev/null
admin="host=$pgdir port=$port user=admin dbname=chain"
"$host" central-init --central "$admin"

# One station added, as docs/chain.md says; its password made here, kept in
# a file of mode 0600 and never on a command line.
password=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
umask 077
printf '%s\n' "$password" >"$work/station.password"
umask 022
"${as_pg[@]}" "$PG_BIN/psql" -h "$pgdir" -p "$port" -U admin -d chain -q -v ON_ERROR_STOP=1 \
    -v pw="$password" >/dev/null <<'SQL'
CREATE ROLE demo_station LOGIN IN ROLE pbxlink_station;
ALTER ROLE demo_station PASSWORD :'pw';
INSERT INTO pbxlink.stations (name, role) VALUES ('demo-hotel', 'demo_station');
SQL

db="$work/station.db"
echo "demo: a station against the simulator for $SECONDS_TO_RUN s, forwarding to the central database"
echo
"$host" --simulate --database "$db" --duration "$SECONDS_TO_RUN" --pulse-price 0.25 \
    --sim-calls 3 --sim-call-every 1500 --commands /dev/null \
    --central "host=127.0.0.1 port=$port dbname=chain user=demo_station sslmode=disable" \
    --central-password-file "$work/station.password" --station-id demo-hotel | grep -E "host: charged|central:" || true
echo
"$host" status --database "$db" | grep -E "^(today|central)"
echo
"$host" chain-report --central "$admin" --month "$(date +%Y-%m)"
