#!/usr/bin/env bash
# Installs what is missing, then configures, builds and tests every target:
# linux-x64, linux-i386, windows-i686 and windows-x64 (under Wine) and
# sanitize; then the vendor kit (packages, example hosts: scripts/test-kit.sh)
# and a new machine's first contact in a fresh Debian 12 root (the demo, the
# packages' install, run and purge: scripts/test-fresh-root.sh).
# With no arguments the fuzz targets then run for a bounded time
# (PBXLINK_FUZZ_SECONDS each, 60 by default).
# Usage: scripts/test-all.sh [preset ...]
set -uo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh tests || { echo "could not install the test dependencies"; exit 1; }

presets=("$@")
fuzz=0
[ ${#presets[@]} -eq 0 ] && { presets=(linux-x64 linux-i386 windows-i686 windows-x64 sanitize); fuzz=1; }
jobs=$(nproc 2>/dev/null || echo 2)
export WINEDEBUG=-all

failed=()
skipped=()
for preset in "${presets[@]}"; do
  echo "=== $preset"
  if ! cmake --preset "$preset" >/dev/null || ! cmake --build --preset "$preset" -j "$jobs" >/dev/null; then
    echo "build failed: $preset (rerun: cmake --build --preset $preset)"
    failed+=("$preset")
    continue
  fi
  if [ "$preset" = windows-i686 ]; then
    export WINEPREFIX="$PWD/build/windows-i686/wineprefix"
    [ -f "$WINEPREFIX/system.reg" ] || wineboot --init >/dev/null 2>&1
    wineserver -w 2>/dev/null || true
  fi
  if [ "$preset" = windows-x64 ]; then
    export WINEPREFIX="$PWD/build/windows-x64/wineprefix" WINEARCH=win64
    [ -f "$WINEPREFIX/system.reg" ] || wineboot --init >/dev/null 2>&1
    wineserver -w 2>/dev/null || true
  fi
  ctest --preset "$preset" -j "$jobs" || failed+=("$preset")
  if [ "$preset" = linux-x64 ]; then
    echo "--- fault sweep"
    build/linux-x64/bin/pbxlink_reliability_tests --gtest_filter=FaultSweep.EveryCallbackEveryFault 2>&1 |
      sed -n '/^Fault sweep/,/sessions,/p'
    echo "--- storage fault sweep"
    build/linux-x64/bin/pbxlink_host_reliability_tests --gtest_filter=StorageFaults.EveryFileOperationEveryFault 2>&1 |
      sed -n '/^Storage fault sweep/,/sessions,/p'
  fi
  unset WINEPREFIX WINEARCH
done

# The vendor kit: packages and example hosts, against the builds made above.
if printf '%s\n' "${presets[@]}" | grep -qx linux-x64 && ! printf '%s\n' "${failed[@]}" | grep -qx linux-x64; then
  echo "=== kit"
  scripts/test-kit.sh || failed+=(kit)
  presets+=(kit)
  echo "=== fresh root"
  started=$SECONDS
  scripts/test-fresh-root.sh
  case $? in
    0) ;;
    77) skipped+=(fresh-root) ;;
    *) failed+=(fresh-root) ;;
  esac
  echo "fresh root: $((SECONDS - started)) s in all"
  presets+=(fresh-root)
fi

if [ $fuzz -eq 1 ]; then
  echo "=== fuzz"
  scripts/fuzz.sh "${PBXLINK_FUZZ_SECONDS:-60}" || failed+=(fuzz)
  presets+=(fuzz)
fi

echo "=== summary"
for preset in "${presets[@]}"; do
  if printf '%s\n' "${failed[@]}" | grep -qx "$preset"; then echo "$preset: FAILED"
  elif printf '%s\n' "${skipped[@]}" | grep -qx "$preset"; then echo "$preset: skipped"
  else echo "$preset: passed"; fi
done
[ ${#failed[@]} -eq 0 ]
