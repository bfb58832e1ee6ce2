#!/usr/bin/env bash
# Builds the fuzz preset and runs every fuzz target for a bounded time, side
# by side, then prints each one's figures (executions, coverage, corpus).
# Usage: scripts/fuzz.sh [seconds per target, default 60] [target ...]
# The working corpus grows in fuzz/corpus-work/<target> (kept between runs,
# not committed), starting from the seeds in fuzz/corpus/<target>; inputs
# that crash land in build/fuzz/artifacts/ and fail the script.
set -uo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(reception decoders run win1250 order_line settings_file trace_file replay http_request desk_front)

if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ is missing (apt-get install clang)"
  exit 1
fi
if ! cmake --preset fuzz >/dev/null || ! cmake --build --preset fuzz -j "$(nproc)" \
     --target "${targets[@]/#/fuzz_}" >/dev/null; then
  echo "fuzz: build failed (rerun: cmake --build --preset fuzz)"
  exit 1
fi

artifacts=build/fuzz/artifacts
logs=build/fuzz/fuzz-logs
mkdir -p "$artifacts" "$logs"
pids=()
for target in "${targets[@]}"; do
  work=fuzz/corpus-work/$target
  mkdir -p "$work"
  build/fuzz/bin/fuzz_$target "$work" "fuzz/corpus/$target" \
    -max_total_time="$seconds" -max_len=4096 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$artifacts/$target-" >"$logs/$target.log" 2>&1 &
  pids+=($!)
done

failed=0
printf '%-14s %12s %10s %8s %8s %8s  %s\n' target executions exec/s cov ft corpus result
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  if wait "${pids[$i]}"; then result=passed; else result=FAILED; failed=1; fi
  log=$logs/$target.log
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  rate=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  last=$(grep -E '^#[0-9]+' "$log" | tail -1)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  corp=$(sed -n 's/.* corp: \([0-9]*\).*/\1/p' <<<"$last")
  printf '%-14s %12s %10s %8s %8s %8s  %s\n' "$target" "${execs:-?}" "${rate:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}" "$result"
  if [ "$result" = FAILED ]; then
    grep -E 'check failed|ERROR:|runtime error|SUMMARY|Test unit written' "$log" | head -5 | sed 's/^/    /'
  fi
done
echo "cov: code edges reached in the code under test and the harness; ft: features; logs in $logs"
exit $failed
