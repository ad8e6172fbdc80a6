#!/usr/bin/env bash
# Installs the Debian packages the builds need. Without arguments, everything the test command
# needs: the native toolchain and libraries, the server's, MinGW-w64 for the 32-bit Windows build,
# and Wine (with its i386 half) to run the Windows tests. With --native, only what the native build
# of the library, its programs and the server needs (the demo's set): no Wine, no MinGW, no
# PostgreSQL server, no browser.
set -euo pipefail

only_native=0
case "${1:-}" in
  "") ;;
  --native) only_native=1 ;;
  *)
    echo "usage: bash scripts/install-deps.sh [--native]" >&2
    exit 2
    ;;
esac

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

# The native build: the library, licctl, the transmitter and the server (Boost.Beast for its HTTP
# front, the PostgreSQL client). GoogleTest because configuring finds it (the tests are on by default).
native=(cmake ninja-build g++ pkg-config libssl-dev libcurl4-openssl-dev libxml2-dev
        libsqlite3-dev libboost1.81-dev libpq-dev libgtest-dev libgmock-dev
        googletest)
# The test command's extras: formatting, benchmarks, a PostgreSQL server and a headless browser
# for the server's tests, and what the packages and their tests need (dpkg-shlibdeps, file for
# CPack's DEB generator, unzip).
extras=(clang-format libbenchmark-dev postgresql chromium openssl dpkg-dev file unzip)
windows=(g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix wine wine64 wine32:i386)

missing() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
  done
}

if ((only_native)); then
  todo=$(missing "${native[@]}")
else
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${sudo_cmd[@]}" dpkg --add-architecture i386
    need_update=1
  fi
  todo=$(missing "${native[@]}" "${extras[@]}" "${windows[@]}")
fi
if [ -n "$todo" ]; then
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  # shellcheck disable=SC2086
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends $todo >/dev/null
elif [ -n "${need_update:-}" ]; then
  "${sudo_cmd[@]}" apt-get update -qq
fi
