#!/usr/bin/env bash
# A long scripted session in the real program's window, both processes' memory each minute (see
# session.py). Not part of the test run: 12 minutes at 10,000 items by default.
#   bench/session/run.sh <build-dir>
# PEL_SESSION_MINUTES, PEL_SESSION_ITEMS and PEL_SESSION_SCENES set the session (for example 2
# minutes for a check, or one scene to see what it keeps); PEL_BENCH_BINARY runs another build of
# the program (an older one to compare with). Figures go to <build-dir>/bench-session.
set -euo pipefail

build=$(cd "${1:?usage: bench/session/run.sh <build-dir>}" && pwd)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
binary=${PEL_BENCH_BINARY:-$build/program/pel-loma}
[ -x "$binary" ] || { echo "bench-session: no program at $binary" >&2; exit 1; }
. "$here/../../tests/e2e/window_run.sh"
window_run_enter "$build"
window_run_output "$build/bench-session"

minutes=${PEL_SESSION_MINUTES:-12}
export PEL_E2E_BINARY=$binary PEL_E2E_OUTPUT=$out PEL_E2E_PIDFILE=$pidfile PYTHONDONTWRITEBYTECODE=1
timeout --kill-after=10 "$(awk -v m="$minutes" 'BEGIN { printf "%d", m * 60 + 1200 }')" \
  /usr/bin/python3 "$here/session.py"
