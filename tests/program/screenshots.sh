#!/usr/bin/env bash
# The program's face, captured from the real program on a real X server
# (Xvfb) while it plays to a real sound server (a private PulseAudio with a
# null sink), and driven with real mouse and key input (xdotool):
#
#   start-up             both windows docked, the welcome popup rising
#   playing-1/2          a frequency sweep playing: the spectrum moves and the
#                        title scrolls between the two frames
#   menu-main            PM_Main, right-click on the main window's background
#   menu-replay-gain     PM_Main with its 回放增益 submenu open (from the keys)
#   menu-list            PM_List, right-click on the playlist's rows
#   about                the About window, opened with the last item of PM_Main
#   stopped              after the stop button: the spectrum is background only
#   no-cjk-font          a start with a font setup that lacks the CJK font
#
# Bare Xvfb has no tray, so the program has no tray menu there and shows
# "关于..." as the last item of PM_Main instead; that is how About is reached.
#
# Checked: the windows' sizes (main 255x92, playlist 255x375, About 303x124);
# that the Chinese caption "静音" is drawn as glyphs, not empty boxes (and, as
# a control, that the same check finds boxes when the CJK font is missing);
# that the spectrum area changes between frames while the sweep plays and is
# background only after the stop.
#
#   screenshots.sh CADENZO ARTIFACTS
#
# Each PNG is the whole screen (NAME-screen.png) and each of the program's
# windows cut out of it (NAME-WIDTHxHEIGHT.png). Exits 77 (skipped) when a
# tool or the program is missing.
set -euo pipefail

cadenzo=$1
artifacts=$2
here="$(cd "$(dirname "$0")" && pwd)"
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$here/../sound-server/lsan.supp"

readonly DEADLINE=60       # seconds, for anything the program should do "soon"
readonly SWEEP_SECONDS=240 # longer than the whole test: the stop comes from the UI
readonly MAIN_SIZE="255 92"
readonly LIST_SIZE="255 375"
readonly ABOUT_SIZE="303 124"
# Client rectangles in the main window: the spectrum, the title panel, the
# mute caption, the stop button's centre and a spot of bare background.
readonly SPECTRUM_RECT="122x26+0+39"
readonly TITLE_RECT="119x22+2+68"
readonly CAPTION_RECT="26x16+129+72"
readonly STOP_BUTTON="241 52"
readonly BACKGROUND_SPOT="135 55"

# shellcheck source=../scripts/headless-session.sh
source "$here/../scripts/headless-session.sh"
# shellcheck source=../scripts/program-session.sh
source "$here/../scripts/program-session.sh"
skip_unless_ready "$cadenzo" Xvfb xwininfo xprop xdotool import convert compare pulseaudio pactl sox
work=$(mktemp -d "${TMPDIR:-/tmp}/cadenzo-face-XXXXXX")
cleanup() { end_test_session "$work" "$work"/*/program.log; }
trap cleanup EXIT

session_isolate "$work"
xvfb_start "$work"
pulse_start "$work"
rm -rf "$artifacts"
mkdir -p "$artifacts" "$work/media"
# A sweep, not a steady tone: a steady tone draws the same bars every frame.
sweep="$work/media/A Rising Sweep From 100 Hz To 8 kHz.wav"
sox -n -r 44100 -c 2 -b 16 "$sweep" synth "$SWEEP_SECONDS" sine 100:8000 vol 0.5

# ---- looking at the screen ----------------------------------------------------

# The line of windows_of for process $1's window of size "$2" (width height).
window_line() { windows_of "$1" | awk -v size="$2" '$2 " " $3 == size { print; exit }'; }
has_window() { [ -n "$(window_line "$1" "$2")" ]; }

# Captures the screen as $artifacts/$1-screen.png and cuts each window of
# process $2 out of it.
shot() {
  local name=$1 pid=$2 id w h x y
  import -window root "$artifacts/$name-screen.png"
  while read -r id w h x y; do
    convert "$artifacts/$name-screen.png" -crop "${w}x${h}+${x}+${y}" +repage \
      "$artifacts/$name-${w}x${h}.png"
  done < <(windows_of "$pid")
}

# Writes rectangle $3 (WxH+X+Y, client coordinates) of window $2 to file $1.
grab_rect() { import -window "$2" -crop "$3" +repage "$1"; }

# The number of pixels in image $1 that are neither black nor the dotted
# line's blue: the bars and peak markers of the spectrum.
drawn_pixels() {
  convert "$1" -depth 8 txt:- | awk 'NR > 1 && $3 != "#000000" && $3 != "#0000FF"' | wc -l
}

differing_pixels() { compare -metric AE "$1" "$2" null: 2>&1 || true; }

# Reads image $1 and prints "glyphs" when its bright marks look like drawn
# characters of about $2 pixels' total width or more, or "boxes" (a missing
# glyph: a hollow outline, or nothing at all). Marks are split at columns
# without ink; a mark is hollow when nothing is drawn inside its outline
# (two pixels in from its edges, allowing for antialiasing).
caption_kind() {
  convert "$1" -compress none -depth 8 ppm:- | awk -v min_width="$2" '
    { for (i = 1; i <= NF; i++) v[n++] = $i }
    END {
      w = v[1]; h = v[2]; p = 4
      for (y = 0; y < h; y++) for (x = 0; x < w; x++) {
        r = v[p++]; g = v[p++]; b = v[p++]
        m = r > g ? r : g; m = m > b ? m : b
        ink[x, y] = m > 80
        if (ink[x, y]) column[x] = 1
      }
      x = 0; width = 0; hollow = 0; marks = 0
      while (x < w) {
        if (!column[x]) { x++; continue }
        x0 = x; while (x < w && column[x]) x++; x1 = x - 1
        top = h; bottom = -1
        for (i = x0; i <= x1; i++) for (y = 0; y < h; y++) if (ink[i, y]) {
          if (y < top) top = y
          if (y > bottom) bottom = y
        }
        marks++; width += x1 - x0 + 1
        if (x1 - x0 >= 4 && bottom - top >= 4) {
          inside = 0
          for (i = x0 + 2; i <= x1 - 2; i++) for (y = top + 2; y <= bottom - 2; y++) inside += ink[i, y]
          if (inside == 0) hollow++
        }
      }
      print (marks > 0 && hollow == 0 && width >= min_width) ? "glyphs" : "boxes"
      printf "marks %d, total width %d, hollow %d\n", marks, width, hollow > "/dev/stderr"
    }'
}

expect_size() { # pid "w h" what
  if ! wait_for "$DEADLINE" has_window "$1" "$2"; then
    fail "no $3 window of ${2/ /x}; the program's windows: $(windows_of "$1" | tr '\n' ';')"
    return 1
  fi
}

# Clicks mouse button $2 at client point "$3" of window $1.
click_at() { xdotool mousemove --window "$1" ${3% *} ${3#* } click "$2"; }

# Waits for a new window of process $1 that is none of the windows in file $2;
# prints its line.
new_window_line() {
  windows_of "$1" | grep -v -F -f "$2" | head -n 1
}
_has_new_window() { [ -n "$(new_window_line "$1" "$2")" ]; }

# ---- 1. start-up, playing, menus, About, stop ----------------------------------
echo "== start-up with a sweep, docked playlist"
session="$work/face"
folder="$session/program"
make_program_folder "$folder" "$cadenzo"
start_program "$folder" "$session" "$sweep"
pid=$program_pid
expect_size "$pid" "$MAIN_SIZE" main || exit 1
expect_size "$pid" "$LIST_SIZE" playlist || exit 1
read -r main w h main_x main_y < <(window_line "$pid" "$MAIN_SIZE")
read -r list w h list_x list_y < <(window_line "$pid" "$LIST_SIZE")
if [ "$list_x" -ne "$main_x" ] || [ "$list_y" -ne $((main_y + 92)) ]; then
  fail "the playlist (at $list_x,$list_y) is not docked under the main window (at $main_x,$main_y)"
fi
shot start-up "$pid"

echo "== playing: the spectrum moves, the title scrolls"
frame=0
spectrum_moves() {
  frame=$((frame + 1))
  grab_rect "$work/spectrum-$frame.png" "$main" "$SPECTRUM_RECT"
  grab_rect "$work/title-$frame.png" "$main" "$TITLE_RECT"
  ((frame > 1)) || return 1
  local before=$((frame - 1))
  [ "$(drawn_pixels "$work/spectrum-$frame.png")" -gt 0 ] &&
    [ "$(differing_pixels "$work/spectrum-$before.png" "$work/spectrum-$frame.png")" -gt 0 ] &&
    [ "$(differing_pixels "$work/title-$before.png" "$work/title-$frame.png")" -gt 0 ]
}
shot playing-1 "$pid"
if wait_for "$DEADLINE" spectrum_moves; then
  shot playing-2 "$pid"
  echo "the spectrum and the title changed between two frames ($frame frames grabbed)"
else
  fail "the spectrum did not show moving bars or the title did not scroll while the sweep played"
fi

echo "== the mute caption is drawn with a CJK font"
fc-match -f '%{family}\n' ':lang=zh-cn' | head -n 1 | sed 's/^/font for Chinese: /'
grab_rect "$work/caption.png" "$main" "$CAPTION_RECT"
cp "$work/caption.png" "$artifacts/caption-mute.png"
kind=$(caption_kind "$work/caption.png" 14)
[ "$kind" = glyphs ] || fail "the caption 静音 is drawn as $kind, not as Chinese glyphs"

echo "== PM_Main"
windows_of "$pid" >"$work/before-menu.txt"
click_at "$main" 3 "$BACKGROUND_SPOT"
if wait_for "$DEADLINE" _has_new_window "$pid" "$work/before-menu.txt"; then
  shot menu-main "$pid"
  echo "PM_Main: $(new_window_line "$pid" "$work/before-menu.txt")"
  # The last item is "关于..." here (no tray): Up from no selection reaches it.
  xdotool key Up
  xdotool key Return
  if expect_size "$pid" "$ABOUT_SIZE" About; then
    shot about "$pid"
    read -r about w h x y < <(window_line "$pid" "$ABOUT_SIZE")
    xdotool key --window "$about" Escape 2>/dev/null || true
  fi
else
  fail "a right-click on the main window's background opened no menu"
fi

echo "== PM_Main's 回放增益 submenu"
windows_of "$pid" >"$work/before-menu.txt"
click_at "$main" 3 "$BACKGROUND_SPOT"
if wait_for "$DEADLINE" _has_new_window "$pid" "$work/before-menu.txt"; then
  windows_of "$pid" >"$work/before-submenu.txt"
  # From no selection the fifth item, after 标签编码; Right opens it.
  xdotool key Down Down Down Down Down Right
  if wait_for "$DEADLINE" _has_new_window "$pid" "$work/before-submenu.txt"; then
    shot menu-replay-gain "$pid"
    echo "回放增益: $(new_window_line "$pid" "$work/before-submenu.txt")"
  else
    fail "回放增益 in PM_Main opened no submenu"
  fi
  xdotool key Escape Escape
  _main_menu_closed() { ! _has_new_window "$pid" "$work/before-menu.txt"; }
  wait_for "$DEADLINE" _main_menu_closed || fail "PM_Main did not close on Escape"
else
  fail "a second right-click on the main window's background opened no menu"
fi

echo "== PM_List"
# Any open About window stays: it is only another window of the program.
windows_of "$pid" >"$work/before-menu.txt"
click_at "$list" 3 "60 50"
if wait_for "$DEADLINE" _has_new_window "$pid" "$work/before-menu.txt"; then
  shot menu-list "$pid"
  echo "PM_List: $(new_window_line "$pid" "$work/before-menu.txt")"
  xdotool key Escape
  _menu_closed() { ! _has_new_window "$pid" "$work/before-menu.txt"; }
  wait_for "$DEADLINE" _menu_closed || fail "PM_List did not close on Escape"
else
  fail "a right-click on the playlist's rows opened no menu"
fi

echo "== stop with the stop button"
click_at "$main" 1 "$STOP_BUTTON"
spectrum_empty() {
  grab_rect "$work/spectrum-stopped.png" "$main" "$SPECTRUM_RECT"
  [ "$(drawn_pixels "$work/spectrum-stopped.png")" -eq 0 ]
}
if wait_for "$DEADLINE" spectrum_empty; then
  shot stopped "$pid"
else
  shot stopped "$pid"
  fail "the spectrum still shows $(drawn_pixels "$work/spectrum-stopped.png") drawn pixels after the stop"
fi
kill -TERM "$pid"
await_end "$pid" "$DEADLINE" || fail "the program did not end within ${DEADLINE}s of SIGTERM"

# ---- 2. the control: without the CJK font the check finds boxes ----------------
echo "== the same caption without a CJK font"
fonts_without_cjk="$work/fonts-without-cjk.conf"
{
  echo '<?xml version="1.0"?><!DOCTYPE fontconfig SYSTEM "fonts.dtd"><fontconfig>'
  for dir in /usr/share/fonts/truetype/liberation /usr/share/fonts/truetype/dejavu; do
    if [ -d "$dir" ]; then echo "<dir>$dir</dir>"; fi
  done
  echo "<cachedir>$work/fontconfig-cache</cachedir></fontconfig>"
} >"$fonts_without_cjk"
session="$work/no-cjk"
folder="$session/program"
make_program_folder "$folder" "$cadenzo"
FONTCONFIG_FILE="$fonts_without_cjk" start_program "$folder" "$session"
pid=$program_pid
if expect_size "$pid" "$MAIN_SIZE" "main (without the CJK font)"; then
  read -r main w h x y < <(window_line "$pid" "$MAIN_SIZE")
  # Drawn once shown: give the first paint a moment, polling for the caption.
  _caption_drawn() {
    grab_rect "$work/caption-no-cjk.png" "$main" "$CAPTION_RECT"
    [ "$(drawn_pixels "$work/caption-no-cjk.png")" -gt 0 ]
  }
  wait_for "$DEADLINE" _caption_drawn || true
  shot no-cjk-font "$pid"
  cp "$work/caption-no-cjk.png" "$artifacts/caption-mute-no-cjk-font.png"
  kind=$(caption_kind "$work/caption-no-cjk.png" 14)
  [ "$kind" = boxes ] || fail "without the CJK font the caption check still saw '$kind': it cannot tell boxes from glyphs"
fi
kill -TERM "$pid"
await_end "$pid" "$DEADLINE" || fail "the program did not end within ${DEADLINE}s of SIGTERM"

echo "screenshots in $artifacts:"
(cd "$artifacts" && ls)
if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all screenshot checks passed"
