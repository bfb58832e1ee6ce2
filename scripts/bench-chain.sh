#!/bin/bash
# The chain's benchmarks, against a throw-away PostgreSQL on loopback (as the
# chain's tests start theirs; never the machine's own cluster):
#   drain   a backlog of RECORDS (1,000,000) waiting in one station, forwarded
#   lag     the station's commit to the central commit, p50 and p99, with
#           reports arriving as fast as the driver takes them (LAG_SECONDS, 60)
#   twenty  20 stations at once, each with a backlog of 50,000: records/s in all
#   idle    the idle station's CPU with --central set, and without (IDLE_SECONDS, 60)
#   reconnect  how soon a station forwards again once the server is back after
#           DOWN_SECONDS (90) down (not in the default set)
#
#   scripts/bench-chain.sh [drain] [lag] [twenty] [idle]    (all by default;
#                          BUILD_DIR=build/linux-x64, RECORDS, LAG_SECONDS, IDLE_SECONDS)
# Needs postgresql-15, sqlite3 and python3; figures go in docs/performance.md.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build/linux-x64}
RECORDS=${RECORDS:-1000000}
LAG_SECONDS=${LAG_SECONDS:-60}
IDLE_SECONDS=${IDLE_SECONDS:-60}
PG_BIN=${PBXLINK_PG_BIN:-/usr/lib/postgresql/15/bin}
cases=("$@")
[ ${#cases[@]} -eq 0 ] && cases=(drain lag twenty idle)

cmake --build "$BUILD_DIR" -j6 --target pbxlink-host pbxlink_host_idle_bench >/dev/null
host="$PWD/$BUILD_DIR/bin/pbxlink-host"

work=$(mktemp -d /tmp/pbxlink-chain-bench.XXXXXX)
chmod 755 "$work"
pgdir="$work/pg"
mkdir "$pgdir"
as_pg=()
if [ "$(id -u)" -eq 0 ]; then chown nobody "$pgdir"; as_pg=(runuser -u nobody --); fi
pids=()
finish() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    "${as_pg[@]}" "$PG_BIN/pg_ctl" -D "$pgdir/data" -m fast -w stop >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap finish EXIT
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"${as_pg[@]}" "$PG_BIN/initdb" -D "$pgdir/data" -U admin --auth-local=trust --auth-host=scram-sha-256 -E UTF8 \
    --no-locale >/dev/null
# A server as a chain would run it: fsync on, the defaults but for connections.
"${as_pg[@]}" "$PG_BIN/pg_ctl" -D "$pgdir/data" -l "$pgdir/server.log" -w \
    -o "-k $pgdir -p $port -c listen_addresses=127.0.0.1 -c max_connections=120" start >/dev/null
psql_admin() { "${as_pg[@]}" "$PG_BIN/psql" -h "$pgdir" -p "$port" -U admin -d chain -qAtX "$@"; }
"${as_pg[@]}" "$PG_BIN/psql" -h "$pgdir" -p "$port" -U admin -d postgres -qc "CREATE DATABASE chain"
"$host" central-init --central "host=$pgdir port=$port user=admin dbname=chain" >/dev/null

n=0
# A station's role and row: bench_$n, its password in $work/bench_$n.password.
station() {
    n=$((n + 1))
    local pw
    pw=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
    (umask 077; printf '%s\n' "$pw" >"$work/bench_$n.password")
    psql_admin -v pw="$pw" >/dev/null <<SQL
CREATE ROLE bench_$n LOGIN IN ROLE pbxlink_station;
ALTER ROLE bench_$n PASSWORD :'pw';
INSERT INTO pbxlink.stations (name, role) VALUES ('bench-$n', 'bench_$n');
SQL
}
# Station $n's options but the link's.
central_args() {
    echo "--database $work/bench_$1.db --central-password-file $work/bench_$1.password --station-id bench-$1"
}
conn() { echo "host=127.0.0.1 port=$port dbname=chain user=bench_$1 sslmode=disable"; }
# The database made and its outbox with it (a first run that cannot reach
# the central database), then COUNT calls in one transaction.
backlog() {
    local db="$work/bench_$1.db" count=$2
    "$host" --database "$db" --central "host=127.0.0.1 port=1 dbname=chain user=x" --station-id x \
        --sim-calls 0 --sim-call-every 0 --duration 1 --commands /dev/null >/dev/null 2>&1
    sqlite3 "$db" >/dev/null <<SQL
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $count)
INSERT INTO call_records (received_at, call_start, duration_seconds, calling_extension, dialled_number, pulses,
                          stored_at, cost_micros, currency)
SELECT datetime('2026-01-01', '+' || i || ' seconds'), datetime('2026-01-01', '+' || i || ' seconds'), i % 600,
       100 + i % 50, '00385' || i, i % 13, datetime('now'), (i % 13) * 250000, 'EUR' FROM n;
COMMIT;
SQL
}
waiting() { sqlite3 "$work/bench_$1.db" "SELECT count(*) FROM central_outbox WHERE sent_ms IS NULL"; }
run_host() {  # station, then more options; the pid in $!
    local k=$1
    shift
    # shellcheck disable=SC2046
    "$host" $(central_args "$k") --central "$(conn "$k")" --commands /dev/null "$@" >>"$work/host.log" 2>&1 &
    pids+=($!)
}
now() { date +%s.%N; }

for c in "${cases[@]}"; do
case $c in
drain)
    station
    backlog "$n" "$RECORDS"
    start=$(now)
    run_host "$n" --sim-calls 0 --sim-call-every 0
    pid=$!
    while [ "$(waiting "$n")" -gt 0 ]; do sleep 0.1; done
    end=$(now)
    kill "$pid"; wait "$pid" || true
    python3 -c "t=$end-$start; print('drain: %d records in %.1f s: %.0f records/s' % ($RECORDS, t, $RECORDS/t))"
    ;;
lag)
    station
    run_host "$n" --sim-calls 0 --sim-call-every 1 --duration "$LAG_SECONDS"
    wait $!
    sqlite3 -separator ' ' "$work/bench_$n.db" "SELECT record_id, queued_ms FROM central_outbox WHERE kind = 1" \
        >"$work/queued"
    psql_admin -F ' ' -c "SELECT record_id, (extract(epoch FROM forwarded_at) * 1000)::bigint FROM pbxlink.call_records
                          WHERE station_id = (SELECT id FROM pbxlink.stations WHERE name = 'bench-$n')" >"$work/central"
    python3 - "$work/queued" "$work/central" <<'PY'
import sys
q = dict(map(int, l.split()) for l in open(sys.argv[1]))
lags = sorted(int(l.split()[1]) - q[int(l.split()[0])] for l in open(sys.argv[2]) if int(l.split()[0]) in q)
p = lambda f: lags[min(len(lags) - 1, int(f * len(lags)))]
print("lag: %d records; p50 %d ms, p99 %d ms, max %d ms" % (len(lags), p(0.5), p(0.99), lags[-1]))
PY
    ;;
twenty)
    first=$((n + 1))
    for _ in $(seq 20); do station; backlog "$n" 50000; done
    start=$(now)
    for k in $(seq "$first" "$n"); do run_host "$k" --sim-calls 0 --sim-call-every 0; done
    for k in $(seq "$first" "$n"); do while [ "$(waiting "$k")" -gt 0 ]; do sleep 0.1; done; done
    end=$(now)
    python3 -c "t=$end-$start; print('twenty: 20 x 50000 records in %.1f s: %.0f records/s in all' % (t, 1000000/t))"
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    ;;
idle)
    # The host's idle bench (an answering simulator over TCP, the host's
    # threads' run time), with and without the chain's settings.
    station
    echo "idle, central set:"
    "$BUILD_DIR/bin/pbxlink_host_idle_bench" --seconds "$IDLE_SECONDS" --host-arg --central --host-arg "$(conn "$n")" \
        --host-arg --central-password-file --host-arg "$work/bench_$n.password" \
        --host-arg --station-id --host-arg "bench-$n" | head -3
    echo "idle, no central:"
    "$BUILD_DIR/bin/pbxlink_host_idle_bench" --seconds "$IDLE_SECONDS" | head -3
    ;;
reconnect)
    # The server stopped for DOWN_SECONDS (long enough for the longest wait
    # after failures), then started again: how soon the backlog is in.
    station
    run_host "$n" --sim-calls 0 --sim-call-every 200
    pid=$!
    sleep 3
    "${as_pg[@]}" "$PG_BIN/pg_ctl" -D "$pgdir/data" -m fast -w stop >/dev/null
    sleep "${DOWN_SECONDS:-90}"
    behind=$(waiting "$n")
    "${as_pg[@]}" "$PG_BIN/pg_ctl" -D "$pgdir/data" -l "$pgdir/server.log" -w \
        -o "-k $pgdir -p $port -c listen_addresses=127.0.0.1 -c max_connections=120" start >/dev/null
    start=$(now)
    while [ "$(waiting "$n")" -ge "$behind" ]; do sleep 0.05; done
    end=$(now)
    kill "$pid"; wait "$pid" || true
    python3 -c "print('reconnect: after ${DOWN_SECONDS:-90} s down, $behind waiting: forwarding again %.2f s after the server was up' % ($end-$start))"
    ;;
*) echo "bench-chain: unknown case '$c' (drain, lag, twenty, idle, reconnect)" >&2; exit 2 ;;
esac
done
