#!/usr/bin/env bash
# Builds both targets and runs every test: a Release build of everything natively (library, tools,
# tests, benchmarks), the server's tests on a throw-away PostgreSQL cluster, the tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer, the Windows build's zip, and the Windows build
# under Wine in a fresh prefix. Every stage runs even when an earlier one failed; a
# summary of all stages ends the output, and the exit status is non-zero when any stage failed.
#
# A stage is a function that ends with one call of `passed`, `failed` or `skipped`; add it to the
# list at the bottom with `stage "<name>" <function>`.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh || {
  echo "installing the dependencies failed; nothing was built" >&2
  exit 1
}

jobs=${KORVEX_JOBS:-2}
summary=()
any_failed=0
current=""
declare -A built=()  # build directory -> 1 once it built

result() {  # outcome, detail
  echo "-> $1${2:+ ($2)}"
  summary+=("$(printf '%-42s %s%s' "$current" "$1" "${2:+ ($2)}")")
}
passed() { result passed "${1:-}"; }
failed() {
  result FAILED "${1:-}"
  any_failed=1
}
skipped() { result skipped "${1:-}"; }

stage() {  # name, function, arguments...
  current=$1
  shift
  echo
  echo "== $current"
  local before=${#summary[@]}
  "$@"
  ((${#summary[@]} > before)) || failed "the stage reported no result"
}

build() {  # build-dir, cmake options... [-- targets...]
  local dir=$1
  shift
  local options=() targets=()
  while (($#)) && [[ $1 != -- ]]; do
    options+=("$1")
    shift
  done
  (($#)) && shift && targets=("$@")
  if cmake -S . -B "$dir" -G Ninja "${options[@]}" >/dev/null &&
    ninja -C "$dir" -j "$jobs" "${targets[@]}"; then
    built[$dir]=1
    passed
  else
    failed
  fi
}

run_ctest() {  # build-dir, ctest options...
  if [[ -z ${built[$1]:-} ]]; then
    skipped "its build failed"
    return
  fi
  local dir=$1
  shift
  local log
  log=$(mktemp)
  ctest --test-dir "$dir" --output-on-failure --no-tests=error -j 1 "$@" 2>&1 | tee "$log"
  local status=$?
  # CTest's "89% tests passed, 1 tests failed out of 9" and the names of the ones that failed.
  local line total failures names
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
  failures=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$line")
  names=$(sed -n '/The following tests FAILED:/,$ s/^[[:space:]]*[0-9]\+ - \(.*\)$/\1/p' "$log" |
    paste -sd ',' - | sed 's/,/, /g')
  rm -f "$log"
  if ((status == 0)); then
    passed "$total test programs"
  elif [[ -n $line ]]; then
    failed "$failures of $total test programs failed${names:+: $names}"
  else
    failed "ctest exited with $status"
  fi
}

check_dll() {  # build-dir, objdump
  if [[ -z ${built[$1]:-} ]]; then
    skipped "its build failed"
  elif bash scripts/check-dll.sh "$1/bin/Tarnell.Korvex.dll" "$2"; then
    passed
  else
    failed
  fi
}

# ---- the stages ----

# Fails on an #include that goes up a layer of the library or up or across one of the server
# (docs/architecture.md); the build runs the same checks. Both run, whatever the first finds.
stage_layers() {
  local broken=()
  cmake -DSOURCE_DIR="$PWD" -P cmake/CheckLayers.cmake || broken+=(library)
  cmake -DSOURCE_DIR="$PWD" -P cmake/CheckServerLayers.cmake || broken+=(server)
  if ((${#broken[@]} == 0)); then passed; else failed "includes out of order in: ${broken[*]}"; fi
}

stage_native_build() {
  build build/release -DCMAKE_BUILD_TYPE=Release -DKORVEX_BENCH=ON
}
stage_native_tests() { run_ctest build/release; }

# Fails on a call that goes up a layer (or, in the server, across): an archive that needs what only
# a layer it may not use defines.
stage_layer_symbols() {
  if [[ -z ${built[build/release]:-} ]]; then
    skipped "its build failed"
  elif bash scripts/check-layer-symbols.sh build/release; then
    passed
  else
    failed
  fi
}

# The server's tests again with PLEXON_TEST_POSTGRES, on a throw-away cluster in a temporary
# folder that is stopped and removed whatever the tests do (the EXIT trap covers an interruption).
postgres_cluster=""
stage_postgres_tests() {
  if [[ -z ${built[build/release]:-} ]]; then
    skipped "its build failed"
    return
  fi
  postgres_cluster=$(mktemp -d)
  local uri
  if uri=$(bash scripts/postgres-cluster.sh start "$postgres_cluster"); then
    PLEXON_TEST_POSTGRES=$uri run_ctest build/release -R '^plexon_(instance_)?tests$'
  else
    failed "the PostgreSQL cluster did not start"
  fi
  bash scripts/postgres-cluster.sh stop "$postgres_cluster" ||
    echo "stopping the PostgreSQL cluster in $postgres_cluster failed" >&2
  postgres_cluster=""
}

stage_sanitizer_build() {
  build build/asan -DCMAKE_BUILD_TYPE=Debug -DKORVEX_SANITIZE=ON
}
stage_sanitizer_tests() {
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    run_ctest build/asan
}

# Hosts that end right after a start, under ThreadSanitizer: only what that test needs is built.
stage_thread_sanitizer_build() {
  build build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVEX_SANITIZE_THREAD=ON \
    -- exit_path_tests exit_host Tarnell.Korvex fake_logrelay
}
stage_thread_sanitizer_tests() {
  TSAN_OPTIONS="halt_on_error=1 exitcode=66" run_ctest build/tsan -R exit_path_tests
}

stage_win32_build() {
  build build/win32 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686-posix.cmake
}
stage_win32_dll() { check_dll build/win32 i686-w64-mingw32-objdump; }

# The Windows zip of that build (cpack -G ZIP) and what it holds.
stage_win32_zip() {
  if [[ -z ${built[build/win32]:-} ]]; then
    skipped "its build failed"
  elif bash scripts/check-win-zip.sh build/win32 i686-w64-mingw32; then
    passed
  else
    failed
  fi
}

stage_win64_build() {
  build build/win64 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64-posix.cmake
}
stage_win64_dll() { check_dll build/win64 x86_64-w64-mingw32-objdump; }

stage_windows_tests() {  # build-dir, wine loader
  if [[ -z ${built[$1]:-} ]]; then
    skipped "its build failed"
    return
  fi
  "$2" wineboot --init >/dev/null 2>&1 || true
  run_ctest "$1"
}

# Wine runs the tests in a fresh prefix. Whatever happens, no wine server outlives the run and the
# prefix goes away.
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine_home=$(mktemp -d)
WINEPREFIX=$wine_home/wineprefix
stop_leftovers() {
  /usr/bin/wineserver -k >/dev/null 2>&1 || true
  rm -rf "$wine_home"
  if [[ -n $postgres_cluster ]]; then
    bash scripts/postgres-cluster.sh stop "$postgres_cluster" >/dev/null 2>&1 || true
  fi
}
trap stop_leftovers EXIT

stage "layer order of the includes" stage_layers
stage "native build (Release, with benchmarks)" stage_native_build
stage "layer order of the symbols" stage_layer_symbols
stage "native tests" stage_native_tests
stage "server on PostgreSQL" stage_postgres_tests
stage "sanitizer build (Debug, ASan and UBSan)" stage_sanitizer_build
stage "sanitizer tests" stage_sanitizer_tests
stage "thread sanitizer build (exit path)" stage_thread_sanitizer_build
stage "thread sanitizer tests (exit path)" stage_thread_sanitizer_tests
stage "win32-i686 build (the shipped DLL)" stage_win32_build
stage "win32-i686 DLL exports and imports" stage_win32_dll
stage "win32-i686 package (zip)" stage_win32_zip
# Where this machine cannot execute 32-bit x86 code at all (Wine's own 32-bit loader fails to
# start), the same sources run as a 64-bit Windows build.
if /usr/lib/wine/wine --version >/dev/null 2>&1; then
  stage "Windows tests (win32-i686, Wine)" stage_windows_tests build/win32 /usr/lib/wine/wine
else
  echo
  echo "(this machine cannot run 32-bit code: the Windows tests run from a win64 build)"
  stage "win64 build (for the tests under wine64)" stage_win64_build
  stage "win64 DLL exports and imports" stage_win64_dll
  stage "Windows tests (win64, wine64)" stage_windows_tests build/win64 /usr/lib/wine/wine64
fi

echo
echo "== summary"
printf '%s\n' "${summary[@]}"
if ((any_failed)); then
  echo "FAILED"
  exit 1
fi
echo "all stages passed"
