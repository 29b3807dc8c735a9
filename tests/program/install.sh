#!/usr/bin/env bash
# The program as `cmake --install` lays it out, run from there:
#
#   1. the install into a fresh prefix holds exactly the program folder
#      lib/cadenzo/ (the program, its install marker, Codex/ with the engine
#      and Codex/Plugins/ with the real plug-in only), bin/cadenzo as a
#      relative link to the program, and the desktop's files in share/: the
#      desktop entry and the AppStream metainfo pass their validators, the
#      icons are the scalable one and PNGs of the sizes their folders name;
#   2. started through bin/cadenzo with a file (it finds Codex/ beside the
#      real program), the installed copy plays it (heard on the null sink's
#      monitor) and, at SIGTERM, keeps Config.Ini and PlayList/PL.lst in
#      $XDG_CONFIG_HOME/cadenzo, while nothing below the prefix changes,
#      although the prefix is writable to whoever runs this (root included);
#      its "文件关联" command names the installed desktop entry in
#      mimeapps.list and writes no entry of its own.
#
#   install.sh BUILD_DIR PROBE
#
# BUILD_DIR is a configured and built tree, PROBE the sound-server test's
# helper (tone maker and recording analyser). Exits 77 (skipped) when a tool
# is missing.
set -euo pipefail

build=$1
probe=$2
here="$(cd "$(dirname "$0")" && pwd)"

readonly TONE_SECONDS=2
readonly DEADLINE=60 # seconds, for anything the program should do "soon"
readonly ICON_SIZES=(16 22 24 32 48 64 128 256)

for tool in Xvfb xwininfo xprop xdotool pulseaudio pactl parec desktop-file-validate appstreamcli; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed"
    exit 77
  fi
done

# shellcheck source=../scripts/headless-session.sh
source "$here/../scripts/headless-session.sh"
# shellcheck source=../scripts/program-session.sh
source "$here/../scripts/program-session.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/cadenzo-install-XXXXXX")
cleanup() { end_test_session "$work" "$work/session/program.log"; }
trap cleanup EXIT
prefix="$work/prefix"

# ---- 1. the layout --------------------------------------------------------------
echo "== cmake --install into $prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log"

expected_files() {
  printf '%s\n' bin/cadenzo \
    lib/cadenzo/cadenzo lib/cadenzo/system-install \
    lib/cadenzo/Codex/libbass.so lib/cadenzo/Codex/libbasswma.so \
    lib/cadenzo/Codex/Plugins/in_mpeg.so \
    share/applications/cadenzo.desktop \
    share/metainfo/org.cadenzo.cadenzo.metainfo.xml \
    share/mime/packages/cadenzo-mp1.xml \
    share/icons/hicolor/scalable/apps/cadenzo.svg
  local size
  for size in "${ICON_SIZES[@]}"; do
    echo "share/icons/hicolor/${size}x${size}/apps/cadenzo.png"
  done
}
(cd "$prefix" && find . ! -type d | sed 's|^\./||' | sort) >"$work/installed.txt"
expected_files | sort >"$work/expected.txt"
if ! diff -u "$work/expected.txt" "$work/installed.txt" >"$work/layout.diff"; then
  fail "the installed files are not the expected ones (- missing, + extra):"
  grep '^[-+][^-+]' "$work/layout.diff" >&2
fi

link=$(readlink "$prefix/bin/cadenzo" || true)
[ "$link" = ../lib/cadenzo/cadenzo ] || fail "bin/cadenzo is not the link ../lib/cadenzo/cadenzo: '$link'"
[ -x "$prefix/lib/cadenzo/cadenzo" ] || fail "lib/cadenzo/cadenzo is not executable"

# A PNG's width and height are the big-endian words at bytes 16 and 20.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", $3 * 256 + $4, $7 * 256 + $8 }'; }
for size in "${ICON_SIZES[@]}"; do
  icon="$prefix/share/icons/hicolor/${size}x${size}/apps/cadenzo.png"
  [ -f "$icon" ] || continue
  [ "$(head -c 8 "$icon" | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] || fail "$icon is not a PNG"
  got=$(png_size "$icon")
  [ "$got" = "${size}x${size}" ] || fail "$icon is $got"
done

desktop-file-validate "$prefix/share/applications/cadenzo.desktop" ||
  fail "desktop-file-validate refused the desktop entry"
appstreamcli validate --no-net "$prefix/share/metainfo/org.cadenzo.cadenzo.metainfo.xml" ||
  fail "appstreamcli refused the metainfo"
grep -qx 'Exec=cadenzo %f' "$prefix/share/applications/cadenzo.desktop" ||
  fail "the desktop entry does not start cadenzo by name"

# ---- 2. the installed program ---------------------------------------------------
echo "== the installed program, started through bin/cadenzo"
# Everything below the prefix, folders' times included: a file made and
# removed again still changes its folder's time.
prefix_state() { (cd "$prefix" && find . -printf '%p %y %s %m %T@\n' | sort); }
prefix_state >"$work/prefix-before.txt"

session_isolate "$work"
xvfb_start "$work"
pulse_start "$work"
mkdir -p "$work/media"
"$probe" tone "$work/media/tone440.wav" "$TONE_SECONDS" 440 0.5 0.5
session="$work/session"
config="$session/home/.config/cadenzo"

main_window_shown() { windows_of "$1" | grep -q ' 255 92 '; }

recorder_start "$work/recorded.raw"
start_program "$prefix/bin" "$session" "$work/media/tone440.wav"
pid=$program_pid
wait_for "$DEADLINE" main_window_shown "$pid" || fail "the main window was not shown"
if wait_for "$DEADLINE" recording_complete "$work/recorded.raw" "$TONE_SECONDS" 440; then
  cat "$work/sequence.txt"
else
  fail "the file was not heard"
  cat "$work/sequence.txt" >&2
fi
recorder_stop

# "文件关联", PM_Main's second item (a right-click on the main window's
# background opens the menu): the installed entry is made the default, and
# no second entry that would hide it is written.
main=$(windows_of "$pid" | awk '$2 == 255 && $3 == 92 { print $1; exit }')
associated() { grep -q '^audio/x-ms-wma=cadenzo.desktop' "$session/home/.config/mimeapps.list" 2>/dev/null; }
windows_of "$pid" >"$work/before-menu.txt"
menu_open() { windows_of "$pid" | grep -q -v -F -f "$work/before-menu.txt"; }
if [ -z "$main" ]; then
  fail "no main window to open PM_Main on"
elif xdotool mousemove --window "$main" 135 55 click 3 && wait_for "$DEADLINE" menu_open; then
  xdotool key Down Down Return
  wait_for "$DEADLINE" associated || fail "文件关联 did not make cadenzo.desktop the default in mimeapps.list"
  [ ! -e "$session/home/.local/share/applications/cadenzo.desktop" ] ||
    fail "文件关联 wrote a second desktop entry for an installed copy"
else
  fail "a right-click on the main window's background opened no menu"
fi

kill -TERM "$pid"
if ! await_end "$pid" "$DEADLINE"; then
  fail "the program did not end within ${DEADLINE}s of SIGTERM"
elif [ "$exit_status" -ne 0 ]; then
  fail "the program ended with exit code $exit_status after SIGTERM"
fi

grep -q '^PlayMode=2' "$config/Config.Ini" 2>/dev/null ||
  fail "no first-start Config.Ini in $config"
printf 'TONE440||%s\r\n' "$work/media/tone440.wav" >"$work/expected.lst"
cmp -s "$config/PlayList/PL.lst" "$work/expected.lst" ||
  fail "$config/PlayList/PL.lst is not the one-row playlist of the file"
prefix_state >"$work/prefix-after.txt"
if ! diff -u "$work/prefix-before.txt" "$work/prefix-after.txt" >"$work/prefix.diff"; then
  fail "the program changed its install prefix:"
  cat "$work/prefix.diff" >&2
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all install checks passed"
