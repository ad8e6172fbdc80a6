#!/usr/bin/env bash
# A throw-away PostgreSQL cluster for the server's tests.
#
#   postgres-cluster.sh start <dir>   creates and starts a cluster in <dir> and prints its URI
#   postgres-cluster.sh stop <dir>    stops it and removes <dir>
#
# The cluster trusts every connection, so it listens only on 127.0.0.1 and on a Unix socket inside
# <dir>. PostgreSQL refuses to run as root: as root, the cluster runs as the system user
# plexon-test (created when missing); otherwise as the current user. Only the URI goes to standard
# output. Starting over a directory that holds an earlier cluster stops and replaces it; stopping
# works after a start that failed half-way.
set -euo pipefail

# The server programs: PLEXON_POSTGRES_BIN, else Debian's newest, else initdb's folder on PATH.
find_bin() {
  local dir
  while read -r dir; do
    [[ -x $dir/initdb ]] && echo "$dir" && return
  done < <(find /usr/lib/postgresql -mindepth 2 -maxdepth 2 -name bin 2>/dev/null | sort -V -r)
  dirname "$(command -v initdb || echo /usr/bin/initdb)"
}
bin=${PLEXON_POSTGRES_BIN:-$(find_bin)}
run_user=plexon-test
database=plexon
role=plexon
start_timeout=60

usage() {
  echo "usage: $0 start|stop <dir>" >&2
  exit 2
}

as_owner() {  # command...: runs it as the user that owns the cluster
  if ((EUID == 0)); then
    runuser -u "$run_user" -- "$@"
  else
    "$@"
  fi
}

ensure_user() {
  ((EUID == 0)) || return 0
  id -u "$run_user" >/dev/null 2>&1 ||
    useradd --system --no-create-home --shell /usr/sbin/nologin "$run_user"
}

# A port nothing listens on right now; the start below retries when another process takes it first.
candidate_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 40000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return
    fi
  done
}

stop_cluster() {  # dir
  local dir=$1
  if [[ -f $dir/data/postmaster.pid ]]; then
    # A server that does not stop in time is stopped without its shutdown checkpoint: the cluster
    # is thrown away anyway.
    as_owner "$bin/pg_ctl" stop -D "$dir/data" -m fast -w -t "$start_timeout" >&2 ||
      as_owner "$bin/pg_ctl" stop -D "$dir/data" -m immediate -w -t "$start_timeout" >&2 ||
      true
  fi
}

start_cluster() {  # dir
  local dir=$1
  ensure_user
  if [[ -d $dir ]]; then
    stop_cluster "$dir"
    rm -rf "${dir:?}"/*
  fi
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  ((EUID == 0)) && chown "$run_user" "$dir"
  if ! as_owner test -w "$dir"; then
    echo "$0: $dir must be reachable and writable by the cluster's user" >&2
    return 1
  fi
  cd "$dir"
  as_owner "$bin/initdb" -D "$dir/data" --username="$role" --auth=trust --encoding=UTF8 \
    --no-locale >"$dir/initdb.log" 2>&1 || {
    cat "$dir/initdb.log" >&2
    return 1
  }
  as_owner mkdir -p "$dir/socket"
  as_owner tee "$dir/data/pg_hba.conf" >/dev/null <<EOF
local all all trust
host all all 127.0.0.1/32 trust
EOF
  local port attempt
  for attempt in 1 2 3 4 5 6 7 8 9 10; do
    port=$(candidate_port)
    # Durability is of no use to a cluster that is thrown away after the tests.
    local options="-c listen_addresses=127.0.0.1 -c port=$port"
    options+=" -c unix_socket_directories='$dir/socket' -c max_connections=200"
    options+=" -c fsync=off -c synchronous_commit=off -c full_page_writes=off"
    if as_owner "$bin/pg_ctl" start -D "$dir/data" -l "$dir/server.log" -w -t "$start_timeout" \
      -o "$options" >&2; then
      as_owner "$bin/createdb" -h "$dir/socket" -p "$port" -U "$role" "$database" >&2
      echo "postgresql://$role@127.0.0.1:$port/$database"
      return 0
    fi
    echo "$0: the start on port $port failed (attempt $attempt)" >&2
    tail -n 5 "$dir/server.log" >&2 || true
  done
  return 1
}

(($# == 2)) || usage
case $1 in
  start) start_cluster "$2" ;;
  stop)
    if [[ -d $2 ]]; then
      stop_cluster "$2"
      rm -rf "${2:?}"
    fi
    ;;
  *) usage ;;
esac
