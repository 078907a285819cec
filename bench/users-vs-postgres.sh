#!/usr/bin/env bash
# The users-and-groups list of 10,000 users read by a client of the real
# Q7 server (request code 74, on an open connection and with connection,
# login and close around it) beside PostgreSQL 15 reading a 10,000-row
# table of the same shape with `psql -c "COPY ... TO STDOUT"` (a
# connection each time; trust authentication on 127.0.0.1), in one run.
# Medians and p99 in milliseconds. Outside make test; needs the benchmark
# program (Q7_BENCH, else build-bench's, else build's) and the server
# program (Q7_SERVER, else build-bench's, else build's). RUNS psql runs (50).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
pgbin=${PG_BIN:-/usr/lib/postgresql/15/bin}
port=${PG_PORT:-54330}
runs=${RUNS:-50}
pick() {
  for candidate in "$@"; do
    if [ -x "$candidate" ]; then echo "$candidate"; return; fi
  done
}
bench=${Q7_BENCH:-$(pick "$root/build-bench/bench/q7_bench" "$root/build/bench/q7_bench")}
server=${Q7_SERVER:-$(pick "$root/build-bench/apps/q7server/q7server" "$root/build/apps/q7server/q7server")}
if [ -z "$bench" ] || [ -z "$server" ]; then
  echo "users-vs-postgres: build the benchmarks and the server first (or set Q7_BENCH and Q7_SERVER)" >&2
  exit 1
fi

work=$(mktemp -d)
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

mkdir -p "$work/q7/bin" "$work/q7/var"
cp "$server" "$(dirname "$server")/ResQ7.RSR" "$work/q7/bin/"
echo "== Q7: request code 74 kind 0 on 10,000 users"
Q7_SERVER="$work/q7/bin/q7server" Q7_SERVER_DATA="$work/q7/var" \
  "$bench" --benchmark_filter='^BM_UserList' --benchmark_counters_tabular=true 2>/dev/null |
  awk '/^BM_/ { print }'

"${as_pg[@]}" "$pgbin/initdb" -D "$work/data" -A trust -U postgres >/dev/null
"${as_pg[@]}" "$pgbin/pg_ctl" -D "$work/data" -l "$work/server.log" -w \
  -o "-c listen_addresses=127.0.0.1 -p $port -k $work" start >/dev/null
psql=("${as_pg[@]}" "$pgbin/psql" -h 127.0.0.1 -p "$port" -U postgres -q -X postgres)
# One row a user record: state, name, password area, method, the eight
# reserved words, login count, last login, user value.
"${psql[@]}" -v ON_ERROR_STOP=1 \
  -c "CREATE TABLE users (state int, name varchar(31), password char(15), method varchar(31),
      reserved smallint[8], login_count smallint, last_login date, user_value int)" \
  -c "INSERT INTO users SELECT 0, 'User ' || i, '314159265358979', '', '{-1,-1,-1,-1,-1,-1,-1,-1}', 0, NULL, 0
      FROM generate_series(0, 9999) AS i" -c "VACUUM ANALYZE users" >/dev/null

ms=()
for _ in $(seq 1 "$runs"); do
  start=$(date +%s%N)
  "${psql[@]}" -c "COPY users TO STDOUT" >/dev/null
  ms+=($(( ($(date +%s%N) - start) / 1000 )))
done
printf '%s\n' "${ms[@]}" | sort -n | awk -v runs="$runs" '
  { a[NR] = $1 }
  END { i = int(NR * 0.99); if (i < 1) i = 1
        printf "== PostgreSQL: psql -c \"COPY users TO STDOUT\", %d runs: median %.2f ms, p99 %.2f ms\n", runs, a[int((NR + 1) / 2)] / 1000, a[i] / 1000 }'
