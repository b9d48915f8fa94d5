#!/usr/bin/env bash
# Runs one fuzz target of tests/fuzz coverage-guided with libFuzzer, under the address and
# undefined-behaviour sanitizers.
#   tools/fuzz.sh <target> [seconds] [libFuzzer options...]
# Targets: snapshot_text gif webp giphy update locale. The build goes to $PEL_FUZZ_BUILD_DIR
# (default build-fuzz) with clang 16 (Debian's clang-16 and libclang-rt-16-dev, installed when
# missing: clang 14 cannot compile libstdc++'s std::expected). The run starts from the
# committed corpus (tests/fuzz/corpus/<target>) and keeps what it finds in
# <build>/corpus/<target>; crashing inputs land in <build>/findings/<target>. A new input worth
# keeping (a crash, once fixed, or one that reaches new code) goes into the committed corpus,
# which CTest replays on every run.
set -euo pipefail

target=${1:?usage: tools/fuzz.sh <target> [seconds] [libFuzzer options...]}
seconds=${2:-300}
shift $(($# < 2 ? $# : 2))
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${PEL_FUZZ_BUILD_DIR:-$root/build-fuzz}
cd "$root"
[ -d "tests/fuzz/corpus/$target" ] || { echo "no fuzz target $target" >&2; exit 2; }

missing=()
for p in clang-16 libclang-rt-16-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Clang 16 implements what libstdc++ 12's std::expected needs but does not announce it in
# __cpp_concepts, which that header checks; the flags announce it.
CC=clang-16 CXX=clang++-16 \
  CXXFLAGS="-Wno-builtin-macro-redefined -U__cpp_concepts -D__cpp_concepts=202002L" \
  cmake -S . -B "$build" -G Ninja -DPEL_FUZZERS=ON \
  -DPEL_SANITIZE=address,undefined -DPEL_BUILD_GUI=OFF -DPEL_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target "fuzz_$target"

work=$build/corpus/$target
findings=$build/findings/$target
mkdir -p "$work" "$findings"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
"$build/tests/fuzz/fuzz_$target" "$work" "tests/fuzz/corpus/$target" \
  -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -artifact_prefix="$findings/" "$@"
