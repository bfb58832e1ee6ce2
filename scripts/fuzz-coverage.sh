#!/usr/bin/env bash
# Line coverage of the driver's sources by the fuzz corpora (the committed
# seeds and whatever scripts/fuzz.sh has grown in fuzz/corpus-work), from a
# clang source-based coverage build in build/fuzz-cov.
# Usage: scripts/fuzz-coverage.sh [show]   (show: print the missed lines too)
set -uo pipefail
cd "$(dirname "$0")/.."

build=build/fuzz-cov
targets=(reception decoders run)
cmake -S . -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPBXLINK_FUZZ=ON -DPBXLINK_BUILD_TESTS=OFF -DPBXLINK_BUILD_TOOLS=OFF \
  "-DCMAKE_C_FLAGS=-fprofile-instr-generate -fcoverage-mapping" \
  "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link -fprofile-instr-generate -fcoverage-mapping" \
  "-DCMAKE_EXE_LINKER_FLAGS=-fprofile-instr-generate" >/dev/null || exit 1
cmake --build "$build" -j "$(nproc)" --target "${targets[@]/#/fuzz_}" >/dev/null || exit 1

objects=()
rm -f "$build"/*.profraw
for target in "${targets[@]}"; do
  corpora=("fuzz/corpus/$target")
  [ -d "fuzz/corpus-work/$target" ] && corpora+=("fuzz/corpus-work/$target")
  LLVM_PROFILE_FILE="$build/$target.profraw" "$build/bin/fuzz_$target" -runs=0 "${corpora[@]}" >/dev/null 2>&1
  [ "$target" != run ] && objects+=(-object "$build/bin/fuzz_$target")
done
llvm-profdata merge -o "$build/fuzz.profdata" "$build"/*.profraw || exit 1
llvm-cov report "$build/bin/fuzz_run" "${objects[@]}" -instr-profile="$build/fuzz.profdata" \
  -ignore-filename-regex='(posix|win32)_platform' src 2>/dev/null
if [ "${1:-}" = show ]; then
  llvm-cov show "$build/bin/fuzz_run" "${objects[@]}" -instr-profile="$build/fuzz.profdata" \
    -ignore-filename-regex='(posix|win32)_platform' src 2>/dev/null | grep -E '^/|^ +[0-9]+\| +0\|'
fi
