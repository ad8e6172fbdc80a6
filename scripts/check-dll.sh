#!/usr/bin/env bash
# Checks a built Tarnell.Korvex.dll: every LicenseClient_* function of the public headers is
# exported under its plain name, and the DLL imports nothing but system DLLs.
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
for import in $(grep -oE 'DLL Name: .*' <<<"$dump" | cut -d' ' -f3); do
  if ! tr 'A-Z' 'a-z' <<<"$import" | grep -qE "$system"; then
    echo "check-dll: imports a non-system DLL: $import" >&2
    status=1
  fi
done
[ $status -eq 0 ] && echo "check-dll: $(wc -w <<<"$declared") exports with plain names, system imports only"
exit $status
