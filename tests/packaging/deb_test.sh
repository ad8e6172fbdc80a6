#!/usr/bin/env bash
# Makes the Debian packages of a build (cpack -G DEB) and checks them: each package holds exactly
# its own files, the control fields tie them together, and the set unpacked into a throw-away
# root (dpkg -x) is a working installation that a host builds against with pkg-config.
# Arguments: build directory, source directory of the host, library directory below /usr,
# C++ compiler, project version, build type in lower case (it names a file of the CMake package).
set -euo pipefail
build=$1 host_source=$2 libdir=$3 cxx=$4 version=$5 config=${6:-noconfig}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/packaging/checks.sh
source "$here/checks.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  fail "cpack failed: $(cat "$work/cpack.log")"

major=${version%%.*}
arch=$(dpkg --print-architecture)
deb() { echo "$work/out/$1_${version}_$arch.deb"; }
library=libtarnell-korvex$major
for package in "$library" libtarnell-korvex-dev korvex-tools plexon-server; do
  [[ -f $(deb "$package") ]] || fail "no package $package: $(ls "$work/out")"
done

# The files and links of a package, without its directories: "./usr/bin/licctl" or
# "./usr/bin/Tarnell.logrelay -> ../lib/Tarnell.logrelay".
contents() {
  dpkg-deb -c "$(deb "$1")" | grep -v '^d' | sed -E 's/^([^ ]+ +){5}//' | sort
}
expect_contents() {  # package, expected lines
  local actual
  actual=$(contents "$1")
  [[ $actual == "$(sort <<<"$2")" ]] ||
    fail "$1 holds other files than expected: $(diff <(sort <<<"$2") <(echo "$actual") | tr '\n' ' ')"
}
lib=./usr/$libdir
headers=$(cd "$here/../../include/tarnell" && find . -type f -name '*.h' | sed 's|^\.|./usr/include/tarnell|')
expect_contents "$library" "$lib/libTarnell.Korvex.so.$version
$lib/libTarnell.Korvex.so.$major -> libTarnell.Korvex.so.$version
$lib/Tarnell.logrelay"
expect_contents libtarnell-korvex-dev "$headers
$lib/libTarnell.Korvex.so -> libTarnell.Korvex.so.$major
$lib/cmake/Korvex/KorvexConfig.cmake
$lib/cmake/Korvex/KorvexConfigVersion.cmake
$lib/cmake/Korvex/KorvexTargets.cmake
$lib/cmake/Korvex/KorvexTargets-$config.cmake
$lib/pkgconfig/korvex.pc"
expect_contents korvex-tools "./usr/bin/licctl
./usr/bin/licctl-reg
./usr/bin/Tarnell.logrelay -> $(realpath -m --relative-to=/usr/bin "/usr/$libdir")/Tarnell.logrelay"
expect_contents plexon-server "./usr/bin/plexon-server"

# Control fields: the development files and the tools need this very library; dpkg-shlibdeps
# found the system libraries; every package names its maintainer and says what it is.
field() { dpkg-deb -f "$(deb "$1")" "$2"; }
for package in libtarnell-korvex-dev korvex-tools; do
  [[ $(field "$package" Depends) == *"$library (= $version)"* ]] ||
    fail "$package does not depend on $library (= $version): $(field "$package" Depends)"
done
for package in "$library" korvex-tools plexon-server; do
  [[ $(field "$package" Depends) == *libc6* ]] ||
    fail "$package has no dependencies on system libraries: $(field "$package" Depends)"
done
for package in "$library" libtarnell-korvex-dev korvex-tools plexon-server; do
  [[ $(field "$package" Version) == "$version" ]] || fail "$package has version $(field "$package" Version)"
  [[ -n $(field "$package" Maintainer) && -n $(field "$package" Description) ]] ||
    fail "$package has no maintainer or description"
done

# The set unpacked together.
root=$work/root
for package in "$library" libtarnell-korvex-dev korvex-tools plexon-server; do
  dpkg -x "$(deb "$package")" "$root"
done
check_library "$root/usr" "$libdir" "$version"
check_headers "$root/usr" "$here/../../include/tarnell"
check_transmitter_beside_library "$root/usr" "$libdir"
[[ -x $root/usr/bin/Tarnell.logrelay ]] || fail "usr/bin/Tarnell.logrelay does not lead to the transmitter"

export QD_LMREGISTRY_USER=$work/store/user.sqlite QD_LMREGISTRY_MACHINE=$work/store/machine.sqlite
export HOME=$work/home XDG_DATA_HOME=$work/home/data TMPDIR=$work/tmp
mkdir -p "$work/store" "$HOME" "$TMPDIR"
flags=$(PKG_CONFIG_LIBDIR=$root/usr/$libdir/pkgconfig pkg-config --cflags --libs korvex)
# shellcheck disable=SC2086 # the flags are words
"$cxx" -std=c++17 -Wall -Werror "$host_source/main.cpp" $flags -o "$work/host" ||
  fail "the host does not build against the unpacked packages ($flags)"
LD_LIBRARY_PATH=$root/usr/$libdir check_host_output "host of the unpacked packages" "$work/host"
echo "deb test: passed"
