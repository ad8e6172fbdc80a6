#!/usr/bin/env bash
# Installs the Debian packages both targets need: the native toolchain and libraries, MinGW-w64 for
# the 32-bit Windows build, and Wine (with its i386 half) to run the Windows tests.
set -euo pipefail

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

native=(cmake ninja-build g++ clang-format libgtest-dev libgmock-dev libbenchmark-dev
        libssl-dev libcurl4-openssl-dev libxml2-dev libsqlite3-dev pkg-config googletest)
# The server: its HTTP library and PostgreSQL client; a PostgreSQL server and a headless browser
# for its tests.
server=(libcpp-httplib-dev libpq-dev postgresql chromium openssl)
# The packages and their tests: dpkg-shlibdeps, file (CPack's DEB generator), unzip.
packaging=(dpkg-dev file unzip)
windows=(g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix wine wine64 wine32:i386)

missing() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
  done
}

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo_cmd[@]}" dpkg --add-architecture i386
  need_update=1
fi

todo=$(missing "${native[@]}" "${server[@]}" "${packaging[@]}" "${windows[@]}")
if [ -n "$todo" ]; then
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  # shellcheck disable=SC2086
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends $todo >/dev/null
elif [ -n "${need_update:-}" ]; then
  "${sudo_cmd[@]}" apt-get update -qq
fi
