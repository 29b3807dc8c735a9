# Shell helpers shared by the benchmarks that run other desktop players beside
# Cadenzo. Source after tests/scripts/headless-session.sh; defines functions
# only.
#
#   install_missing CMD:PACKAGE...  installs each PACKAGE whose CMD is not on
#                             the PATH with apt-get (the peers and their
#                             helpers are needed by the benchmarks only, so
#                             the benchmarks install them, not the project's
#                             setup)
#   peer_session HOME_ROOT RUNTIME CMD...  replaces the shell with CMD run
#                             with HOME (and XDG_CONFIG_HOME) under HOME_ROOT
#                             and its own XDG_RUNTIME_DIR; started in the
#                             background in a subshell, the caller's $! is
#                             then CMD itself
#   require_tools TOOL...     ends the script with a message naming the first
#                             TOOL that is not on the PATH
#   finish_work_folder WORK   removes WORK, or, with KEEP set, keeps it and
#                             prints its path

install_missing() {
  local pair missing=()
  for pair in "$@"; do
    command -v "${pair%%:*}" >/dev/null || missing+=("${pair#*:}")
  done
  [ "${#missing[@]}" -gt 0 ] || return 0
  echo "installing ${missing[*]} ..."
  local sudo=
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
}

peer_session() {
  local home_root=$1 runtime=$2
  shift 2
  private_runtime_dir "$runtime" >/dev/null
  exec env HOME="$home_root/home" XDG_CONFIG_HOME="$home_root/home/.config" XDG_RUNTIME_DIR="$runtime" "$@"
}

require_tools() {
  local tool
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null; then
      echo "$tool is not installed (scripts/install-deps.sh installs it)" >&2
      exit 1
    fi
  done
}

finish_work_folder() {
  if [ -n "${KEEP:-}" ]; then
    echo "work folder kept: $1"
  else
    rm -rf "$1"
  fi
}
