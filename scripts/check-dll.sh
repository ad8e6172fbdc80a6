#!/usr/bin/env bash
# Checks a built Tarnell.Korvex.dll: every LicenseClient_* function of the public headers is
# exported under its plain name, and the DLL and the log transmitter beside it import nothing but
# system DLLs.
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
[ $status -eq 0 ] && echo "check-dll: $(wc -w <<<"$declared") exports with plain names; DLL and transmitter import system DLLs only"
exit $status
