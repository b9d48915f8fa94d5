# Sourced by the runs in the program's real window (tests/e2e/run.sh, bench/ui/run.sh,
# bench/session/run.sh). `window_run_output DIR` makes the output folder with an empty driver
# log and a file in which the harness records the process group of each driver (with the
# program and its web processes); every group recorded there is killed when the run ends, also
# when it is cut off. The run's temporary files go to a folder of its own (TMPDIR), removed then
# too, so that a test cut off before its own clean-up leaves nothing behind. Sets out and pidfile.
# `window_run_enter ARGS...` runs the calling script again with ARGS under an X display of its own
# (Xvfb) when it has none, and then under a session bus of its own, ended with it: without one GIO
# starts a bus daemon that outlives the program. Call it first; it returns once both are there.
window_run_enter() {
  if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$@"
  fi
  if [ -z "${PEL_WINDOW_RUN_OWN_BUS:-}" ] && command -v dbus-run-session >/dev/null; then
    export PEL_WINDOW_RUN_OWN_BUS=1
    exec dbus-run-session -- "$0" "$@"
  fi
}

window_run_output() {
  out=$1
  mkdir -p "$out"
  : >"$out/webdriver.log"
  pidfile=$(mktemp)
  TMPDIR=$(mktemp -d "${TMPDIR:-/tmp}/pel-window-run-XXXXXX")
  export TMPDIR
  trap window_run_stop_all EXIT
}

window_run_stop_all() {
  while read -r pgid; do
    kill -KILL -- "-$pgid" 2>/dev/null || true
  done <"$pidfile"
  rm -f "$pidfile"
  rm -rf "$TMPDIR"
}
