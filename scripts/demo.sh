#!/usr/bin/env bash
# The main job: builds the library and licctl, then meters product runs in a sandbox folder.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build/native -j "${KORVEX_JOBS:-2}" licctl licctl-reg Tarnell.Korvex >/dev/null

sandbox=${1:-sandbox}
mkdir -p "$sandbox"
sandbox=$(cd "$sandbox" && pwd)
usage=$sandbox/usage
# The demo's settings live in the sandbox, not in the user's or the machine's store.
export QD_LMREGISTRY_USER=$sandbox/store/user.sqlite
export QD_LMREGISTRY_MACHINE=$sandbox/store/machine.sqlite
# Each run shows only its own lines; nothing else is removed.
rm -f "$sandbox/licmsg.log" "$usage/license.log" "$usage/licbkup.log"
licctl=build/native/bin/licctl
product=4711
key="HKCU\\Software\\Tarnell\\Licensing\\1.1\\Applications\\$product"

echo "\$ licctl set-server metering.example.com:8443 && licctl set-ssl 1 && licctl settings"
"$licctl" set-server metering.example.com:8443
"$licctl" set-ssl 1
"$licctl" settings
echo
echo "\$ licctl host"
"$licctl" host
echo
echo "\$ licctl attributes --add Edition=Professional,2026 --locale 1033"
"$licctl" attributes --add Edition=Professional,2026 --locale 1033

# From here on every licctl process writes all severities of its diagnostic log to the sandbox.
export QD_LMDEBUGLOGFILE=$sandbox QD_LMDEBUGLOGLEVEL=ALL

echo
# A version is recorded only for a product whose key exists.
printf '%s\n' "\$ licctl reg add '$key' /v ProductName /d \"Korvex Studio\" /f"
"$licctl" reg add "$key" /v ProductName /d "Korvex Studio" /f

echo
# The desktop run's process stays while its heartbeat runs; once the run is in the usage log,
# the kill event ends the heartbeat thread.
echo "\$ licctl start desktop --product $product --version 2.1.0 --minutes 5 --feature editor \\"
echo "      --add Edition=Professional,2026 --log-dir $usage --stay 3 &"
"$licctl" start desktop --product $product --version 2.1.0 --minutes 5 --feature editor \
  --add Edition=Professional,2026 --log-dir "$usage" --stay 3 &
desktop=$!
for _ in $(seq 100); do
  [ -s "$usage/license.log" ] && break
  sleep 0.1
done
echo "\$ licctl kill"
"$licctl" kill || true
wait "$desktop"

echo
printf '%s\n' "\$ licctl start server --product $product --version 2.1.0 --minutes 30 \\" \
  "      --user 'CORP\alice' --log-dir $usage"
"$licctl" start server --product $product --version 2.1.0 --minutes 30 --user 'CORP\alice' \
  --log-dir "$usage"

echo
echo "== $usage/license.log (the usage log)"
cat "$usage/license.log"
echo "== $usage/licbkup.log (its shadow copy)"
cat "$usage/licbkup.log"

echo
echo "\$ licctl runs --log-dir $usage"
"$licctl" runs --log-dir "$usage"
echo "\$ licctl version --product $product"
"$licctl" version --product $product
printf '%s\n' "\$ licctl reg query '$key'"
"$licctl" reg query "$key"

echo
echo "== $sandbox/licmsg.log (the diagnostic log)"
cat "$sandbox/licmsg.log"
