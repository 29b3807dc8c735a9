#!/usr/bin/env bash
# The engine under everything at once (bench/engine/EngineStress.cpp), run in
# a sanitizer build of each kind: AddressSanitizer with
# UndefinedBehaviorSanitizer (memory errors, undefined behaviour, leaks) and
# ThreadSanitizer (data races, lock-order inversions). On demand only; not
# part of ./test.sh.
#
#   scripts/engine-stress.sh [SECONDS] [CHANNELS]
#
# SECONDS per build (default 120), CHANNELS playing at once (default 72).
# Builds only what the program needs, in build-stress-asan/ and
# build-stress-tsan/ (clang). Environment: KINDS="asan tsan" picks the builds,
# JOBS the build's parallel jobs (default 2).
# Prints each run's figures; exits non-zero when a run reports a crash, a
# sanitizer finding, a hang (its watchdog), a leak, or descriptors or threads
# left behind.
set -uo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-120}"
channels="${2:-72}"
kinds="${KINDS:-asan tsan}"
jobs="${JOBS:-2}"
status=0

for kind in $kinds; do
  dir="build-stress-$kind"
  case "$kind" in
    asan) option=-DCADENZO_SANITIZE=ON ;;
    tsan) option=-DCADENZO_SANITIZE_THREAD=ON ;;
    *) echo "unknown kind $kind (asan, tsan)" >&2; exit 2 ;;
  esac
  echo "== $kind: build ($dir)"
  CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "$option" -DCADENZO_BENCH=ON -DCADENZO_FUZZ=OFF >/dev/null || exit 2
  cmake --build "$dir" -j "$jobs" --target engine_stress basswma >/dev/null || exit 2

  echo "== $kind: ${seconds} s, ${channels} channels"
  log="$dir/engine-stress.log"
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
  # ThreadSanitizer needs the address layout it knows; setarch -R turns off
  # randomisation for this run where the kernel's default would upset it.
  runner=()
  if [ "$kind" = tsan ] && command -v setarch >/dev/null; then
    runner=(setarch "$(uname -m)" -R)
  fi
  # ThreadSanitizer runs the engine several times slower: on a loaded
  # two-core machine a thread may wait its turn for long, so its watchdog
  # allows more before calling it a hang.
  hang=20
  [ "$kind" = tsan ] && hang=90
  "${runner[@]}" "$dir/out/bench/engine_stress" "$seconds" "$channels" "$hang" >"$log" 2>&1
  code=$?
  grep -v '^CRITICAL' "$log" | tail -n 40
  if [ "$code" -ne 0 ]; then
    echo "== $kind: FAILED (exit status $code, log in $log)"
    status=1
  else
    echo "== $kind: passed"
  fi
done
exit "$status"
