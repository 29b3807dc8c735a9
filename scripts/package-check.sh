#!/usr/bin/env bash
# Builds the Debian package and tries it on this machine, as root: apt
# installs it, the files land where they belong, `cadenzo` (from PATH)
# starts under a private Xvfb and PulseAudio, plays a file and keeps its
# settings in the user's configuration folder without touching what was
# installed; then apt removes it and every file it had installed must be
# gone. Run on demand, not by ./test.sh: it changes the system.
#
#   scripts/package-check.sh [BUILD_DIR]     (default: build)
#
# BUILD_DIR is built first (configured when it is not yet). The machine is
# left as it was found: the package is removed again, also when a check
# fails, and packages apt pulled in for it are purged. Refuses to run while
# a package named cadenzo is already installed.
set -euo pipefail
cd "$(dirname "$0")/.."
root_dir=$PWD

build=${1:-build}
JOBS=${JOBS:-2}
readonly DEADLINE=60
readonly TONE_SECONDS=2

if [ "$(id -u)" -ne 0 ]; then
  echo "package-check.sh installs a package: run it as root" >&2
  exit 2
fi
if dpkg-query -W -f='${Status}' cadenzo 2>/dev/null | grep -q 'installed'; then
  echo "a package cadenzo is installed already; remove it first" >&2
  exit 2
fi

echo "== build and package ($build)"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja >/dev/null
fi
cmake --build "$build" -j "$JOBS" >/dev/null
rm -rf "$build/package"
(cd "$build" && cpack -G DEB) | tail -n 2
debs=("$build"/package/cadenzo_*.deb)
deb=$(realpath "${debs[0]}")
echo "package: $deb ($(du -h "$deb" | cut -f1))"
dpkg-deb -f "$deb" Package Version Architecture Depends Recommends

# shellcheck source=../tests/scripts/headless-session.sh
source "$root_dir/tests/scripts/headless-session.sh"
# shellcheck source=../tests/scripts/program-session.sh
source "$root_dir/tests/scripts/program-session.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/cadenzo-package-XXXXXX")
installed_here=0

packages_now() { dpkg-query -W -f='${db:Status-Abbrev} ${binary:Package}\n' | awk '$1 ~ /^ii/ { print $2 }' | sort; }

restore_machine() {
  if [ "$installed_here" -eq 1 ] && dpkg-query -W cadenzo >/dev/null 2>&1; then
    apt-get remove -y -qq cadenzo >/dev/null </dev/null || true
  fi
  # What apt pulled in for the package, and nothing else.
  if [ -f "$work/packages-before.txt" ]; then
    packages_now >"$work/packages-end.txt"
    mapfile -t pulled < <(comm -13 "$work/packages-before.txt" "$work/packages-end.txt")
    if [ ${#pulled[@]} -gt 0 ]; then
      echo "purging what the install pulled in: ${pulled[*]}"
      apt-get purge -y -qq "${pulled[@]}" >/dev/null </dev/null || true
    fi
  fi
}
cleanup() {
  local status=$?
  kill_running
  session_cleanup
  restore_machine
  if [ "$status" -ne 0 ] || [ "$failures" -ne 0 ]; then
    [ -s "$work/session/program.log" ] && tail -n 30 "$work/session/program.log" >&2
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# ---- install ------------------------------------------------------------------
echo "== apt-get install $deb"
packages_now >"$work/packages-before.txt"
export DEBIAN_FRONTEND=noninteractive
installed_here=1
apt-get install -y -qq "$deb" </dev/null >"$work/apt-install.log" 2>&1 || {
  cat "$work/apt-install.log" >&2
  fail "apt-get could not install the package"
  exit 1
}
echo "newly installed: $(comm -13 "$work/packages-before.txt" <(packages_now) | tr '\n' ' ')"
dpkg -L cadenzo | sort >"$work/files.txt"
echo "the package holds $(grep -c . "$work/files.txt") paths:"
while read -r path; do
  [ -d "$path" ] || echo "  $path$( [ -L "$path" ] && echo " -> $(readlink "$path")")"
done <"$work/files.txt"

for path in /usr/lib/cadenzo/cadenzo /usr/lib/cadenzo/system-install \
  /usr/lib/cadenzo/Codex/libbass.so /usr/lib/cadenzo/Codex/libbasswma.so \
  /usr/lib/cadenzo/Codex/Plugins/in_mpeg.so /usr/share/applications/cadenzo.desktop \
  /usr/share/metainfo/org.cadenzo.cadenzo.metainfo.xml /usr/share/mime/packages/cadenzo-mp1.xml \
  /usr/share/icons/hicolor/scalable/apps/cadenzo.svg /usr/share/icons/hicolor/48x48/apps/cadenzo.png; do
  grep -qx "$path" "$work/files.txt" || fail "the package lacks $path"
done
[ "$(readlink /usr/bin/cadenzo)" = ../lib/cadenzo/cadenzo ] || fail "/usr/bin/cadenzo is not the link ../lib/cadenzo/cadenzo"
! grep -q 'test-plugins\|in_tone\|in_flood\|in_noentry\|in_zerolength' "$work/files.txt" ||
  fail "the package holds a test plug-in"
desktop-file-validate /usr/share/applications/cadenzo.desktop || fail "desktop-file-validate refused the entry"
appstreamcli validate --no-net /usr/share/metainfo/org.cadenzo.cadenzo.metainfo.xml >/dev/null ||
  fail "appstreamcli refused the metainfo"
[ "$(command -v cadenzo)" = /usr/bin/cadenzo ] || fail "cadenzo is not found on PATH as /usr/bin/cadenzo"
# The desktop's caches, rebuilt by the triggers of the install, know it.
mp1_glob() { grep -q ':audio/mpeg:\*\.mp1$' /usr/share/mime/globs2; }
if [ -f /usr/share/mime/globs2 ]; then
  mp1_glob || fail "the shared MIME database did not take the *.mp1 glob"
fi
if [ -f /usr/share/applications/mimeinfo.cache ]; then
  for type in audio/x-ms-wma audio/flac audio/mp4; do
    grep -q "$type=.*cadenzo.desktop" /usr/share/applications/mimeinfo.cache ||
      fail "the desktop database does not list cadenzo.desktop for $type"
  done
fi

# ---- start it -----------------------------------------------------------------
echo "== cadenzo, started by name under Xvfb with a private PulseAudio"
installed_state() { find /usr/lib/cadenzo -printf '%p %y %s %m %T@\n' | sort; }
installed_state >"$work/state-before.txt"
session_isolate "$work"
xvfb_start "$work"
pulse_start "$work"
mkdir -p "$work/media"
"$build/out/sound_server_probe" tone "$work/media/tone440.wav" "$TONE_SECONDS" 440 0.5 0.5
recording_complete() {
  "$build/out/sound_server_probe" sequence "$@" >"$work/sequence.txt" 2>&1 || { sleep 0.4 && return 1; }
}
main_window_shown() { windows_of "$1" | grep -q ' 255 92 '; }
recorder_start "$work/recorded.raw"
start_program "$(dirname "$(command -v cadenzo)")" "$work/session" "$work/media/tone440.wav"
pid=$program_pid
if wait_for "$DEADLINE" main_window_shown "$pid"; then
  echo "main window shown: $(windows_of "$pid" | grep ' 255 92 ')"
else
  fail "the main window was not shown"
fi
if wait_for "$DEADLINE" recording_complete "$work/recorded.raw" "$TONE_SECONDS" 440; then
  echo "heard: $(tr '\n' ' ' <"$work/sequence.txt")"
else
  fail "the file was not heard: $(cat "$work/sequence.txt")"
fi
recorder_stop
kill -TERM "$pid"
await_end "$pid" "$DEADLINE" || fail "cadenzo did not end within ${DEADLINE}s of SIGTERM"
config="$work/session/home/.config/cadenzo"
[ -f "$config/Config.Ini" ] && [ -f "$config/PlayList/PL.lst" ] ||
  fail "no Config.Ini and PlayList/PL.lst in $config"
echo "settings folder: $(cd "$config" && find . -type f | sort | tr '\n' ' ')"
installed_state >"$work/state-after.txt"
diff -u "$work/state-before.txt" "$work/state-after.txt" || fail "cadenzo changed /usr/lib/cadenzo"
session_cleanup

# ---- remove it ----------------------------------------------------------------
echo "== apt-get remove cadenzo"
apt-get remove -y -qq cadenzo </dev/null >"$work/apt-remove.log" 2>&1 || {
  cat "$work/apt-remove.log" >&2
  fail "apt-get could not remove the package"
}
if dpkg-query -W -f='${Status}\n' cadenzo 2>/dev/null | grep -q 'installed'; then
  fail "dpkg still lists cadenzo as installed"
fi
left=0
while read -r path; do
  if [ -d "$path" ] && [ ! -L "$path" ]; then
    # A folder may stay only as another package's or with others' files.
    if [ -e "$path" ] && ! dpkg -S "$path" >/dev/null 2>&1 && [ -z "$(ls -A "$path")" ]; then
      fail "an empty folder of the package is left: $path"
      left=$((left + 1))
    fi
  elif [ -e "$path" ] || [ -L "$path" ]; then
    fail "left after removal: $path"
    left=$((left + 1))
  fi
done <"$work/files.txt"
[ ! -e /usr/lib/cadenzo ] || fail "/usr/lib/cadenzo is left: $(find /usr/lib/cadenzo | tr '\n' ' ')"
# The desktop's caches, rebuilt by the triggers of the removal, forget it too.
for cache in /usr/share/applications/mimeinfo.cache /usr/share/icons/hicolor/icon-theme.cache; do
  if [ -f "$cache" ] && grep -q 'cadenzo' "$cache"; then
    fail "$cache still names cadenzo"
  fi
done
if [ -f /usr/share/mime/globs2 ] && mp1_glob; then
  fail "the shared MIME database still holds the *.mp1 glob"
fi
echo "after removal: $left of $(grep -c . "$work/files.txt") paths left"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all package checks passed"
