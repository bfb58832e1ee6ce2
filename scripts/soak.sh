#!/usr/bin/env bash
# The station left running: pbxlink-host against pbxlink-sim over loopback TCP,
# reports coming faster than the driver takes them and line faults on, an
# order queued every minute, the host's state polled every second (the front
# desk's /api/status where the host has one, else `pbxlink-host status --json`).
# Every minute it records the host's resident memory (and of it the database's
# pages that the desk's readers have mapped), open descriptors, threads and
# database size; at the end it shows them side by side and checks the
# database against the simulator's ledger: every acknowledged report stored
# once, nothing stored twice, the file sound. With --clock the simulator, the
# host and the orders run under libfaketime (the Debian package faketime) on
# a clock set to that time and going at the real pace, so that a run can
# cross a midnight: the desk's answers then carry the new day's calls.
#
# Usage: scripts/soak.sh [--duration SECONDS] [--sample SECONDS] [--call-every MS] [--out DIR] [--build DIR]
#                        [--busy-desk] [--clock "YYYY-MM-DD HH:MM:SS"] [--day-calls N]
#   --duration  length of the run (default 3600)
#   --sample    seconds between samples (default 60)
#   --call-every  a new call record at the exchange this often (default 1500, about what
#               the driver takes with the faults; 500 keeps a report always waiting)
#   --out       where the run's files go (default a new /tmp/pbxlink-soak.XXXXXX);
#               the programs are copied there first, so a rebuild cannot touch a run
#   --build     the build that has the programs (default build/linux-x64)
#   --busy-desk the front desk used as a busy front desk uses it: its page,
#               /api/calls, /calls.csv and /api/orders, six requests a second
#   --clock     "YYYY-MM-DD HH:MM:SS": the local time the run starts at, for the
#               simulator, the host and the orders (e.g. "$(date +%F) 23:30:00")
#   --day-calls N calls of the station's day, before the run's start, written
#               into the database at the start as if the exchange had sent them
#               earlier in the day: a day as busy as a long run's, at once
# Exit status 0 when nothing was lost or stored twice and the figures stayed flat.
set -uo pipefail
cd "$(dirname "$0")/.."

duration=3600
sample=60
call_every=1500
out=""
build=build/linux-x64
busy_desk=0
clock=""
day_calls=0
while [ $# -gt 0 ]; do
  case "$1" in
    --duration) duration=$2; shift 2 ;;
    --sample) sample=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --call-every) call_every=$2; shift 2 ;;
    --busy-desk) busy_desk=1; shift ;;
    --clock) clock=$2; shift 2 ;;
    --day-calls) day_calls=$2; shift 2 ;;
    *) echo "soak: unknown option $1 (see the head of $0)" >&2; exit 2 ;;
  esac
done
for tool in pbxlink-host pbxlink-sim; do
  [ -x "$build/bin/$tool" ] || { echo "soak: $build/bin/$tool is missing (cmake --build --preset linux-x64)" >&2; exit 1; }
done
# The programs of the station see the clock moved by this many seconds; the
# monotonic clock, which paces the driver's deadlines, is left alone.
clock_offset=0
faked=()
if [ -n "$clock" ]; then
  faketime_lib=$(ls /usr/lib/*/faketime/libfaketimeMT.so.1 2>/dev/null | head -1)
  [ -n "$faketime_lib" ] || { echo "soak: --clock needs libfaketime (apt-get install faketime)" >&2; exit 1; }
  wanted=$(date -d "$clock" +%s 2>/dev/null) || { echo "soak: --clock $clock is not a time (YYYY-MM-DD HH:MM:SS)" >&2; exit 2; }
  clock_offset=$((wanted - $(date +%s)))
  faked=(env LD_PRELOAD="$faketime_lib" FAKETIME="$(printf '%+d' "$clock_offset")" FAKETIME_DONT_FAKE_MONOTONIC=1)
fi
# The station's local time, date(1)'s format as given.
station_date() { date -d "@$(( $(date +%s) + clock_offset + ${2:-0} ))" "$1"; }
command -v sqlite3 >/dev/null || { echo "soak: the sqlite3 program is missing (apt-get install sqlite3)" >&2; exit 1; }
[ -n "$out" ] || out=$(mktemp -d "${TMPDIR:-/tmp}/pbxlink-soak.XXXXXX")
mkdir -p "$out/bin"
cp "$build/bin/pbxlink-host" "$build/bin/pbxlink-sim" "$out/bin/"
cp -P "$build"/bin/libpbxlink.so* "$out/bin/"
host_bin=$out/bin/pbxlink-host
sim_bin=$out/bin/pbxlink-sim
db=$out/soak.db
rm -f "$db" "$db-wal" "$db-shm"
echo "soak: ${duration}s, a sample every ${sample}s, files in $out"
[ -n "$clock" ] && echo "soak: the station's clock starts at $(station_date '+%F %T')"

# The exchange: calls at the chosen pace, wake-up reports at once, every
# fault the line can play.
"${faked[@]}" "$sim_bin" --tcp 0 --quiet --call-every "$call_every" --wakeup-at-once --seed 17 --fault-seed 17 \
  --fault no-answer=0.03 --fault noise=0.03 --fault corrupt=0.03 --fault bad-bcc=0.03 \
  --fault cut-short=0.03 --fault nak-enq=0.03 --fault nak-command=0.05 \
  >"$out/sim.out" 2>"$out/sim.err" &
sim_pid=$!
port=""
for _ in $(seq 100); do
  port=$(sed -n 's/^tcp: [0-9.]*:\([0-9]*\).*/\1/p' "$out/sim.out")
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "soak: the simulator did not start"; cat "$out/sim.err"; kill "$sim_pid"; exit 1; }

poll=""
http_args=()
# Read whole: grep -q would close the pipe on the program, and pipefail
# then takes its SIGPIPE for "no desk".
if "$host_bin" --help 2>&1 | grep -- '--http ' >/dev/null; then
  # A port near the simulator's that nothing listens on.
  http_port=$(( (port % 20000) + 30000 ))
  while ss -Htln "sport = :$http_port" 2>/dev/null | grep -q .; do http_port=$((http_port + 1)); done
  http_args=(--http "127.0.0.1:$http_port")
  poll=desk
else
  poll=database
fi

"${faked[@]}" "$host_bin" --tcp "127.0.0.1:$port" --database "$db" --commands /dev/null "${http_args[@]}" \
  --read-timeout 200 --retry-interval 5 </dev/null >"$out/host.out" 2>"$out/host.err" &
host_pid=$!
sleep 2
kill -0 "$host_pid" 2>/dev/null || { echo "soak: the host did not start"; tail "$out/host.err"; kill "$sim_pid"; exit 1; }
# The day's earlier calls, spread from its midnight to the run's start;
# the ledger knows nothing of them, so they are counted apart.
if [ "$day_calls" -gt 0 ]; then
  for _ in $(seq 100); do
    sqlite3 -readonly "$db" "SELECT 1 FROM call_records LIMIT 0" >/dev/null 2>&1 && break
    sleep 0.1
  done
  day_start=$(station_date '+%F 00:00:00')
  seconds_so_far=$(( $(date +%s) + clock_offset - $(date -d "$day_start" +%s) ))
  sqlite3 "$db" ".timeout 10000" "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < $day_calls)
    INSERT INTO call_records (received_at, call_start, duration_seconds, calling_extension, dialled_number, pulses, stored_at)
    SELECT t, t, 30 + i % 600, CAST(101 + i % 4 AS TEXT), '0' || (1000000 + i), 1 + i % 20, t
      FROM (SELECT i, datetime('$day_start', '+' || (i * $seconds_so_far / $day_calls) || ' seconds') AS t FROM n)" \
    >/dev/null 2>"$out/seed.err" || { echo "soak: the day's calls could not be written: $(cat "$out/seed.err")"; kill "$host_pid" "$sim_pid"; exit 1; }
  echo "soak: $day_calls calls of $(station_date +%F) written before the run"
fi
if [ $poll = database ] && "$host_bin" status --json --database "$db" >/dev/null 2>&1; then poll=status; fi
echo "soak: simulator on 127.0.0.1:$port (pid $sim_pid), host pid $host_pid, polled by: $poll"

can_queue=1

busy_pid=""
if [ $busy_desk -eq 1 ] && [ $poll = desk ]; then
  (
    failed=0
    while :; do
      for path in / /api/calls /calls.csv /api/orders /api/calls /; do
        curl -sf --max-time 5 -o /dev/null "http://127.0.0.1:$http_port$path" || { failed=$((failed + 1)); echo "$failed" >"$out/busy_failed"; }
        sleep 0.16
      done
    done
  ) &
  busy_pid=$!
  echo 0 >"$out/busy_failed"
fi

samples=$out/samples.csv
# day_calls: the calls of the station's day, which the desk's page, /api/calls
# and /calls.csv carry by default.
# anon_kb: of own memory, the anonymous part (the heap, its arenas, the
# stacks); the rest is the programs' and libraries' code and data paged in.
echo "minute,rss_kb,db_map_kb,own_kb,fds,threads,db_bytes,wal_bytes,call_rows,wake_rows,orders,polls_failed,day,day_calls,anon_kb" >"$samples"
polls_failed=0
orders=0
start=$(date +%s)
next_sample=$start
minute=0
# Resident memory counts the database's pages that the desk's readers have
# mapped; they are the file's own pages in the kernel's cache, shared and
# taken back under pressure, and they follow the file's size. They are kept
# in a column of their own, and the process's own memory is the rest.
db_mapped_kb() {
  awk -v db="$db" '
    /^[0-9a-f]+-[0-9a-f]+ / { here = ($6 == db) }
    here && /^Rss:/ { kb += $2 }
    END { print kb + 0 }' "/proc/$host_pid/smaps" 2>/dev/null
}
# A request in flight holds two sockets and some 200 kB of answer for a
# moment: the least of a few looks is what the host keeps.
least_of_looks() {
  local fds="" rss="" anon="" n r a
  for _ in 1 2 3 4 5; do
    n=$(ls "/proc/$host_pid/fd" 2>/dev/null | wc -l)
    read -r r a < <(awk '/^VmRSS:/ {r = $2} /^RssAnon:/ {a = $2} END {print r + 0, a + 0}' "/proc/$host_pid/status" 2>/dev/null)
    { [ -z "$fds" ] || [ "$n" -lt "$fds" ]; } && fds=$n
    { [ -z "$rss" ] || [ "${r:-0}" -lt "$rss" ]; } && rss=${r:-0}
    { [ -z "$anon" ] || [ "${a:-0}" -lt "$anon" ]; } && anon=${a:-0}
    sleep 0.05
  done
  echo "$fds $rss $anon"
}
record() {
  local rss anon mapped fds threads dbb walb calls wakes day day_calls
  read -r fds rss anon < <(least_of_looks)
  mapped=$(db_mapped_kb)
  threads=$(awk '/^Threads:/ {print $2}' "/proc/$host_pid/status" 2>/dev/null)
  dbb=$(stat -c %s "$db" 2>/dev/null || echo 0)
  walb=$(stat -c %s "$db-wal" 2>/dev/null || echo 0)
  calls=$(sqlite3 -readonly "$db" "SELECT count(*) FROM call_records" 2>/dev/null)
  wakes=$(sqlite3 -readonly "$db" "SELECT count(*) FROM wake_up_reports" 2>/dev/null)
  day=$(station_date +%F)
  day_calls=$(sqlite3 -readonly "$db" "SELECT count(*) FROM call_records
    WHERE substr(coalesce(call_start, received_at), 1, 10) = '$day'" 2>/dev/null)
  echo "$minute,${rss:-0},${mapped:-0},$(( ${rss:-0} - ${mapped:-0} )),$fds,${threads:-0},$dbb,$walb,${calls:-0},${wakes:-0},$orders,$polls_failed,$day,${day_calls:-0},${anon:-0}" >>"$samples"
}
while :; do
  now=$(date +%s)
  kill -0 "$host_pid" 2>/dev/null || { echo "soak: the host ended by itself"; break; }
  if [ "$now" -ge "$next_sample" ]; then
    record
    if [ $minute -gt 0 ]; then
      # A wake-up order a minute, for a telephone in turn.
      ext=$((101 + minute % 4))
      if [ $can_queue -eq 1 ] && "${faked[@]}" "$host_bin" queue wake "$ext" "$(station_date +%H:%M 7200)" --database "$db" >/dev/null 2>>"$out/queue.err"; then
        orders=$((orders + 1))
      else
        can_queue=0  # a host without the queue command: say so once, in queue.err
      fi
    fi
    minute=$((minute + 1))
    next_sample=$((start + minute * sample))
    [ $((now - start)) -ge "$duration" ] && break
  fi
  case $poll in
    desk) curl -sf --max-time 5 "http://127.0.0.1:$http_port/api/status" >/dev/null || polls_failed=$((polls_failed + 1)) ;;
    status) "$host_bin" status --json --database "$db" >/dev/null 2>&1 || polls_failed=$((polls_failed + 1)) ;;
    database) sqlite3 -readonly "$db" "SELECT count(*) FROM call_records" >/dev/null 2>&1 || polls_failed=$((polls_failed + 1)) ;;
  esac
  sleep 1
done

[ -n "$busy_pid" ] && { kill "$busy_pid" 2>/dev/null; wait "$busy_pid" 2>/dev/null; }
kill -TERM "$host_pid" 2>/dev/null
wait "$host_pid"
host_status=$?
kill -TERM "$sim_pid" 2>/dev/null
wait "$sim_pid"

echo
echo "=== samples (host process; database and WAL in bytes)"
column -s, -t "$samples"
echo
echo "=== host"
tail -8 "$out/host.out"
echo "exit status $host_status"
echo
echo "=== check against the ledger"
acked_calls=$(grep -cE '^ *#[0-9]+ 00 .*: acknowledged' "$out/sim.out")
acked_wakes=$(grep -cE '^ *#[0-9]+ 4[0-2] .*: acknowledged' "$out/sim.out")
calls=$(( $(sqlite3 -readonly "$db" "SELECT count(*) FROM call_records") - day_calls ))
wakes=$(sqlite3 -readonly "$db" "SELECT count(*) FROM wake_up_reports")
twice=$(sqlite3 -readonly "$db" "SELECT count(*) FROM (SELECT 1 FROM call_records GROUP BY call_start,
  calling_extension, duration_seconds, pulses, dialled_number HAVING count(*) > 1)")
integrity=$(sqlite3 -readonly "$db" "PRAGMA integrity_check")
sent_again=$(grep -c 'already stored, sent again' "$out/host.out")
echo "call records: $acked_calls acknowledged in the ledger, $calls in the database, $twice stored twice"
[ "$day_calls" -gt 0 ] && echo "(and the $day_calls calls written at the start)"
echo "wake-up reports: $acked_wakes acknowledged in the ledger, $wakes in the database"
echo "reports the exchange sent again and the host recognised: $sent_again"
echo "orders queued: $orders; $(grep -E '^commands:' "$out/sim.out")"
echo "front desk or status polls that failed: $polls_failed"
[ -n "$busy_pid" ] && echo "busy front desk requests that failed: $(cat "$out/busy_failed")"
echo "integrity_check: $integrity"
grep -E '^(faults played|protocol violations)' "$out/sim.out"

failed=0
[ "$host_status" -eq 0 ] || { echo "FAIL: the host ended with status $host_status"; failed=1; }
# Fewer rows than acknowledgements is a loss; more would be reports stored
# whose ACK never reached the exchange, which sends them again (recognised).
[ "$calls" -ge "$acked_calls" ] || { echo "FAIL: call records lost: ledger $acked_calls, database $calls"; failed=1; }
[ "$wakes" -ge "$acked_wakes" ] || { echo "FAIL: wake-up reports lost: ledger $acked_wakes, database $wakes"; failed=1; }
[ "$calls" -eq "$acked_calls" ] && [ "$wakes" -eq "$acked_wakes" ] ||
  echo "note: stored but not acknowledged: $((calls - acked_calls)) call records, $((wakes - acked_wakes)) wake-up reports"
[ "$twice" -eq 0 ] || { echo "FAIL: $twice call records stored twice"; failed=1; }
[ "$integrity" = ok ] || { echo "FAIL: integrity_check: $integrity"; failed=1; }

# Flat: from minute 20 (the quarter point in a short run; before it the host
# warms up) to the end, the process's own memory within 5 % and threads not
# at all. The desk keeps up to four readers, two descriptors each, and a
# third or fourth opens only when requests meet, so descriptors are judged
# by their highest: no higher in the second half than in the first. The
# readers' mapping of the database may grow only with the file, at most a
# pooled reader's view of it each.
awk -F, -v failed="$failed" -v sample="$sample" -v readers=4 '
  NR > 1 { n++; rss[n] = $2; map[n] = $3; own[n] = $4; fds[n] = $5; thr[n] = $6; db[n] = $7; wal[n] = $8; rows[n] = $9 + $10
           at[n] = $1; day[n] = $13; dcalls[n] = $14; anon[n] = $15; if (n > 1 && day[n] != day[n - 1] && !midnight) midnight = n }
  END {
    # Across a midnight: what the host held with the old day in its answers,
    # and the least it held with the new one.
    if (midnight) {
      low = midnight
      for (i = midnight; i <= n; i++) if (own[i] < own[low]) low = i
      printf "midnight between minutes %d and %d: own memory %d kB with the %d calls of %s in the answers; the least after it %d kB (minute %d, %d calls of %s)\n",
        at[midnight - 1], at[midnight], own[midnight - 1], dcalls[midnight - 1], day[midnight - 1], own[low], at[low], dcalls[low], day[low]
    }
    if (n < 8) { print "too few samples to judge flatness (" n ")"; exit failed }
    a = int(1200 / sample) + 1
    if (a > int(n / 4) + 1) a = int(n / 4) + 1
    b = n
    growth = (own[b] - own[a]) / own[a] * 100
    printf "own memory (resident less the mapped database): %d kB at sample %d, %d kB at sample %d (%+.1f %%)\n", own[a], a, own[b], b, growth
    printf "of it anonymous (heap, arenas, stacks): %d kB then %d kB\n", anon[a], anon[b]
    printf "resident memory: %d kB then %d kB (%+.1f %%); the mapped database: %d kB then %d kB, the file %d kB then %d kB\n",
      rss[a], rss[b], (rss[b] - rss[a]) / rss[a] * 100, map[a], map[b], db[a] / 1024, db[b] / 1024
    m = int((a + b) / 2)
    for (i = a; i <= b; i++) {
      if (i <= m && fds[i] > fmax1) fmax1 = fds[i]
      if (i > m && fds[i] > fmax2) fmax2 = fds[i]
    }
    printf "descriptors: at most %d in samples %d to %d, at most %d in %d to %d; threads: %d then %d\n", fmax1, a, m, fmax2, m + 1, b, thr[a], thr[b]
    # The WAL is checkpointed at its own pace: the file and its log together.
    if (rows[m] > rows[a] && rows[b] > rows[m])
      printf "database and WAL: %.0f bytes per row stored from sample %d to %d, %.0f from %d to %d\n",
        (db[m] + wal[m] - db[a] - wal[a]) / (rows[m] - rows[a]), a, m, (db[b] + wal[b] - db[m] - wal[m]) / (rows[b] - rows[m]), m, b
    if (growth > 5) { print "FAIL: the host'"'"'s own memory grew by more than 5 %"; failed = 1 }
    if (map[b] * 1024 > readers * (db[b] + 4096)) { print "FAIL: the mapped database is larger than the readers'"'"' views of the file"; failed = 1 }
    if (fmax2 > fmax1) { print "FAIL: descriptors grew"; failed = 1 }
    if (thr[b] > thr[a]) { print "FAIL: threads grew"; failed = 1 }
    exit failed
  }' "$samples"
failed=$?
[ $failed -eq 0 ] && echo "soak: passed" || echo "soak: FAILED"
exit $failed
