#!/usr/bin/env bash
# The real program on a real X server (Xvfb) and a real sound server (a
# private PulseAudio with a null sink, recorded from its monitor):
#
#   1. started with a file, on a first start: both windows appear where the
#      settings put them, the file is heard, a second instance started with
#      and without a file ends at once and disturbs nothing, and SIGTERM
#      leaves the first-start settings and a one-row PL.lst;
#   2. started with a stored playlist of two tones in Order mode: both are
#      heard in order, then nothing more; SIGTERM stores the last entry;
#   3. a stored playlist of 100,000 rows, SIGTERM and then SIGKILL at
#      staggered delays, so that some kills land in the middle of the
#      exit-time write: PL.lst is always the old file or the new one, whole,
#      and the program starts again from it.
#
#   end-to-end.sh CADENZO PROBE ARTIFACTS
#
# CADENZO is the built program (Codex/ beside it), PROBE the sound-server
# test's helper (tone maker and recording analyser), ARTIFACTS the folder for
# screenshots. The program is never run in place, as it keeps its settings
# beside itself: each run gets a copy in a folder of its own, with Codex/
# linked, and its own HOME and XDG_RUNTIME_DIR (so its own instance lock).
# Exits 77 (skipped) when Xvfb, the sound server or the program is missing.
set -euo pipefail

cadenzo=$1
probe=$2
artifacts=$3
here="$(cd "$(dirname "$0")" && pwd)"
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$here/../sound-server/lsan.supp"

readonly TONE_SECONDS=1.5      # each tone of the stored playlist
readonly LONG_TONE_SECONDS=3   # the file argument: long enough to start two more instances meanwhile
readonly DEADLINE=60           # seconds, for anything the program should do "soon"
readonly LOAD_DEADLINE=300     # seconds, for loading 100,000 rows on a busy machine
readonly BIG_ROWS=100000
# SIGKILL follows SIGTERM after these shares of the time a normal exit with
# the big list takes (measured first), so that kills land before, during and
# after the exit-time write.
readonly KILL_SHARES=(0.05 0.3 0.5 0.7 0.85 1.0 1.2)

# shellcheck source=../scripts/headless-session.sh
source "$here/../scripts/headless-session.sh"
# shellcheck source=../scripts/program-session.sh
source "$here/../scripts/program-session.sh"
skip_unless_ready "$cadenzo" Xvfb xwininfo xprop import pulseaudio pactl parec
work=$(mktemp -d "${TMPDIR:-/tmp}/cadenzo-e2e-XXXXXX")
cleanup() { end_test_session "$work" "$work"/*/program.log "$work"/big/*/program.log; }
trap cleanup EXIT

session_isolate "$work"
xvfb_start "$work"
pulse_start "$work"
mkdir -p "$artifacts" "$work/media"
media="$work/media"
"$probe" tone "$media/tone440.wav" "$LONG_TONE_SECONDS" 440 0.5 0.5
"$probe" tone "$media/tone880.wav" "$LONG_TONE_SECONDS" 880 0.5 0.5
"$probe" tone "$media/low.wav" "$TONE_SECONDS" 440 0.5 0.5
"$probe" tone "$media/high.wav" "$TONE_SECONDS" 880 0.5 0.5

# ---- running the program ------------------------------------------------------

# True when process $1 shows its main window (255 x 92) and its playlist
# window (255 x 375).
both_windows_shown() {
  windows_of "$1" >"$work/windows.txt"
  grep -q ' 255 92 ' "$work/windows.txt" && grep -q ' 255 375 ' "$work/windows.txt"
}

# True once process $1 has used under a tenth of a core over the last second:
# with 100,000 rows that means the list is loaded and the program is idle.
process_idle() {
  local now
  now=$(cpu_ticks "$1") || return 1
  sleep 1
  local after
  after=$(cpu_ticks "$1") || return 1
  (((after - now) * 10 < $(getconf CLK_TCK)))
}

screenshot() { # name pid
  import -window root "$artifacts/$1-screen.png"
  local id rest
  while read -r id rest; do
    import -window "$id" "$artifacts/$1-window-$id.png"
  done < <(windows_of "$2")
}

# ---- settings and playlist files ----------------------------------------------

# The value of key $3 in section [$2] of INI file $1, names matched without
# regard to case; empty when missing.
ini_value() {
  tr -d '\r' <"$1" | awk -v section="$2" -v key="$3" '
    BEGIN { section = tolower(section); key = tolower(key) }
    /^\[.*\]$/ { current = tolower(substr($0, 2, length($0) - 2)); next }
    current == section {
      eq = index($0, "=")
      if (eq > 0 && tolower(substr($0, 1, eq - 1)) == key) { print substr($0, eq + 1); exit }
    }'
}

# Checks the INI file $1 against "Section/Key=value" pairs and that every line
# ends with CR LF.
expect_ini() {
  local file=$1 pair section key want got
  shift
  if [ ! -f "$file" ]; then
    fail "$file was not written"
    return
  fi
  if [ "$(grep -c $'\r$' "$file")" -ne "$(wc -l <"$file")" ] || [ -n "$(tail -c 1 "$file" | tr -d '\n')" ]; then
    fail "$file: not every line ends with CR LF"
  fi
  for pair in "$@"; do
    section=${pair%%/*}
    key=${pair#*/}
    want=${key#*=}
    key=${key%%=*}
    got=$(ini_value "$file" "$section" "$key")
    if [ "$got" != "$want" ]; then
      fail "$file: [$section] $key is '$got', expected '$want'"
    fi
  done
}

expect_recording() { # raw-file seconds frequencies...
  if ! wait_for "$DEADLINE" recording_complete "$@"; then
    fail "the recording is not the tones ${*:3} of ${2}s each"
    cat "$work/sequence.txt" >&2
    return 1
  fi
  cat "$work/sequence.txt"
}

# ---- 1. a first start with a file ---------------------------------------------
echo "== a first start with a file argument, and second instances"
folder="$work/first-start/program"
session="$work/first-start"
make_program_folder "$folder" "$cadenzo"
recorder_start "$work/first-start/recorded.raw"
start_program "$folder" "$session" "$media/tone440.wav"
first=$program_pid
if ! wait_for "$DEADLINE" both_windows_shown "$first"; then
  fail "the main window (255x92) and the playlist window (255x375) were not both shown"
  cat "$work/windows.txt" >&2
fi
# A first start places the main window at its design position and the list
# right under it.
grep -q ' 255 92 331 216$' "$work/windows.txt" || fail "the main window is not at 331,216: $(cat "$work/windows.txt")"
grep -q ' 255 375 331 308$' "$work/windows.txt" || fail "the playlist window is not at 331,308: $(cat "$work/windows.txt")"
screenshot first-start "$first"
expect_ini "$folder/Config.Ini" Form/Top=216 Form/Left=331 Form/Width=255 Form/Height=92 \
  "Setting/Last Play=0" Setting/PlayMode=2 "Setting/Show List=1" "Volume/Media Player=60"
case "$(ini_value "$folder/Config.Ini" Setting "First Run")" in
  0 | 1) ;;
  *) fail "Config.Ini: [Setting] First Run is not a Boolean" ;;
esac

# Second instances in the same session, while the first one plays.
for args in "" "$media/tone880.wav"; do
  started=$SECONDS
  # shellcheck disable=SC2086 # no argument at all in the first round
  start_program "$folder" "$session" $args
  if ! await_end "$program_pid" 10; then
    fail "a second instance (arguments: '${args}') did not end within 10s"
    kill -KILL "$program_pid" 2>/dev/null || true
  elif [ "$exit_status" -ne 0 ]; then
    fail "a second instance (arguments: '${args}') ended with exit code $exit_status"
  else
    echo "a second instance (arguments: '${args}') ended with 0 after $((SECONDS - started))s"
  fi
done
! has_ended "$first" || fail "the first instance ended when a second one was started"
# The whole 440 Hz file and nothing else: the second instances neither
# interrupted it nor played their file.
expect_recording "$work/first-start/recorded.raw" "$LONG_TONE_SECONDS" 440 || true
recorder_stop
terminate "$first"
expect_ini "$folder/Config.Ini" Form/Top=216 Form/Left=331 Form/Width=255 Form/Height=92 \
  "Setting/Last Play=0" Setting/PlayMode=2 "Setting/Show List=1" "Volume/Media Player=60"
playlist_lines "TONE440||$media/tone440.wav" >"$work/expected.lst"
expect_same_file "$folder/PlayList/PL.lst" "$work/expected.lst" "PL.lst after a start with a file"
[ ! -e "$session/home/.config/cadenzo" ] ||
  fail "a program in a writable folder wrote to the user's configuration folder"

# ---- 2. two tones in Order mode -----------------------------------------------
echo "== a stored playlist of two tones in Order mode"
folder="$work/order/program"
session="$work/order"
make_program_folder "$folder" "$cadenzo"
mkdir -p "$folder/PlayList"
printf '[Form]\r\nTop=100\r\nLeft=200\r\nWidth=255\r\nHeight=92\r\n[Setting]\r\nLast Play=0\r\nPlayMode=2\r\nFirst Run=0\r\nShow List=1\r\n[Volume]\r\nMedia Player=100\r\n' \
  >"$folder/Config.Ini"
playlist_lines "LOW|Test Tones|$media/low.wav" "HIGH|Test Tones|$media/high.wav" >"$folder/PlayList/PL.lst"
cp "$folder/PlayList/PL.lst" "$work/expected.lst"
recorder_start "$session/recorded.raw"
start_program "$folder" "$session"
pid=$program_pid
if wait_for "$DEADLINE" both_windows_shown "$pid"; then
  grep -q ' 255 92 200 100$' "$work/windows.txt" || fail "the main window is not at 200,100: $(cat "$work/windows.txt")"
  grep -q ' 255 375 200 192$' "$work/windows.txt" || fail "the playlist window is not at 200,192: $(cat "$work/windows.txt")"
  screenshot two-tones "$pid"
else
  fail "the two windows were not shown"
fi
if expect_recording "$session/recorded.raw" "$TONE_SECONDS" 440 880; then
  # After the last entry the player stays stopped: several state-timer ticks
  # later still nothing more has been played.
  sleep 3
  recording_is "$session/recorded.raw" "$TONE_SECONDS" 440 880 ||
    fail "something was played after the last entry: $(cat "$work/sequence.txt")"
fi
recorder_stop
! has_ended "$pid" || fail "the program ended by itself after the last entry"
terminate "$pid"
expect_ini "$folder/Config.Ini" Form/Top=100 Form/Left=200 Form/Width=255 Form/Height=92 \
  "Setting/Last Play=1" Setting/PlayMode=2 "Setting/First Run=0" "Setting/Show List=1" \
  "Volume/Media Player=100"
expect_same_file "$folder/PlayList/PL.lst" "$work/expected.lst" "PL.lst after the two tones"

# ---- 3. killed while writing 100,000 rows -------------------------------------
echo "== SIGTERM, then SIGKILL during the exit-time write of ${BIG_ROWS} rows"
folder="$work/big/program"
make_program_folder "$folder" "$cadenzo"
mkdir -p "$folder/PlayList"
# The stored file has LF line ends, which the program reads but never
# writes: so the old file and the one written at exit (CR LF) are told apart.
awk -v rows="$BIG_ROWS" -v low="$media/low.wav" -v high="$media/high.wav" 'BEGIN {
  for (i = 1; i <= rows; i++) printf "TRACK %06d|ARTIST %d|%s\n", i, i % 97, (i % 2 ? low : high) }' \
  >"$work/big-old.lst"
sed 's/$/\r/' "$work/big-old.lst" >"$work/big-new.lst"
# Single mode: the first entry plays once, then the program is idle.
big_settings() {
  printf '[Form]\r\nTop=216\r\nLeft=331\r\nWidth=255\r\nHeight=92\r\n[Setting]\r\nLast Play=0\r\nPlayMode=0\r\nFirst Run=0\r\nShow List=1\r\n[Volume]\r\nMedia Player=50\r\n' \
    >"$folder/Config.Ini"
}
big_settings_whole() {
  expect_ini "$folder/Config.Ini" Form/Top=216 Form/Left=331 Form/Width=255 Form/Height=92 \
    "Setting/Last Play=0" Setting/PlayMode=0 "Setting/First Run=0" "Setting/Show List=1" \
    "Volume/Media Player=50"
}

# Starts the program on the big list and waits until it has loaded it.
start_loaded() { # session
  start_program "$folder" "$1"
  if ! wait_for "$LOAD_DEADLINE" both_windows_shown "$program_pid"; then
    fail "the windows were not shown with ${BIG_ROWS} rows"
    return 1
  fi
  if ! wait_for "$LOAD_DEADLINE" process_idle "$program_pid"; then
    fail "the program did not become idle with ${BIG_ROWS} rows"
    return 1
  fi
}

# A normal exit first: how long it takes from SIGTERM to the end.
session="$work/big/normal-exit"
big_settings
cp "$work/big-old.lst" "$folder/PlayList/PL.lst"
start_loaded "$session"
terminated_at=$(date +%s.%N)
terminate "$program_pid"
exit_seconds=$(awk -v a="$terminated_at" -v b="$(date +%s.%N)" 'BEGIN { printf "%.3f", b - a }')
echo "a normal exit with ${BIG_ROWS} rows took about ${exit_seconds}s"
expect_same_file "$folder/PlayList/PL.lst" "$work/big-new.lst" "PL.lst after a normal exit with ${BIG_ROWS} rows"

old_kept=0
new_written=0
round=0
for share in "${KILL_SHARES[@]}"; do
  delay=$(awk -v s="$share" -v t="$exit_seconds" 'BEGIN { printf "%.3f", s * t }')
  round=$((round + 1))
  session="$work/big/round-$round"
  big_settings
  cp "$work/big-old.lst" "$folder/PlayList/PL.lst"
  start_loaded "$session" || break
  pid=$program_pid
  if [ "$round" -eq 1 ]; then
    screenshot rows-100000 "$pid"
  fi
  kill -TERM "$pid"
  sleep "$delay"
  kill -KILL "$pid" 2>/dev/null || true
  await_end "$pid" "$DEADLINE" 2>/dev/null || fail "round $round: the killed program did not end"
  if cmp -s "$folder/PlayList/PL.lst" "$work/big-old.lst"; then
    old_kept=$((old_kept + 1))
    outcome="old file kept"
  elif cmp -s "$folder/PlayList/PL.lst" "$work/big-new.lst"; then
    new_written=$((new_written + 1))
    outcome="new file written"
  else
    fail "round $round (SIGKILL ${delay}s after SIGTERM): PL.lst is broken:" \
      "$(wc -l <"$folder/PlayList/PL.lst") lines, $(wc -c <"$folder/PlayList/PL.lst") bytes"
    break
  fi
  big_settings_whole
  echo "round $round: SIGKILL ${delay}s after SIGTERM: $outcome;" \
    "PlayList/ holds: $(cd "$folder/PlayList" && echo *)"
  # It starts again from what was left, and writes the whole list at a
  # normal end.
  start_loaded "$session" || break
  terminate "$program_pid"
  expect_same_file "$folder/PlayList/PL.lst" "$work/big-new.lst" "round $round: PL.lst after a restart"
done
echo "of ${#KILL_SHARES[@]} kills: $old_kept left the old PL.lst, $new_written the new one"
echo "screenshots in $artifacts"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all end-to-end checks passed"
