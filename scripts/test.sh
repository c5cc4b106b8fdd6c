#!/usr/bin/env bash
# Installs what the project needs, then builds and runs every test: a normal build, a build with
# AddressSanitizer and UndefinedBehaviorSanitizer, the tests labelled "tsan" under
# ThreadSanitizer, and each fuzz target for a short time from its seed corpus.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)
fuzz_seconds=${QUARN_FUZZ_SECONDS:-20}
passed=0
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1}

count_tests() {  # build dir, extra ctest arguments
  ctest --test-dir "$1" -N "${@:2}" | sed -n 's/^Total Tests: //p'
}

run_ctest() {  # name, build dir, extra ctest arguments
  echo "=== $1: tests"
  ctest --test-dir "$2" --output-on-failure -j"$jobs" "${@:3}"
  passed=$((passed + $(count_tests "$2" "${@:3}")))
}

echo "=== normal build"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j"$jobs"
run_ctest normal build/release

echo "=== address and undefined-behaviour sanitizer build"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUARN_SANITIZE=address,undefined >/dev/null
cmake --build build/asan -j"$jobs"
run_ctest sanitizers build/asan

echo "=== thread sanitizer build"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARN_SANITIZE=thread >/dev/null
cmake --build build/tsan -j"$jobs" --target tsan_tests
if [ "$(count_tests build/tsan -L tsan)" -gt 0 ]; then
  run_ctest thread-sanitizer build/tsan -L tsan
fi

echo "=== fuzz targets"
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQUARN_FUZZ=ON >/dev/null
fuzzers=()
while IFS= read -r line; do
  [ -n "$line" ] && fuzzers+=("$line")
done < build/fuzz/fuzzers.txt
if [ "${#fuzzers[@]}" -gt 0 ]; then
  cmake --build build/fuzz -j"$jobs" --target "${fuzzers[@]%%:*}"
fi
for entry in "${fuzzers[@]}"; do
  name=${entry%%:*}
  seeds=${entry#*:}
  work=$(mktemp -d)
  exe=$(find build/fuzz -type f -name "$name" -perm -u+x | head -n 1)
  echo "--- $name for ${fuzz_seconds}s from $seeds"
  # New inputs go to a scratch corpus; the seed folder in the project stays as it is.
  "$exe" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
    "$work" "$seeds" 2>&1 | tail -n 15
  rm -rf "$work"
  passed=$((passed + 1))
done

echo "all: $passed passed, 0 failed"
