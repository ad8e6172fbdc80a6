#!/usr/bin/env bash
# Makes the Windows zip of a MinGW build (cpack -G ZIP) and checks what it holds: the DLL with its
# import library and .def, every public header, licctl.exe and Tarnell.logrelay.exe, the CMake
# package and the pkg-config file, nothing of the Linux-only programs, and a .def that names
# every export of the headers; a host built against the unpacked zip with pkg-config imports the
# exports from the DLL by their plain names.
# Arguments: the build directory (build/win32), its MinGW prefix (i686-w64-mingw32).
set -euo pipefail
build=$1 mingw=$2
cd "$(dirname "$0")/.."

fail() {
  echo "check-win-zip: $*" >&2
  exit 1
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cpack -G ZIP --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
  fail "cpack failed: $(cat "$work/cpack.log")"
zips=("$work"/*.zip)
if ((${#zips[@]} != 1)) || [[ ! -f ${zips[0]} ]]; then
  fail "cpack made no single zip: $(ls "$work")"
fi
zip=${zips[0]}
top=$(basename "$zip" .zip)

# The files of the zip below its top directory.
listing=$(unzip -Z1 "$zip" | grep -v '/$' | sed "s|^$top/||" | sort)
wanted=$(
  cat <<EOF
bin/Tarnell.Korvex.dll
bin/Tarnell.logrelay.exe
bin/licctl.exe
lib/Tarnell.Korvex.def
lib/libTarnell.Korvex.dll.a
lib/cmake/Korvex/KorvexConfig.cmake
lib/cmake/Korvex/KorvexConfigVersion.cmake
lib/cmake/Korvex/KorvexTargets.cmake
lib/pkgconfig/korvex.pc
EOF
  (cd include && find tarnell -type f -name '*.h' | sed 's|^|include/|')
)
# The targets file of the build's configuration is named after it.
actual=$(grep -v '^lib/cmake/Korvex/KorvexTargets-.*\.cmake$' <<<"$listing")
grep -q '^lib/cmake/Korvex/KorvexTargets-.*\.cmake$' <<<"$listing" ||
  fail "the zip has no KorvexTargets-<configuration>.cmake"
[[ $actual == "$(sort <<<"$wanted")" ]] ||
  fail "the zip holds other files than expected: $(diff <(sort <<<"$wanted") <(echo "$actual") | tr '\n' ' ')"

def=$(unzip -p "$zip" "$top/lib/Tarnell.Korvex.def")
for name in $(grep -ohE 'LicenseClient_[A-Za-z0-9_]+\(' include/tarnell/*.h | tr -d '(' | sort -u); do
  grep -qE "^[[:space:]]*$name([[:space:]@]|$)" <<<"$def" || fail "the .def does not name $name"
done

unzip -q "$zip" -d "$work/unpacked"
flags=$(PKG_CONFIG_LIBDIR=$work/unpacked/$top/lib/pkgconfig pkg-config --cflags --libs korvex)
# shellcheck disable=SC2086 # the flags are words
"$mingw-g++" -std=c++17 -Wall -Werror tests/packaging/host/main.cpp $flags -o "$work/host.exe" ||
  fail "the host does not build against the zip ($flags)"
imports=$("$mingw-objdump" -p "$work/host.exe" | sed -n '/DLL Name: Tarnell.Korvex.dll/,/^$/p')
for name in LicenseClient_GetVersion LicenseClient_SendLogs; do
  grep -qE "[[:space:]]$name$" <<<"$imports" || fail "the host does not import $name by its plain name"
done
echo "check-win-zip: $(basename "$zip") holds the expected files; a host builds against it"
