#!/usr/bin/env bash
# Installs what is missing, then configures, builds and tests every target:
# linux-x64, linux-i386, windows-i686 (under Wine) and sanitize.
# Usage: scripts/test-all.sh [preset ...]
set -uo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh || { echo "could not install the build dependencies"; exit 1; }

presets=("$@")
[ ${#presets[@]} -eq 0 ] && presets=(linux-x64 linux-i386 windows-i686 sanitize)
jobs=$(nproc 2>/dev/null || echo 2)
export WINEDEBUG=-all

failed=()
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
  ctest --preset "$preset" -j "$jobs" || failed+=("$preset")
  unset WINEPREFIX
done

echo "=== summary"
for preset in "${presets[@]}"; do
  if printf '%s\n' "${failed[@]}" | grep -qx "$preset"; then echo "$preset: FAILED"; else echo "$preset: passed"; fi
done
[ ${#failed[@]} -eq 0 ]
