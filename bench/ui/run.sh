#!/usr/bin/env bash
# Interface timings of the real program in its own window, at 10,000 and 100,000 items (see
# bench_ui.py). Not part of the test run: it takes about 15 minutes and wants a quiet machine.
#   bench/ui/run.sh <build-dir> [--items 10000,100000] [--rounds 3] [--saves 100] [--cpus 0-2]
#                   [--only scroll,search,sort] [--before <program> [--passes N]]
# PEL_BENCH_BINARY runs another build of the program (for example an older one to compare with);
# --before alternates the given program of the build before with this one, pass by pass, on the
# same library.
# Figures and screenshots go to <build-dir>/bench-ui.
set -euo pipefail

build=$(cd "${1:?usage: bench/ui/run.sh <build-dir> [options]}" && pwd)
shift
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
binary=${PEL_BENCH_BINARY:-$build/program/pel-loma}
[ -x "$binary" ] || { echo "bench-ui: no program at $binary" >&2; exit 1; }
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$build" "$@"
fi

. "$here/../../tests/e2e/window_run.sh"
window_run_output "$build/bench-ui"

export PEL_E2E_BINARY=$binary PEL_E2E_OUTPUT=$out PEL_E2E_PIDFILE=$pidfile PYTHONDONTWRITEBYTECODE=1
timeout --kill-after=10 7200 /usr/bin/python3 "$here/bench_ui.py" "$@"
