#!/usr/bin/env bash
# The main job: the whole path on loopback. Builds the library, licctl, the log transmitter and
# plexon-server natively, starts the server in the sandbox folder, points the library at it, looks
# up a URL and a server setting, meters a Desktop run (with its heartbeat), a Client run and a
# Server run, delivers them with the real transmitter and shows what the server stored.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --native
cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
echo "building licctl, licctl-reg, Tarnell.Korvex, Tarnell.logrelay and plexon-server ..."
ninja -C build/native -j "${KORVEX_JOBS:-2}" licctl licctl-reg Tarnell.Korvex Tarnell.logrelay \
  plexon-server >/dev/null

sandbox=${1:-sandbox}
mkdir -p "$sandbox"
sandbox=$(cd "$sandbox" && pwd)
bin=$PWD/build/native/bin
licctl=$bin/licctl
server=$bin/plexon-server
database=$sandbox/plexon.sqlite
usage=$sandbox/usage
product=4711
site=SITE-DEMO

# Everything a run writes, so that a second run on the same sandbox starts where the first did.
rm -rf "$sandbox/store" "$usage" "$sandbox/licmsg.log" "$database" "$sandbox/plexon-log.jsonl" \
  "$sandbox/plexon-out.txt" "$sandbox/report.png"
# The demo's settings live in the sandbox, not in the user's or the machine's store.
export QD_LMREGISTRY_USER=$sandbox/store/user.sqlite
export QD_LMREGISTRY_MACHINE=$sandbox/store/machine.sqlite
# Every licctl and transmitter process writes all severities of its diagnostic log here.
export QD_LMDEBUGLOGFILE=$sandbox QD_LMDEBUGLOGLEVEL=ALL

show() {  # prints a command as typed, then runs it
  local text="\$" word
  for word in "$@"; do
    if [[ $word =~ ^[A-Za-z0-9_./:=,@%+-]+$ ]]; then text+=" $word"; else text+=" '$word'"; fi
  done
  echo
  echo "${text//"$bin/"/}"
  "$@"
}
licctl() { show "$licctl" "$@"; }
plexon() { show "$server" "$@"; }

# 1. The server, in the background on a free port; stopped with SIGTERM however the demo ends.
server_pid=""
stop_server() {
  if [[ -n $server_pid ]]; then
    echo
    echo "\$ kill -TERM $server_pid   # plexon-server stops; its report page goes with it"
    kill -TERM "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
}
trap stop_server EXIT
echo
echo "\$ plexon-server serve --listen 127.0.0.1:0 --database $database \\"
echo "      --log $sandbox/plexon-log.jsonl &"
: >"$sandbox/plexon-out.txt"  # there before the server writes to it, for the reads below
"$server" serve --listen 127.0.0.1:0 --database "$database" --log "$sandbox/plexon-log.jsonl" \
  >"$sandbox/plexon-out.txt" 2>&1 &
server_pid=$!
# Its first line names the port it got: "listening on http://127.0.0.1:<port>".
port=""
for _ in $(seq 100); do
  port=$(sed -nE '1s|^listening on http://127\.0\.0\.1:([0-9]+)$|\1|p' "$sandbox/plexon-out.txt")
  [[ -n $port ]] && break
  if ! kill -0 "$server_pid" 2>/dev/null; then
    server_pid=""
    echo "plexon-server did not start:" >&2
    cat "$sandbox/plexon-out.txt" >&2
    exit 1
  fi
  sleep 0.1
done
if [[ -z $port ]]; then
  echo "plexon-server named no port within 10 s" >&2
  exit 1
fi
head -n 1 "$sandbox/plexon-out.txt"

# 2. The library talks to it; runs carry the installation's site key.
licctl set-server "127.0.0.1:$port"
licctl reg add 'HKCU\Software\Tarnell\Licensing\1.1' /v SiteKey /d "$site" /f
# A version is recorded only for a product whose key exists.
licctl reg add "HKCU\\Software\\Tarnell\\Licensing\\1.1\\Applications\\$product" \
  /v ProductName /d "Korvex Studio" /f
licctl settings

# 3. A URL and a server setting, administered on the server and looked up by the library (which
# asks for the setting with the site key above).
plexon admin --database "$database" set-url support https://help.example/korvex
plexon admin --database "$database" set-setting 7 weekly --site-key "$site"
licctl url --key support
licctl server-setting --id 7

# 4. Three runs into the sandbox's usage logs. A one-minute Desktop period ends within the
# heartbeat's minute of lead, so its heartbeat writes the run again at once (its diagnostic log
# says when that pass is done); `kill` then ends the heartbeat while the process stays.
echo
echo "\$ licctl start desktop --product $product --version 2.1.0 --minutes 1 --feature editor \\"
echo "      --add Edition=Professional,2026 --log-dir $usage --stay 3 &"
"$licctl" start desktop --product $product --version 2.1.0 --minutes 1 --feature editor \
  --add Edition=Professional,2026 --log-dir "$usage" --stay 3 &
desktop=$!
for _ in $(seq 100); do
  grep -q 'Queing next heartbeat' "$sandbox/licmsg.log" 2>/dev/null && break
  sleep 0.1
done
licctl kill || true
wait "$desktop"
licctl start client --product $product --version 2.1.0 --minutes 15 --feature viewer \
  --host PC7.corp.example --user 'CORP\bob' --log-dir "$usage"
licctl start server --product $product --version 2.1.0 --minutes 30 --user 'CORP\alice' \
  --log-dir "$usage"
licctl runs --log-dir "$usage"

# 5. Delivery by the real transmitter beside licctl, and what the server stored. A fresh store has
# never delivered, so the first run's lines already made the library start the transmitter by
# itself (the date rule); send-logs delivers whatever is left.
licctl send-logs --wait
plexon admin --database "$database" usage
echo
echo "== the batches plexon-server stored ($sandbox/plexon-log.jsonl)"
grep '"usage stored"' "$sandbox/plexon-log.jsonl" || echo "(no batch stored)"
# The Desktop run arrives twice (its start's line and its heartbeat's) and is stored once.
sed -nE 's/.*"event":"usage stored".*"records":([0-9]+),"stored":([0-9]+),"duplicates":([0-9]+).*/\1 \2 \3/p' \
  "$sandbox/plexon-log.jsonl" |
  awk '{r += $1; s += $2; d += $3} END {printf "%d records arrived: %d stored, %d already there\n", r, s, d}'

url="http://127.0.0.1:$port/usage"
echo
echo "== the report page: $url (reachable only while this demo runs)"
if [[ -x /usr/bin/chromium ]]; then
  profile=$(mktemp -d)
  echo "\$ timeout 120 chromium --headless --no-sandbox --disable-gpu --user-data-dir=$profile \\"
  echo "      --screenshot=$sandbox/report.png --window-size=1280,900 $url"
  if timeout 120 /usr/bin/chromium --headless --no-sandbox --disable-gpu \
    --user-data-dir="$profile" --screenshot="$sandbox/report.png" --window-size=1280,900 \
    "$url" >/dev/null 2>&1 && [[ -s $sandbox/report.png ]]; then
    echo "the report as a browser shows it: $sandbox/report.png"
  else
    echo "(chromium wrote no screenshot)"
  fi
  rm -rf "$profile"
else
  echo "(no /usr/bin/chromium: no screenshot)"
fi

echo
echo "== $sandbox/licmsg.log (the diagnostic log), its first line"
head -n 1 "$sandbox/licmsg.log"
echo "... $(wc -l <"$sandbox/licmsg.log") lines in all"
