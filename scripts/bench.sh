#!/usr/bin/env bash
# Builds the benchmark program with the linux-x64 preset's settings (in
# build/bench) and runs it from a copy in a fresh temporary directory, so the
# trace can also be written beside the running program, as a host's would be.
# Every figure is printed, then a summary against the goals; the results are
# also kept as JSON in build/bench/last-run.json.
#
# Usage: scripts/bench.sh [--quick | --long] [pbxlink_bench or Google Benchmark flags]
#   (default: about 3 minutes; --quick about 20 seconds, --long about 25 minutes)
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/bench
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! cmake --preset linux-x64 -B "$build" -DPBXLINK_BUILD_TESTS=OFF -DPBXLINK_BUILD_TOOLS=OFF >"$log" 2>&1 ||
   ! cmake --build "$build" --target pbxlink_bench -j "$(nproc 2>/dev/null || echo 2)" >>"$log" 2>&1; then
  cat "$log"
  echo "scripts/bench.sh: the benchmark program was not built (on Debian: apt-get install libbenchmark-dev)" >&2
  exit 1
fi

run_dir=$(mktemp -d "${TMPDIR:-/tmp}/pbxlink-bench-run.XXXXXX")
trap 'rm -f "$log"; rm -rf "$run_dir"' EXIT
cp "$build/bin/pbxlink_bench" "$run_dir/"
"$run_dir/pbxlink_bench" --trace-beside-program \
  --benchmark_out="$PWD/$build/last-run.json" --benchmark_out_format=json "$@"
