#!/usr/bin/env bash
# Installs a build into a throw-away prefix and uses it as a customer would: the installed files
# and links, the version rule of the CMake package, and a host built twice against the
# installation (CMake find_package, then pkg-config with a plain compiler), both run.
# Arguments: build directory, source directory of the host, library directory below the prefix,
# cmake, C++ compiler, CMake generator, project version.
set -euo pipefail
build=$1 host_source=$2 libdir=$3 cmake=$4 cxx=$5 generator=$6 version=$7
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/packaging/checks.sh
source "$here/checks.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" ||
  fail "cmake --install failed: $(cat "$work/install.log")"

check_library "$prefix" "$libdir" "$version"
check_headers "$prefix" "$here/../../include/tarnell"
check_transmitter_beside_library "$prefix" "$libdir"
for program in licctl licctl-reg plexon-server; do
  [[ -f $prefix/bin/$program && -x $prefix/bin/$program ]] || fail "bin/$program is missing"
done
[[ -L $prefix/bin/Tarnell.logrelay && -x $prefix/bin/Tarnell.logrelay ]] ||
  fail "bin/Tarnell.logrelay is not a link to the transmitter"
for file in KorvexConfig.cmake KorvexConfigVersion.cmake KorvexTargets.cmake; do
  [[ -f $prefix/$libdir/cmake/Korvex/$file ]] || fail "$libdir/cmake/Korvex/$file is missing"
done

# Same major version: an older minor or patch is served, a newer one or another major is not.
cat >"$work/compatible.cmake" <<EOF
string(REPLACE "." ";" parts "\${PACKAGE_FIND_VERSION}")
list(GET parts 0 PACKAGE_FIND_VERSION_MAJOR)
include("$prefix/$libdir/cmake/Korvex/KorvexConfigVersion.cmake")
message(STATUS "\${PACKAGE_VERSION_COMPATIBLE}")
EOF
compatible() {  # wanted version -> TRUE or FALSE
  "$cmake" -DPACKAGE_FIND_VERSION="$1" -P "$work/compatible.cmake"
}
for wanted in 8 8.0 8.11.7.42; do
  [[ $(compatible "$wanted") == *TRUE* ]] || fail "the package refuses version $wanted"
done
for wanted in 7.0 9.0 8.12; do
  [[ $(compatible "$wanted") != *TRUE* ]] || fail "the package accepts version $wanted"
done

# The hosts run against a configuration store and folders of their own.
export QD_LMREGISTRY_USER=$work/store/user.sqlite QD_LMREGISTRY_MACHINE=$work/store/machine.sqlite
export HOME=$work/home XDG_DATA_HOME=$work/home/data TMPDIR=$work/tmp
mkdir -p "$work/store" "$HOME" "$TMPDIR"

# The installed licctl finds the installed library by itself.
"$prefix/bin/licctl" log-dir >"$work/licctl.out" 2>&1 ||
  fail "the installed licctl does not run: $(cat "$work/licctl.out")"

if ! { "$cmake" -S "$host_source" -B "$work/host-cmake" -G "$generator" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$prefix" &&
  "$cmake" --build "$work/host-cmake"; } >"$work/host.log" 2>&1; then
  fail "the host does not build with find_package: $(cat "$work/host.log")"
fi
check_host_output "find_package host" "$work/host-cmake/host"

# Only the installation's own .pc file is seen.
flags=$(PKG_CONFIG_LIBDIR=$prefix/$libdir/pkgconfig pkg-config --cflags --libs korvex)
[[ $(PKG_CONFIG_LIBDIR=$prefix/$libdir/pkgconfig pkg-config --modversion korvex) == "$version" ]] ||
  fail "pkg-config reports another version"
# shellcheck disable=SC2086 # the flags are words
"$cxx" -std=c++17 -Wall -Werror "$host_source/main.cpp" $flags -o "$work/host-pc" ||
  fail "the host does not build with pkg-config ($flags)"
LD_LIBRARY_PATH=$prefix/$libdir check_host_output "pkg-config host" "$work/host-pc"
echo "install test: passed"
