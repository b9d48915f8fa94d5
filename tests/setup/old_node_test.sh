#!/usr/bin/env bash
# tools/setup.sh with a Node.js older than the web tool chain needs: one line on standard error
# naming what is needed, a failure status, and no build started.
set -euo pipefail
root=${1:?usage: old_node_test.sh <source folder>}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

real_node=$(command -v node)
mkdir "$scratch/bin"
# Node.js as found, reporting itself as 18.19.0 (Debian 12's own).
printf '%s\n' 'Object.defineProperty(process, "version", { value: "v18.19.0" });' >"$scratch/old.cjs"
cat >"$scratch/bin/node" <<SCRIPT
#!/bin/sh
[ "\$1" = --version ] && { echo v18.19.0; exit 0; }
exec "$real_node" --require "$scratch/old.cjs" "\$@"
SCRIPT
chmod +x "$scratch/bin/node"

status=0
PATH="$scratch/bin:$PATH" PEL_BUILD_DIR="$scratch/build" "$root/tools/setup.sh" run \
  >"$scratch/out" 2>"$scratch/err" || status=$?
fail() { echo "FAIL: $*"; echo "--- stdout"; cat "$scratch/out"; echo "--- stderr"; cat "$scratch/err"; exit 1; }
[ "$status" -ne 0 ] || fail "set-up went on with an old Node.js"
[ "$(wc -l <"$scratch/err")" -eq 1 ] || fail "expected one line on standard error"
grep -q '^Node.js v18.19.0 is too old for the web tool chain, which needs ^20.19.0 || >=22.13.0;' \
  "$scratch/err" || fail "the line does not say what is needed"
[ ! -e "$scratch/build" ] || fail "a build was started"
echo "ok"
