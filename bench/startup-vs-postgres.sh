#!/usr/bin/env bash
# Start-up and shutdown of the Q7 server beside PostgreSQL 15, in one run:
# Q7 from exec to its "ready" line and to the first login answered (request
# code 51 read), and from SIGTERM to its exit, on the default database
# ("Default.Q7B", made by a first run that is not counted); a restart at
# once after a stop under 20 logged-in clients, from exec to the first
# connection greeted; a second start refused while the first runs, from
# exec to its exit; PostgreSQL's `pg_ctl start -w` and `pg_ctl stop` on a
# fresh cluster. 20 runs each, median and worst in milliseconds. Outside
# make test; needs `make bench-build` and the server
# program (build-bench's, else build's; or Q7_SERVER=path).
#
# Settings (environment): Q7_SERVER, the program; Q7_SERVER_ARGS, its
# arguments (default: the database "<temporary folder>/Default.Q7B");
# Q7_SERVER_PORT (19813); Q7_LOGIN_USER; PG_BIN, PG_PORT; RUNS (20).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bench=${Q7_BENCH:-$root/build-bench/bench/q7_bench}
pgbin=${PG_BIN:-/usr/lib/postgresql/15/bin}
port=${PG_PORT:-54329}
runs=${RUNS:-20}

server=${Q7_SERVER:-}
if [ -z "$server" ]; then
  for candidate in "$root/build-bench/apps/q7server/q7server" "$root/build/apps/q7server/q7server"; do
    if [ -x "$candidate" ]; then server=$candidate; break; fi
  done
fi
if [ -z "$server" ] || [ ! -x "$server" ]; then
  echo "startup-vs-postgres: no server program: build it (make build-normal) or set Q7_SERVER" >&2
  exit 1
fi
if [ ! -x "$bench" ]; then
  echo "startup-vs-postgres: $bench is missing: run make bench-build" >&2
  exit 1
fi

work=$(mktemp -d)
mkdir -p "$work/q7"
as_pg=()
if [ "$(id -u)" -eq 0 ]; then
  chown postgres "$work"
  as_pg=(runuser -u postgres --)
fi
stop() {
  "${as_pg[@]}" "$pgbin/pg_ctl" -D "$work/data" -m fast -w stop >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap stop EXIT

echo "== Q7 server ($server): exec to ready and to first login, SIGTERM to exit, a restart under 20 clients"
echo "   to listening, a refused second start to its exit; 20 runs each"
Q7_SERVER="$server" Q7_SERVER_DATA="$work/q7" Q7_SERVER_ARGS="${Q7_SERVER_ARGS:-$work/q7/Default.Q7B}" \
  "$bench" --benchmark_filter='^BM_Server(StartTo|RestartUnder|SecondStart)' --benchmark_counters_tabular=true

# The milliseconds of one command (by the monotonic clock) into last_ms; a
# failed command ends the run. Under root the timing includes runuser's own
# few milliseconds.
last_ms=0
time_ms() {
  local start end
  start=$(date +%s%N)
  if ! "$@" >/dev/null 2>&1; then
    echo "startup-vs-postgres: failed: $*" >&2
    exit 1
  fi
  end=$(date +%s%N)
  last_ms=$(( (end - start) / 1000000 ))
}
summary() {
  sort -n | awk '{a[NR]=$1} END {m = (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2; printf "median %s ms  worst %s ms\n", m, a[NR]}'
}

"${as_pg[@]}" "$pgbin/initdb" -D "$work/data" -A trust -U postgres >/dev/null
starts=() stops=()
for _ in $(seq "$runs"); do
  time_ms "${as_pg[@]}" "$pgbin/pg_ctl" -D "$work/data" -l "$work/server.log" -w \
    -o "-c listen_addresses=127.0.0.1 -p $port -k $work" start
  starts+=("$last_ms")
  time_ms "${as_pg[@]}" "$pgbin/pg_ctl" -D "$work/data" -w stop
  stops+=("$last_ms")
done
echo "== PostgreSQL 15, pg_ctl start -w and stop, $runs runs"
printf 'start  %s' "$(printf '%s\n' "${starts[@]}" | summary)"; echo
printf 'stop   %s' "$(printf '%s\n' "${stops[@]}" | summary)"; echo
