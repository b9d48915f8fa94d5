#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine and then runs the program or every test.
#   tools/setup.sh run        install what is missing, build, start the program
#   tools/setup.sh test       install what is missing, build, run every test suite
#   tools/setup.sh sanitize   install what is missing, build the native tests with the address
#                             and undefined-behaviour sanitizers in a build folder of their own
#                             ($PEL_SANITIZE_BUILD_DIR, default <build>-sanitize), run them
# Install steps skip what is already there, so a warm run goes straight to the build.
set -euo pipefail

mode=${1:-}
case "$mode" in
  run | test | sanitize) ;;
  *) echo "usage: $0 run|test|sanitize" >&2; exit 2 ;;
esac

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${PEL_BUILD_DIR:-$root/build}
sanitize_build=${PEL_SANITIZE_BUILD_DIR:-$build-sanitize}
cd "$root"

# What building and running the program need.
packages=(
  build-essential cmake ninja-build pkg-config git python3
  nlohmann-json3-dev libicu-dev libgif-dev libwebp-dev libpng-dev libcurl4-openssl-dev libssl-dev
  libsodium-dev libbrotli-dev libarchive-dev libgtk-3-dev libwebkit2gtk-4.1-dev librsvg2-common
  xvfb xauth
)
# What only the tests and the benchmarks use.
if [ "$mode" != run ]; then
  packages+=(
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    xclip x11-utils webkit2gtk-driver python3-selenium dbus-x11 webp minisign
    libsimdjson-dev gifsicle imagemagick libvips-dev libvips-tools
    desktop-file-utils appstream
    dbus-daemon xdotool openbox clang-format-14
  )
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# Node.js may come from another packager than Debian; ask for Debian's only when there is none.
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ -f web/package.json ]; then
  # The web tool chain refuses older versions of Node.js, deep inside the build; say so up front.
  if ! problem=$(node web/scripts/node-version.js web/package.json 2>/dev/null); then
    echo "${problem:-Node.js $(node --version) is too old for the web tool chain (see engines in web/package.json); install a newer Node.js and run this again}" >&2
    exit 1
  fi
  # npm ci only when the lock file changed since the last install.
  stamp=web/node_modules/.pel-lock-stamp
  if [ ! -f "$stamp" ] || ! cmp -s web/package-lock.json "$stamp"; then
    (cd web && npm ci --no-audit --no-fund)
    cp web/package-lock.json "$stamp"
  fi
fi

werror=OFF
[ -n "${CI:-}" ] && werror=ON
suites=OFF
[ "$mode" != run ] && suites=ON
if [ "$mode" = sanitize ]; then
  # Benchmarks measure the plain build; here they would only cost build time.
  build=$sanitize_build
  cmake -S . -B "$build" -G Ninja -DPEL_WERROR=$werror -DPEL_SANITIZE=address,undefined \
    -DPEL_BUILD_TESTS=ON -DPEL_BUILD_BENCH=OFF >/dev/null
else
  cmake -S . -B "$build" -G Ninja -DPEL_WERROR=$werror -DPEL_BUILD_TESTS=$suites \
    -DPEL_BUILD_BENCH=$suites >/dev/null
fi

if [ -f web/package.json ]; then
  # The pages take their build settings from the same CMake cache as the native side.
  setting() { sed -n "s/^$1:STRING=//p" "$build/CMakeCache.txt"; }
  (cd web &&
    VITE_ANALYTICS_PROJECT_KEY=$(setting analytics_project_key) \
    VITE_ANALYTICS_HOST=$(setting analytics_host) \
    VITE_MAKER_WEBSITE=$(setting maker_website) \
    VITE_GIPHY_KEY_PAGE=$(setting giphy_key_page) \
    npm run build --silent)
fi
cmake --build "$build"

# Runs a command on a display (Xvfb when there is none) and a session bus (one of its own when
# there is none: GIO would otherwise start a bus daemon that outlives the command).
with_display() {
  local bus=()
  if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-run-session >/dev/null; then
    bus=(dbus-run-session --)
  fi
  if [ -n "${DISPLAY:-}" ]; then
    "${bus[@]}" "$@"
  else
    xvfb-run -a -s "-screen 0 1600x1000x24" "${bus[@]}" "$@"
  fi
}

if [ "$mode" = run ]; then
  if [ -x "$build/program/pel-loma" ]; then
    exec_cmd=("$build/program/pel-loma")
  else
    # Until the desktop shell is built, the command runner stands in (one JSON command a line).
    exec_cmd=("$build/tools/pel-loma-commands")
  fi
  with_display "${exec_cmd[@]}"
  exit $?
fi

if [ "$mode" = sanitize ]; then
  # Leaks are reported at exit for our own code; the GTK suites' reports lie inside GTK and
  # WebKit, so they run with leak checking off.
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  asan=detect_stack_use_after_return=1:check_initialization_order=1:strict_string_checks=1
  status=0
  ASAN_OPTIONS=$asan:detect_leaks=1 with_display \
    ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 900 -LE gtk || status=1
  ASAN_OPTIONS=$asan:detect_leaks=0 UBSAN_OPTIONS=$UBSAN_OPTIONS:suppressions=$root/tools/ubsan-gtk.supp \
    with_display \
    ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 900 -L gtk || status=1
  exit $status
fi

status=0
tools/check_format.sh || status=1
with_display ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 600 || status=1
if [ -f web/package.json ]; then
  (cd web && npm run lint --silent) || status=1
  (cd web && npx vitest run) || status=1
fi
if [ -x tests/e2e/run.sh ]; then
  with_display tests/e2e/run.sh "$build" || status=1
fi
exit $status
