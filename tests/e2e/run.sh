#!/usr/bin/env bash
# End-to-end tests of the real program in its own WebKitGTK windows, driven by WebKitWebDriver
# (Debian webkit2gtk-driver) from Python (Debian python3-selenium), with the real keyboard and
# pointer from xdotool and, for the tests that need one, the openbox window manager.
#   tests/e2e/run.sh <build-dir>
# Screenshots and the driver's log go to <build-dir>/e2e. The run is bounded in time, and every
# process it started is stopped when it ends, also when it is cut off. PEL_E2E_FILES picks the
# test files (a pattern, default test_*.py) and PEL_E2E_TIMEOUT the bound (in s, default 2400),
# for longer runs of one file, e.g. the quit runs of test_quit.py. PEL_E2E_BINARY picks another
# program than the build folder's (an older build, to see a new test fail on it); the test
# helpers still come from the build folder.
set -euo pipefail

build=$(cd "${1:?usage: tests/e2e/run.sh <build-dir>}" && pwd)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
binary=${PEL_E2E_BINARY:-$build/program/pel-loma}
python=/usr/bin/python3  # Debian's, where python3-selenium lives

if [ ! -x "$binary" ]; then
  echo "e2e: no program at $binary (not built); skipped"
  exit 0
fi
if ! "$python" -c 'import selenium' 2>/dev/null; then
  echo "e2e: python3-selenium is missing (apt-get install python3-selenium)" >&2
  exit 1
fi
if ! command -v WebKitWebDriver >/dev/null; then
  echo "e2e: WebKitWebDriver is missing (apt-get install webkit2gtk-driver)" >&2
  exit 1
fi
for tool in xdotool openbox; do
  if ! command -v "$tool" >/dev/null; then
    echo "e2e: $tool is missing (apt-get install $tool)" >&2
    exit 1
  fi
done
. "$here/window_run.sh"
window_run_enter "$@"
window_run_output "$build/e2e"

export PEL_E2E_BINARY=$binary PEL_E2E_BUILD=$build PEL_E2E_OUTPUT=$out PEL_E2E_PIDFILE=$pidfile PYTHONDONTWRITEBYTECODE=1
cd "$here"
timeout --kill-after=10 "${PEL_E2E_TIMEOUT:-2400}" "$python" -m unittest discover -s "$here" \
  -p "${PEL_E2E_FILES:-test_*.py}" -v
