#!/usr/bin/env bash
# Builds both targets and runs every test: natively, again under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the Windows build under Wine in a fresh prefix.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs=${KORVEX_JOBS:-2}
summary=()

configure_and_build() {  # build-dir, cmake options...
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  ninja -C "$dir" -j "$jobs"
}

run_ctest() {  # label, build-dir
  local log
  log=$(mktemp)
  if ctest --test-dir "$2" --output-on-failure -j 1 2>&1 | tee "$log"; then
    summary+=("$1: $(grep -E 'tests passed' "$log" | tail -n 1)")
    rm -f "$log"
  else
    summary+=("$1: FAILED")
    rm -f "$log"
    return 1
  fi
}

echo "== native (linux-x64)"
configure_and_build build/native -DCMAKE_BUILD_TYPE=RelWithDebInfo
run_ctest native build/native

echo "== native with AddressSanitizer and UndefinedBehaviorSanitizer"
configure_and_build build/asan -DCMAKE_BUILD_TYPE=Debug -DKORVEX_SANITIZE=ON
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_ctest sanitizers build/asan

echo "== win32-i686 (MinGW-w64): the shipped DLL"
configure_and_build build/win32 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686-posix.cmake
bash scripts/check-dll.sh build/win32/bin/Tarnell.Korvex.dll i686-w64-mingw32-objdump
summary+=("win32 DLL: exports and imports checked")

# Wine runs the tests in a fresh prefix. Where this machine cannot execute 32-bit x86 code at all
# (Wine's own 32-bit loader fails to start), the same sources run as a 64-bit Windows build.
export WINEPREFIX
wine_home=$(mktemp -d)
WINEPREFIX=$wine_home/wineprefix
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Whatever happens, no wine server outlives the run and the prefix goes away.
trap '/usr/bin/wineserver -k >/dev/null 2>&1 || true; rm -rf "$wine_home"' EXIT
if /usr/lib/wine/wine --version >/dev/null 2>&1; then
  echo "== Windows tests: win32-i686 under Wine"
  /usr/lib/wine/wine wineboot --init >/dev/null 2>&1 || true
  run_ctest "windows (i686, wine)" build/win32
else
  echo "== Windows tests: this machine cannot run 32-bit code; win64 build under Wine"
  configure_and_build build/win64 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64-posix.cmake
  bash scripts/check-dll.sh build/win64/bin/Tarnell.Korvex.dll x86_64-w64-mingw32-objdump
  /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1 || true
  run_ctest "windows (x86_64, wine64)" build/win64
fi
echo
echo "== summary"
printf '%s\n' "${summary[@]}"
