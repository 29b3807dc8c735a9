#!/usr/bin/env bash
# Plug-in tracks played whole on a machine with every core busy. Busy loops
# (one per core, at normal priority) keep the CPUs occupied while, round
# after round, the real program plays an .mp2 through in_mpeg.so under Xvfb
# and a private PulseAudio (tests/program/plugins-end-to-end.sh, which
# checks every tone of its playlists was heard whole) and the player plays
# through the test plug-ins to the device, frame by frame
# (plugins_tests PluginPlayerTest.*). A track cut short, a stall taken for
# the end, fails its round. On demand only; not part of ./test.sh.
#
#   scripts/plugin-soak.sh [BUILD_DIR] [ROUNDS]
#
# BUILD_DIR defaults to build (configured beforehand; the script builds the
# program, in_mpeg.so, the test plug-ins, plugins_tests and the sound probe
# there), ROUNDS to 5. Environment: BUSY the number of busy loops (default:
# one per core), JOBS the build's parallel jobs (default 2).
# Prints each round's result and exits non-zero when any round failed; the
# log of each failed round is kept in BUILD_DIR/plugin-soak/.
set -uo pipefail
cd "$(dirname "$0")/.."

build="${1:-build}"
rounds="${2:-5}"
busy="${BUSY:-$(nproc)}"
jobs="${JOBS:-2}"
logs="$build/plugin-soak"

if [ ! -f "$build/build.ninja" ] && [ ! -f "$build/Makefile" ]; then
  echo "configure $build first (see HACKING.md)" >&2
  exit 2
fi
echo "== build ($build)"
cmake --build "$build" -j "$jobs" --target cadenzo in_mpeg cadenzo_test_plugins plugins_tests \
  sound_server_probe >/dev/null || exit 2
mkdir -p "$logs"

loops=()
stop_loops() {
  local loop
  for loop in "${loops[@]}"; do
    kill "$loop" 2>/dev/null || true
  done
  for loop in "${loops[@]}"; do
    wait "$loop" 2>/dev/null || true
  done
  loops=()
}
trap stop_loops EXIT
for ((i = 0; i < busy; i++)); do
  bash -c 'while :; do :; done' &
  loops+=("$!")
done
echo "== $busy busy loop(s) running, $rounds round(s)"

failed=0
for ((round = 1; round <= rounds; round++)); do
  log="$logs/round-$round-program.log"
  if bash tests/program/plugins-end-to-end.sh "$build/out/cadenzo" \
    "$build/out/sound_server_probe" >"$log" 2>&1; then
    echo "round $round: program: passed"
    rm -f "$log"
  else
    echo "round $round: program: FAILED (log: $log)"
    failed=$((failed + 1))
  fi
  log="$logs/round-$round-player.log"
  if QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy \
    "$build/out/plugins_tests" --gtest_filter='PluginPlayerTest.*' >"$log" 2>&1; then
    echo "round $round: player: passed"
    rm -f "$log"
  else
    echo "round $round: player: FAILED (log: $log)"
    failed=$((failed + 1))
  fi
done
stop_loops

if [ "$failed" -ne 0 ]; then
  echo "$failed of $((2 * rounds)) run(s) failed"
  exit 1
fi
echo "all $((2 * rounds)) run(s) passed"
