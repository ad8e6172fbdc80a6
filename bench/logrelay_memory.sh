#!/bin/sh
# Peak memory of the log transmitter (the program, Tarnell.logrelay) delivering a large usage log
# to the usage-logging test service, which runs as a program of its own; /usr/bin/time -v measures
# the transmitter alone.
#   bench/logrelay_memory.sh [build directory] [bytes]
# The build directory (default build/bench) needs the targets Tarnell.logrelay, licctl,
# make_usage_log and usage_logging_server. The log (default 100,000,000 bytes) is made of
# realistic lines (bench/usage_log_lines.h): 25 users, 4 products, 2 feature strings each, so 8
# usage lists; its shadow copy is a copy of it. The configuration store of the run is a
# temporary one.
set -eu

build=${1:-build/bench}
bytes=${2:-100000000}
bin=$build/bin
for program in Tarnell.logrelay licctl make_usage_log usage_logging_server; do
  if [ ! -x "$bin/$program" ]; then
    echo "logrelay_memory.sh: $bin/$program is missing; build it first" >&2
    exit 2
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/korvex-relay-memory-XXXXXX")
server_pid=
cleanup() {
  exec 3>&- 2>/dev/null || true
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

export QD_LMREGISTRY_USER="$work/store/user/registry.sqlite"
export QD_LMREGISTRY_MACHINE="$work/store/machine/registry.sqlite"
mkdir -p "$work/logs" "$work/store/user" "$work/store/machine"

"$bin/make_usage_log" "$work/logs/license.log" "$bytes" 25 4 2
cp "$work/logs/license.log" "$work/logs/licbkup.log"

# The service serves until its standard input ends: a pipe this script holds open.
mkfifo "$work/server-input"
"$bin/usage_logging_server" --records "$work/records" <"$work/server-input" >"$work/server.out" &
server_pid=$!
exec 3>"$work/server-input"
address=
for _ in $(seq 1 100); do
  address=$(sed -n 's/^listening on //p' "$work/server.out")
  [ -n "$address" ] && break
  sleep 0.1
done
if [ -z "$address" ]; then
  echo "logrelay_memory.sh: the service did not start" >&2
  exit 1
fi
"$bin/licctl" set-server "$address" >/dev/null

status=0
/usr/bin/time -v "$bin/Tarnell.logrelay" --dir "$work/logs" --once 2>"$work/time.txt" || status=$?

exec 3>&-
wait "$server_pid" || true
server_pid=

echo "transmitter exit status: $status"
sed -n 's/^stored=/records stored by the service: /p; s/^duplicates=/duplicates: /p' "$work/server.out"
grep -E "Elapsed \(wall clock\)|User time|System time|Maximum resident set size" "$work/time.txt" |
  sed 's/^[[:space:]]*//'
[ "$status" -eq 0 ]
