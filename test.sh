#!/usr/bin/env bash
# Installs what is missing, checks that every C and C++ file is formatted,
# builds, and runs every test: the normal build,
# then the whole suite once more under AddressSanitizer and
# UndefinedBehaviorSanitizer, the engine, player and plug-in tests under
# ThreadSanitizer, then each fuzz target for a short bounded time.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh

JOBS="${JOBS:-$(nproc)}"
FUZZ_SECONDS="${FUZZ_SECONDS:-20}"

echo "== format"
./scripts/check-format.sh

echo "== build (RelWithDebInfo, gcc)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCADENZO_WERROR=ON >/dev/null
cmake --build build -j "$JOBS"

echo "== tests"
ctest --test-dir build --output-on-failure -j "$JOBS" --timeout 600

echo "== build (clang, ASan + UBSan, fuzzers)"
CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCADENZO_SANITIZE=ON -DCADENZO_FUZZ=ON -DCADENZO_BENCH=OFF -DCADENZO_WERROR=ON >/dev/null
cmake --build build-asan -j "$JOBS"

echo "== tests under sanitizers"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
ctest --test-dir build-asan --output-on-failure -j "$JOBS" --timeout 900

echo "== build (clang, ThreadSanitizer: engine, player, plug-ins)"
CC=clang CXX=clang++ cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCADENZO_SANITIZE_THREAD=ON -DCADENZO_WERROR=ON -DCADENZO_BENCH=OFF >/dev/null
cmake --build build-tsan -j "$JOBS" --target engine_tests engine_missing_codec_tests engine_core_tests \
  player_tests audioplayer_tests plugins_tests

echo "== engine, player and plug-in tests under ThreadSanitizer"
for suite in engine player plugins; do
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp" \
    ctest --test-dir "build-tsan/tests/$suite" --output-on-failure -j "$JOBS" --timeout 900
done

echo "== fuzzing (${FUZZ_SECONDS}s per target)"
./scripts/run-fuzzers.sh build-asan "$FUZZ_SECONDS"
