#!/usr/bin/env bash
# Checks a built Tarnell.Korvex.dll: every LicenseClient_* function of the public headers is
# exported under its plain name, the DLL and the log transmitter beside it import nothing but
# system DLLs, and the DLL and the programs beside it carry a version resource with the version of
# project() in CMakeLists.txt.
set -euo pipefail
dll=$1
objdump=$2
cd "$(dirname "$0")/.."

dump=$("$objdump" -p "$dll")
exports=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" | grep -oE '\] [^ ]+$' | cut -c3-)
declared=$(grep -ohE 'LicenseClient_[A-Za-z0-9_]+\(' include/tarnell/*.h | tr -d '(' | sort -u)
status=0
for name in $declared; do
  if ! grep -qx "$name" <<<"$exports"; then
    echo "check-dll: $name is not exported under its plain name" >&2
    status=1
  fi
done
if grep -q '@' <<<"$exports"; then
  echo "check-dll: decorated export names: $(grep '@' <<<"$exports" | tr '\n' ' ')" >&2
  status=1
fi
system='^(kernel32|advapi32|msvcrt|user32|ole32|oleaut32|shell32|secur32|psapi|wininet|crypt32|ws2_32|shlwapi|version|userenv|bcrypt|ntdll)\.dll$'
system_imports_only() {  # name, objdump -p output
  for import in $(grep -oE 'DLL Name: .*' <<<"$2" | cut -d' ' -f3); do
    if ! tr 'A-Z' 'a-z' <<<"$import" | grep -qE "$system"; then
      echo "check-dll: $1 imports a non-system DLL: $import" >&2
      status=1
    fi
  done
}
system_imports_only "$(basename "$dll")" "$dump"
# The log transmitter is built beside the DLL and must run where the DLL runs.
transmitter=$(dirname "$dll")/Tarnell.logrelay.exe
if [[ -f $transmitter ]]; then
  system_imports_only Tarnell.logrelay.exe "$("$objdump" -p "$transmitter")"
else
  echo "check-dll: $transmitter is missing" >&2
  status=1
fi

# The version resource: the fixed part's numbers (FILEVERSION, PRODUCTVERSION) and the texts
# Explorer shows (UTF-16 strings, each followed by its value).
version=$(sed -nE 's/^project\(Korvex VERSION ([0-9]+\.[0-9]+\.[0-9]+\.[0-9]+).*/\1/p' CMakeLists.txt)
if [[ -z $version ]]; then
  echo "check-dll: no four-part version in project() of CMakeLists.txt" >&2
  exit 1
fi
le16() { printf '%02x%02x' $(($1 & 255)) $(($1 >> 8)); }
IFS=. read -r major minor patch tweak <<<"$version"
# VS_FIXEDFILEINFO: signature, structure version 1.0, then each version as two 32-bit words.
numbers=$(le16 "$minor")$(le16 "$major")$(le16 "$tweak")$(le16 "$patch")
fixed="bd04effe00000100$numbers$numbers"
# The resource section alone: the code's own UTF-16 texts ("ProductName" is a registry value the
# library reads) must not be taken for the resource's.
objcopy=${objdump%objdump}objcopy
section=$(mktemp)
trap 'rm -f "$section"' EXIT
version_resource() {  # file
  local name texts expected hex
  name=$(basename "$1")
  if ! grep -qE '[[:space:]]\.rsrc[[:space:]]' <<<"$("$objdump" -h "$1")"; then
    echo "check-dll: $name has no resource section" >&2
    status=1
    return
  fi
  "$objcopy" -O binary --only-section=.rsrc "$1" "$section"
  hex=$(od -An -v -tx1 "$section" | tr -d ' \n')
  if [[ $hex != *"$fixed"* ]]; then
    echo "check-dll: $name has no FILEVERSION and PRODUCTVERSION $version" >&2
    status=1
  fi
  texts=$(strings -el "$section")
  for expected in "FileVersion=$version" "ProductVersion=$version" CompanyName=Tarnell \
    ProductName=Korvex "OriginalFilename=$name"; do
    # The line after the key is its value.
    if [[ $(grep -xF -m1 -A1 "${expected%%=*}" <<<"$texts" | sed -n 2p) != "${expected#*=}" ]]; then
      echo "check-dll: $name: the version resource lacks ${expected%%=*} \"${expected#*=}\"" >&2
      status=1
    fi
  done
}
folder=$(dirname "$dll")
version_resource "$dll"
for program in Tarnell.logrelay.exe licctl.exe licctl-reg.exe; do
  if [[ -f $folder/$program ]]; then
    version_resource "$folder/$program"
  elif [[ $program != licctl-reg.exe ]]; then  # licctl-reg is a Linux program
    echo "check-dll: $folder/$program is missing" >&2
    status=1
  fi
done

[ $status -eq 0 ] && echo "check-dll: $(wc -w <<<"$declared") exports with plain names; DLL and transmitter import system DLLs only; version resources of $version"
exit $status
