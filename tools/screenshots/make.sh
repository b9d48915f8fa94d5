#!/usr/bin/env bash
# Makes the help window's screenshots again from the real program (see screenshots.py):
#   tools/screenshots/make.sh [build-dir] [picture-name ...]
# writes web/src/help/images/<name>.png; with picture names, only those. Needs the built program
# and command runner, the web build inside it, and the end-to-end suite's packages (Xvfb,
# WebKitWebDriver, python3-selenium, ImageMagick, openssl). Not part of the test run: the pictures
# are committed, and the help's tests check them.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
shift || true

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 3000x2000x24" "$0" "$build" "$@"
fi
export PYTHONDONTWRITEBYTECODE=1 NO_AT_BRIDGE=1
exec timeout --kill-after=10 1800 /usr/bin/python3 "$root/tools/screenshots/screenshots.py" \
  "$build" "${PEL_SCREENSHOTS_OUT:-$root/web/src/help/images}" "$@"
