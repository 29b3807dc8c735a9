# Shared by the sound-server tests (source it with `here` set to their
# folder): exits 77 (skipped) without the sound server's tools, else starts a
# private PulseAudio daemon with a null sink in a fresh work folder `$work`.
# The daemon, its socket and the clients' settings all live under `$work`, so
# nothing of the user's own session is used or disturbed; on exit the daemon
# stops and the folder goes, with the daemon's log shown after a failure.

# In sanitizer builds: leaks of the sound libraries themselves are not ours.
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$here/lsan.supp"

for tool in pulseaudio pactl parec; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed"
    exit 77
  fi
done

# shellcheck source=../scripts/headless-session.sh
source "$here/../scripts/headless-session.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/cadenzo-pulse-XXXXXX")

cleanup() {
  local status=$?
  session_cleanup
  if [ "$status" -ne 0 ] && [ -e "$work/pulse.log" ]; then
    echo "--- sound server log" >&2
    tail -n 40 "$work/pulse.log" >&2 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

session_isolate "$work"
pulse_start "$work"
