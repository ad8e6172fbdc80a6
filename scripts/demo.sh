#!/usr/bin/env bash
# The main job: builds the library and licctl, then shows the library at work in a sandbox.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build/native -j "${KORVEX_JOBS:-2}" licctl licctl-reg Tarnell.Korvex >/dev/null

sandbox=${1:-sandbox}
mkdir -p "$sandbox"
# The demo's settings live in the sandbox, not in the user's or the machine's store.
store=$(cd "$sandbox" && pwd)/store
export QD_LMREGISTRY_USER=$store/user.sqlite QD_LMREGISTRY_MACHINE=$store/machine.sqlite
rm -f "$sandbox/licmsg.log"  # only what this demo writes is removed
licctl=build/native/bin/licctl

echo "\$ licctl log --path $sandbox --level -5"
"$licctl" log --path "$sandbox" --level -5
echo
echo "== $sandbox/licmsg.log (the diagnostic log)"
cat "$sandbox/licmsg.log"

echo
echo "\$ licctl set-server metering.example.com:8443 && licctl set-ssl 1"
"$licctl" set-server metering.example.com:8443
"$licctl" set-ssl 1
echo "\$ licctl settings"
"$licctl" settings
echo
echo "\$ licctl reg query HKLM\\Software\\Tarnell\\Licensing\\1.1"
"$licctl" reg query 'HKLM\Software\Tarnell\Licensing\1.1' || true
"$licctl" reg query 'HKCU\Software\Tarnell\Licensing\1.1' 2>/dev/null || true

echo
echo "\$ licctl host --locale 0x0407"
"$licctl" host --locale 0x0407
echo
echo "\$ licctl attributes --add Edition=Professional,2026 --add ven=Tarnell --locale 1033"
"$licctl" attributes --add Edition=Professional,2026 --add ven=Tarnell --locale 1033
