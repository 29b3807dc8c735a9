#!/usr/bin/env bash
# Start-up of Cadenzo with a stored playlist of 10,000 and of 100,000 rows
# against two other players, qmmp and Audacious, each with its own saved
# playlist of the same files, measured in the same run and the same way:
#
#   bench/startup/bench-startup.sh [OUT_DIR]
#
# OUT_DIR is the build's output folder (default: build/out of this
# checkout) holding cadenzo, Codex/ and bench/startup_probe. Environment:
#   ROUNDS  timed starts per player and size, interleaved (default 5)
#   SIZES   playlist sizes (default "10000 100000")
#   PEERS   the other players to start (default "qmmp audacious"; empty
#           for Cadenzo's own two cases only)
#   KEEP    set to keep the work folder (its path is printed)
#
# Everything runs in a private session: its own Xvfb, its own PulseAudio with
# a null sink, and per player and round its own HOME and XDG_RUNTIME_DIR.
# The peers are installed with apt-get when missing (bench/peers.sh).
#
# For each start, startup_probe reports (milliseconds from the exec):
#   loaded      the program's windows are mapped and it then uses under a
#               tenth of a core for 2 s (CPU sampled every 20 ms);
#   map/paint   when each window was mapped and first drawn on;
#   gap         the longest wait for an answer to _NET_WM_PING (sent every
#               10 ms from the first map until loaded): the longest time the
#               user-interface thread left events unprocessed;
#   RSS         peak resident memory (VmHWM) when loaded.
# The table gives medians over the rounds (the gap: the worst round); the
# ratio is Cadenzo's loaded time over the faster peer's.
#
# Cadenzo is started twice per size: with its stored playlist (PL.lst), and
# as "cadenzo-m3u8" with an empty PL.lst and an M3U8 list of the same rows
# given on its command line, which it reads in batches the same way; the
# second is compared with the first (at most 1.5 times its loaded time).
#
# Cadenzo plays its current entry as soon as its list is loaded (it always
# does); the peers start stopped. Its playback costs a few percent of a core
# and is included in its figures.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
out_dir="$(cd "${1:-$here/../../build/out}" && pwd)"
rounds="${ROUNDS:-5}"
sizes="${SIZES:-10000 100000}"
readonly TARGET_RATIO_10K=0.7
readonly TARGET_RATIO_100K=0.6
readonly TARGET_M3U8_RATIO=1.5
readonly TARGET_GAP_MS=100
readonly TARGET_RSS_KB=$((80 * 1024))
readonly PREPARE_DEADLINE=1800 # seconds for a peer to read a new list once

probe="$out_dir/bench/startup_probe"
if [ ! -x "$out_dir/cadenzo" ] || [ ! -e "$out_dir/Codex/libbass.so" ] || [ ! -x "$probe" ]; then
  echo "cadenzo, Codex/libbass.so or bench/startup_probe is missing in $out_dir: build them first" >&2
  exit 1
fi
for tool in Xvfb pulseaudio pactl sox lame perl awk; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is not installed (scripts/install-deps.sh installs it)" >&2
    exit 1
  fi
done
# shellcheck source=../../tests/scripts/headless-session.sh
source "$here/../../tests/scripts/headless-session.sh"
# shellcheck source=../peers.sh
source "$here/../peers.sh"
peers=(${PEERS-qmmp audacious})
for peer in "${peers[@]}"; do
  install_missing "$peer:$peer"
done
work=$(mktemp -d "${TMPDIR:-/tmp}/cadenzo-bench-startup-XXXXXX")
finish() {
  session_cleanup
  if [ -n "${KEEP:-}" ]; then
    echo "work folder kept: $work"
  else
    rm -rf "$work"
  fi
}
trap finish EXIT
session_isolate "$work"
xvfb_start "$work"
pulse_start "$work"

# ---- the files ----------------------------------------------------------------
largest=0
for n in $sizes; do ((n > largest)) && largest=$n; done
echo "making $largest files (hard links to copies of one 30-second MP3) in $work/media ..."
mkdir -p "$work/media"
sox -n -r 44100 -c 2 -b 16 "$work/tone.wav" synth 30 sine 440 vol 0.3
lame --quiet -b 128 "$work/tone.wav" "$work/tone.mp3"
# A file system allows only so many links to one file: a copy per 10,000.
perl -MFile::Copy -e 'my ($src, $dir, $n) = @ARGV; my $base;
  for my $i (1 .. $n) {
    if ($i % 10000 == 1) { $base = "$dir/.copy-$i.mp3"; copy($src, $base) or die "copy: $!" }
    link $base, sprintf("%s/track-%06d.mp3", $dir, $i) or die "link: $!" }' \
  "$work/tone.mp3" "$work/media" "$largest"
track() { printf '%s/track-%06d.mp3' "$work/media" "$1"; }

# Per size, Cadenzo's stored playlist (CR LF lines).
for n in $sizes; do
  awk -v n="$n" -v dir="$work/media" 'BEGIN { for (i = 1; i <= n; i++) printf "TRACK %06d|BENCH|%s/track-%06d.mp3\r\n", i, dir, i }' \
    >"$work/PL-$n.lst"
  awk -v n="$n" -v dir="$work/media" 'BEGIN { print "#EXTM3U"; for (i = 1; i <= n; i++) printf "#EXTINF:-1,TRACK %06d\n#EXTART:BENCH\n%s/track-%06d.mp3\n", i, dir, i }' \
    >"$work/list-$n.m3u8"
done

# ---- the players ----------------------------------------------------------------
# Each player's state for a size lives in a template folder; every timed start
# runs on a fresh copy of it, since the players write their state at exit.

prepare_cadenzo() { # size template [list file for the command line]
  mkdir -p "$2/program/PlayList" "$2/home"
  cp "$out_dir/cadenzo" "$2/program/cadenzo"
  ln -s "$out_dir/Codex" "$2/program/Codex"
  cp "$work/PL-$1.lst" "$2/program/PlayList/PL.lst"
  printf '[Form]\r\nTop=216\r\nLeft=331\r\nWidth=255\r\nHeight=92\r\n[Setting]\r\nLast Play=0\r\nPlayMode=0\r\nFirst Run=0\r\nShow List=1\r\n[Volume]\r\nMedia Player=60\r\n' \
    >"$2/program/Config.Ini"
  # Like the peers, Cadenzo runs once before it is timed and saves its state
  # at the end, so every timed start is a returning user's: the settings its
  # first start writes (the plug-in section among them) are already there.
  local player=cadenzo
  if [ -n "${3:-}" ]; then
    player=cadenzo-m3u8
    cp "$3" "$2/list.m3u8"
    : >"$2/program/PlayList/PL.lst"
  fi
  run_player "$player" "$2" "$work/runtime-prepare-$player-$1" >/dev/null ||
    { echo "  $player: its preparing start failed (see $work/players.log)" >&2; return 1; }
  grep -q '^\[Plugins\]' "$2/program/Config.Ini" ||
    { echo "  $player: its preparing start saved no plug-in settings" >&2; return 1; }
  # The list on the command line is what the timed starts read, not the
  # rows the preparing start saved from it.
  if [ -n "${3:-}" ]; then
    : >"$2/program/PlayList/PL.lst"
  fi
}

# The peers' saved playlists are in their own formats, as they write them:
# each peer is started once with the first file, ends and saves its playlist,
# and its entry for that file is repeated for every file (they hold the same
# audio). Their saved state says "stopped", so neither starts playing.
prepare_peer() { # player size template
  local player=$1 n=$2 template=$3 runtime="$work/runtime-prepare-$1-$2" pid
  mkdir -p "$template/home"
  case "$player" in
    qmmp)
      # qmmp takes files from a second invocation (-e: enqueue) and saves
      # its playlists when told to quit.
      # qmmp adds an enqueued file in the background, and nothing outside
      # tells when it has; a quit too early saves an empty playlist, so the
      # pause before quitting grows on each attempt.
      _shown() { xwininfo -root -children 2>/dev/null | grep -q '"Qmmp"'; }
      _enqueued() { grep -q '^file=' "$template/home/.qmmp/playlist.txt" 2>/dev/null; }
      local pause
      for pause in 1 4 10; do
        (peer_session "$template" "$runtime" qmmp >>"$work/players.log" 2>&1 </dev/null) &
        pid=$!
        # Until its main window is up, "qmmp -e" would start a second qmmp.
        wait_for 120 _shown || { kill "$pid" 2>/dev/null; return 1; }
        (peer_session "$template" "$runtime" qmmp -e "$(track 1)" >/dev/null 2>&1)
        sleep "$pause"
        (peer_session "$template" "$runtime" qmmp --quit >/dev/null 2>&1)
        wait_for 60 has_ended "$pid" || { kill "$pid" 2>/dev/null; return 1; }
        wait "$pid" || true
        _enqueued && break
      done
      _enqueued || { echo "  qmmp did not save the file it was given" >&2; return 1; }
      local saved="$template/home/.qmmp/playlist.txt"
      awk -v n="$n" -v dir="$work/media" '
        /^file=/ { inside = 1; next }
        inside { entry = entry $0 "\n" }
        END {
          printf "current_playlist=0\nplaylist=Playlist\ncurrent=0\n"
          for (i = 1; i <= n; i++) printf "file=%s/track-%06d.mp3\n%s", dir, i, entry
        }' "$saved" >"$saved.new"
      mv "$saved.new" "$saved"
      ;;
    audacious)
      # Audacious saves its playlists when it ends on SIGTERM.
      (peer_session "$template" "$runtime" audacious "$(track 1)" >>"$work/players.log" 2>&1 </dev/null) &
      pid=$!
      local dir="$template/home/.config/audacious/playlists"
      # Nothing outside tells when it has taken the file; it is given ample time.
      sleep 10
      kill -TERM "$pid"
      wait_for 120 has_ended "$pid" || { kill -KILL "$pid" 2>/dev/null; return 1; }
      wait "$pid" || true
      local saved
      saved=$(ls "$dir"/*.audpl)
      awk -v n="$n" -v dir="$work/media" '
        /^uri=/ { inside = 1; next }
        inside { entry = entry $0 "\n"; next }
        { head = head $0 "\n" }
        END {
          printf "%s", head
          for (i = 1; i <= n; i++) printf "uri=file://%s/track-%06d.mp3\n%s", dir, i, entry
        }' "$saved" >"$saved.new"
      mv "$saved.new" "$saved"
      sed -i 's/^resume-state .*/resume-state 0/; s/^playing .*/playing 0/' \
        "$template/home/.config/audacious/playlist-state"
      ;;
  esac
  local entries
  entries=$(saved_entries "$player" "$template/home")
  if [ "$entries" -ne "$n" ]; then
    echo "  $player: its saved playlist holds $entries entries instead of $n; left out" >&2
    return 1
  fi
}
saved_entries() { # player home
  case "$1" in
    qmmp) grep -c '^file=' "$2/.qmmp/playlist.txt" || true ;;
    audacious) cat "$2"/.config/audacious/playlists/*.audpl | grep -c '^uri=' || true ;;
  esac
}

# Runs startup_probe on a player in a copy of template $2 (HOME, program
# folder) with runtime folder $3; the arguments after that go to the probe.
run_player() { # player template runtime probe-arguments...
  local player=$1 template=$2 runtime=$3
  shift 3
  private_runtime_dir "$runtime" >/dev/null
  local windows=1
  local command=("$@")
  case "$player" in
    cadenzo)
      windows=2
      command=(-- "$template/program/cadenzo")
      ;;
    cadenzo-m3u8)
      windows=2
      command=(-- "$template/program/cadenzo" "$template/list.m3u8")
      ;;
  esac
  # No SDL driver named: Cadenzo plays to the sound server as on a desktop.
  HOME="$template/home" XDG_CONFIG_HOME="$template/home/.config" XDG_RUNTIME_DIR="$runtime" \
    env -u SDL_AUDIODRIVER "$probe" --windows "$windows" "${command[@]}" 2>>"$work/players.log"
}

# ---- the rounds -----------------------------------------------------------------
players=(cadenzo cadenzo-m3u8 "${peers[@]}")
results="$work/results"
mkdir -p "$results"
for n in $sizes; do
  echo "== $n rows: preparing"
  available=()
  for player in "${players[@]}"; do
    template="$work/template-$player-$n"
    if [ "$player" = cadenzo ]; then
      prepare_cadenzo "$n" "$template" || continue
    elif [ "$player" = cadenzo-m3u8 ]; then
      prepare_cadenzo "$n" "$template" "$work/list-$n.m3u8" || continue
    elif ! prepare_peer "$player" "$n" "$template"; then
      continue
    fi
    available+=("$player")
  done
  for ((round = 1; round <= rounds; round++)); do
    echo "== $n rows: round $round of $rounds"
    for player in "${available[@]}"; do
      rm -rf "$work/run"
      cp -a "$work/template-$player-$n" "$work/run"
      if ! run_player "$player" "$work/run" "$work/runtime-$player-$n-$round" -- "$player" \
        >"$results/$player-$n-$round.txt"; then
        echo "  $player was not loaded (see $work/players.log)" >&2
      fi
      awk -v p="$player" '$1 == "loaded_ms" { printf "  %-10s loaded after %s ms\n", p, $2 }' \
        "$results/$player-$n-$round.txt"
    done
  done
done

# ---- the figures ----------------------------------------------------------------
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print "n/a"; else print v[int((NR + 1) / 2)] }'; }
figure() { # player size key -> one value per round (loaded runs only)
  local f
  for f in "$results/$1-$2"-*.txt; do
    [ -e "$f" ] || continue
    awk '$1 == "loaded_ms" && $2 >= 0 { ok = 1 } { v[$1] = $2 } END { if (ok) print v["'"$3"'"] }' "$f"
  done
}
# The n-th window in the order of mapping: "map paint" per round.
window_figure() { # player size index column(map_ms|paint_ms)
  local f
  for f in "$results/$1-$2"-*.txt; do
    [ -e "$f" ] || continue
    awk -v col="$4" '$1 == "window" { for (i = 4; i < NF; i++) if ($i == col) print $5, $(i + 1) }' "$f" |
      sort -n | sed -n "$3p" | awk '{ print $2 }'
  done
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "n/a" || b == "n/a" || b <= 0) print "n/a"; else printf "%.2f", a / b }'; }
verdict() { awk -v r="$1" -v t="$2" 'BEGIN { print (r != "n/a" && r + 0 <= t) ? "meets" : "MISSES" }'; }

echo
printf '%-8s %-10s %9s %9s %13s %13s %9s %9s\n' rows player loaded first-map "window 1" "window 2" "RSS MB" "gap ms"
printf '%-8s %-10s %9s %9s %13s %13s %9s %9s\n' "" "" ms ms "map/paint" "map/paint" median worst
summary=()
for n in $sizes; do
  declare -A loaded=()
  for player in "${players[@]}"; do
    loaded[$player]=$(figure "$player" "$n" loaded_ms | median)
    [ "${loaded[$player]}" = n/a ] && continue
    first_map=$(figure "$player" "$n" first_map_ms | median)
    rss=$(figure "$player" "$n" peak_rss_kb | median)
    gap=$(figure "$player" "$n" max_event_gap_ms | sort -n | tail -n 1)
    windows=()
    for index in 1 2; do
      map=$(window_figure "$player" "$n" "$index" map_ms | median)
      paint=$(window_figure "$player" "$n" "$index" paint_ms | median)
      windows+=("$map/$paint")
    done
    printf '%-8s %-10s %9s %9s %13s %13s %9s %9s\n' "$n" "$player" "${loaded[$player]}" "$first_map" \
      "${windows[0]}" "${windows[1]}" "$(awk -v k="$rss" 'BEGIN { printf "%.1f", k / 1024 }')" "$gap"
    if [ "$player" = cadenzo ]; then
      cadenzo_gap=$gap
      cadenzo_rss=$rss
    elif [ "$player" = cadenzo-m3u8 ]; then
      m3u8_gap=$gap
    fi
  done
  faster=
  for peer in "${peers[@]}"; do
    [ "${loaded[$peer]:-n/a}" = n/a ] && continue
    if [ -z "$faster" ] || ((loaded[$peer] < loaded[$faster])); then
      faster=$peer
    fi
  done
  target=$TARGET_RATIO_10K
  ((n >= 100000)) && target=$TARGET_RATIO_100K
  if [ -n "$faster" ]; then
    r=$(ratio "${loaded[cadenzo]}" "${loaded[$faster]}")
    summary+=("$(printf '%6s rows: cadenzo / %-9s = %5s  (%s the target of %s)' "$n" "$faster" "$r" "$(verdict "$r" "$target")" "$target")")
  else
    summary+=("$(printf '%6s rows: no peer was loaded; no ratio' "$n")")
  fi
  if [ "${loaded[cadenzo]}" != n/a ]; then
    summary+=("$(printf '%6s rows: cadenzo worst event gap %s ms (%s the limit of %s ms)' "$n" "$cadenzo_gap" \
      "$(verdict "$(awk -v g="$cadenzo_gap" -v t="$TARGET_GAP_MS" 'BEGIN { printf "%.3f", g / t }')" 1)" "$TARGET_GAP_MS")")
    if ((n >= 100000)); then
      summary+=("$(printf '%6s rows: cadenzo peak RSS %.1f MB (%s the limit of %d MB)' "$n" \
        "$(awk -v k="$cadenzo_rss" 'BEGIN { print k / 1024 }')" \
        "$(verdict "$(awk -v k="$cadenzo_rss" -v t="$TARGET_RSS_KB" 'BEGIN { printf "%.3f", k / t }')" 1)" $((TARGET_RSS_KB / 1024)))")
    fi
  fi
  if [ "${loaded[cadenzo-m3u8]:-n/a}" != n/a ]; then
    r=$(ratio "${loaded[cadenzo-m3u8]}" "${loaded[cadenzo]}")
    summary+=("$(printf '%6s rows: an M3U8 list / PL.lst = %5s  (%s the target of %s); its worst event gap %s ms (%s the limit of %s ms)' \
      "$n" "$r" "$(verdict "$r" "$TARGET_M3U8_RATIO")" "$TARGET_M3U8_RATIO" "$m3u8_gap" \
      "$(verdict "$(awk -v g="$m3u8_gap" -v t="$TARGET_GAP_MS" 'BEGIN { printf "%.3f", g / t }')" 1)" "$TARGET_GAP_MS")")
  fi
  unset loaded
done
echo
printf '%s\n' "${summary[@]}"
