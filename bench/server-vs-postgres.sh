#!/usr/bin/env bash
# Round trips per second of the Q7 server beside PostgreSQL 15, in one run.
# First request code 51 with 1, 8 and 64 clients on loopback, beside
# PostgreSQL's select-only pgbench at the same client counts; each count
# runs Q7 and then PostgreSQL right after it (ROUNDS times, 1 by default),
# so that both meet the same load of a shared machine. Then record round
# trips on a table of 100,000 records (long key, indexed; two longs; alpha
# 80) in both: a record loaded by number (code 2; SELECT by key), a record
# saved changed (89 then 4; UPDATE by key) and a query of 1 % (35 on a key
# range of 1,000; count(*) over the same range), through the real server
# program and through pgbench -n -M prepared with a custom script, at 1, 8
# and 64 clients. PostgreSQL runs from a temporary folder on 127.0.0.1 with
# synchronous_commit=off (a Q7 save reaches the disk with the next flush;
# under root both run as the postgres account). A round of the records
# takes each kind in turn, Q7 at its three counts and PostgreSQL right
# after; with ROUNDS above 1 each figure is followed by the median of the
# rounds. Outside make test; needs `make bench-build` and the server
# program (build-bench's, else build's; or Q7_SERVER=path).
# SECTIONS="count records" chooses the parts.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bench=${Q7_BENCH:-$root/build-bench/bench/q7_bench}
pgbin=${PG_BIN:-/usr/lib/postgresql/15/bin}
port=${PG_PORT:-54329}
seconds=${PG_SECONDS:-20}
rounds=${ROUNDS:-1}
sections=${SECTIONS:-count records}

server=${Q7_SERVER:-}
if [ -z "$server" ]; then
  for candidate in "$root/build-bench/apps/q7server/q7server" "$root/build/apps/q7server/q7server"; do
    if [ -x "$candidate" ]; then server=$candidate; break; fi
  done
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

"${as_pg[@]}" "$pgbin/initdb" -D "$work/data" -A trust -U postgres >/dev/null
"${as_pg[@]}" "$pgbin/pg_ctl" -D "$work/data" -l "$work/server.log" -w \
  -o "-c listen_addresses=127.0.0.1 -p $port -k $work -c max_connections=100 -c synchronous_commit=off" \
  start >/dev/null
pg=(-h 127.0.0.1 -p "$port" -U postgres)
"${as_pg[@]}" "$pgbin/pgbench" "${pg[@]}" -i -s 10 -q postgres >/dev/null 2>&1

# Q7: round trips per second, p99 in microseconds and the server thread's CPU
# per round trip, from the benchmark's CSV line.
q7() {
  "$bench" --benchmark_filter="BM_ServerRoundTripCountFiles/.*threads:$1\$" --benchmark_format=csv 2>/dev/null |
    awk -F, 'NR == 1 { for (i = 1; i <= NF; i++) { gsub(/"/, "", $i); col[$i] = i } next }
             { printf "%.0f %.0f %.1f\n", $col["items_per_second"], $col["p99_us"], $col["server_cpu_us"] }'
}

# PostgreSQL: transactions per second and p99 in microseconds (the third
# column of pgbench's per-transaction log).
postgres() {
  rm -f "$work"/pglog*
  local out tps p99
  out=$("${as_pg[@]}" "$pgbin/pgbench" "${pg[@]}" -n -S -M prepared -T "$seconds" -c "$1" -j "$1" \
    -l --log-prefix="$work/pglog" postgres 2>/dev/null)
  tps=$(echo "$out" | sed -n 's/^tps = \([0-9.]*\).*/\1/p' | head -1)
  p99=$(cat "$work"/pglog* | awk '{print $3}' | sort -n | awk '{a[NR]=$1} END {i=int(NR*0.99); if (i<1) i=1; print a[i]}')
  printf '%.0f %s\n' "$tps" "$p99"
}

if [[ " $sections " == *" count "* ]]; then
echo "== code 51 round trips (Q7) beside pgbench -n -S -M prepared -T $seconds (PostgreSQL 15)"
printf '%-7s %-5s %12s %9s %13s %12s %9s %7s\n' clients round q7_per_s q7_p99_us q7_server_us pg_tps pg_p99_us ratio
for clients in 1 8 64; do
  for round in $(seq 1 "$rounds"); do
    read -r ours ours_p99 ours_cpu < <(q7 "$clients")
    read -r theirs theirs_p99 < <(postgres "$clients")
    ratio=$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
    printf '%-7s %-5s %12s %9s %13s %12s %9s %7s\n' "$clients" "$round" "$ours" "$ours_p99" "$ours_cpu" \
      "$theirs" "$theirs_p99" "$ratio"
  done
done
fi

if [[ " $sections " != *" records "* ]]; then exit 0; fi
if [ -z "$server" ] || [ ! -x "$server" ]; then
  echo "server-vs-postgres: no server program: build it or set Q7_SERVER" >&2
  exit 1
fi

# Q7: the program copied with its resources into a folder of its own, the
# database made and filled by the benchmark itself.
mkdir -p "$work/q7/bin" "$work/q7/var"
cp "$server" "$(dirname "$server")/ResQ7.RSR" "$work/q7/bin/"
[ "$(id -u)" -eq 0 ] && chown -R postgres "$work/q7"
# One kind's run of the benchmark at its three counts, on a database made
# and filled afresh.
q7run() {
  rm -rf "$work/q7/var"
  mkdir -p "$work/q7/var"
  [ "$(id -u)" -eq 0 ] && chown -R postgres "$work/q7"
  Q7_SERVER="$work/q7/bin/q7server" Q7_SERVER_DATA="$work/q7/var" \
    "$bench" --benchmark_filter="^BM_RecordRoundTrip$1/" --benchmark_format=csv 2>/dev/null
}
# The transactions per second, p99 and refusals of one kind and count.
q7trip() {
  echo "$1" | awk -F, -v want="BM_RecordRoundTrip$2/min_time:5.000/real_time/threads:$3" '
    NR == 1 { for (i = 1; i <= NF; i++) { gsub(/"/, "", $i); col[$i] = i } next }
    { name = $1; gsub(/"/, "", name) }
    name == want { printf "%.0f %.0f %.0f\n", $col["items_per_second"], $col["p99_us"], $col["refused"] }'
}

psql=("${as_pg[@]}" "$pgbin/psql" "${pg[@]}" -q -v ON_ERROR_STOP=1 postgres)
"${psql[@]}" -c "CREATE TABLE items (key bigint NOT NULL, a bigint, b bigint, label varchar(80))" \
  -c "INSERT INTO items SELECT i, i, 2 * i, 'Item ' || i FROM generate_series(0, 99999) AS i" \
  -c "CREATE INDEX items_key ON items (key)" -c "VACUUM ANALYZE items" >/dev/null
cat >"$work/load.sql" <<'SQL'
\set k random(0, 99999)
SELECT * FROM items WHERE key = :k;
SQL
cat >"$work/save.sql" <<'SQL'
\set k random(0, 99999)
UPDATE items SET a = a + 1 WHERE key = :k;
SQL
cat >"$work/query.sql" <<'SQL'
\set k random(0, 98999)
SELECT count(*) FROM items WHERE key >= :k AND key < :k + 1000;
SQL
[ "$(id -u)" -eq 0 ] && chown postgres "$work"/*.sql
pgtrip() {
  rm -f "$work"/pglog*
  local out tps p99
  out=$("${as_pg[@]}" "$pgbin/pgbench" "${pg[@]}" -n -M prepared -T "$seconds" -c "$2" -j "$2" \
    -f "$work/$1.sql" -l --log-prefix="$work/pglog" postgres 2>/dev/null)
  tps=$(echo "$out" | sed -n 's/^tps = \([0-9.]*\).*/\1/p' | head -1)
  p99=$(cat "$work"/pglog* | awk '{print $3}' | sort -n | awk '{a[NR]=$1} END {i=int(NR*0.99); if (i<1) i=1; print a[i]}')
  printf '%.0f %s\n' "$tps" "$p99"
}

echo "== record round trips on 100,000 records (Q7 through its client) beside pgbench -n -M prepared -T $seconds -f"
printf '%-6s %-7s %-5s %10s %9s %8s %10s %9s %7s\n' kind clients round q7_tps q7_p99_us refused pg_tps pg_p99_us ratio
median() { sort -n | awk '{a[NR]=$1} END { if (NR == 0) print "?"; else if (NR % 2) print a[(NR+1)/2]; else print (a[NR/2]+a[NR/2+1])/2 }'; }
declare -A rows
for round in $(seq 1 "$rounds"); do
  for kind in load save query; do
    name=$(echo "${kind:0:1}" | tr a-z A-Z)${kind:1}
    csv=$(q7run "$name")
    for clients in 1 8 64; do
      read -r ours ours_p99 refused < <(q7trip "$csv" "$name" "$clients") || true
      read -r theirs theirs_p99 < <(pgtrip "$kind" "$clients") || true
      ratio=$(awk -v a="${ours:-0}" -v b="$theirs" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
      printf '%-6s %-7s %-5s %10s %9s %8s %10s %9s %7s\n' "$kind" "$clients" "$round" "${ours:-?}" "${ours_p99:-?}" \
        "${refused:-?}" "$theirs" "$theirs_p99" "$ratio"
      rows["$kind $clients"]+="${ours:-0} ${ours_p99:-0} ${refused:-0} $theirs $theirs_p99 $ratio"$'\n'
    done
  done
done
if [ "$rounds" -gt 1 ]; then
  echo "== medians of $rounds rounds"
  printf '%-6s %-7s %10s %9s %8s %10s %9s %7s\n' kind clients q7_tps q7_p99_us refused pg_tps pg_p99_us ratio
  for kind in load save query; do
    for clients in 1 8 64; do
      values=()
      for column in 1 2 3 4 5 6; do
        values+=("$(printf '%s' "${rows["$kind $clients"]}" | awk -v c="$column" 'NF { print $c }' | median)")
      done
      printf '%-6s %-7s %10s %9s %8s %10s %9s %7s\n' "$kind" "$clients" "${values[@]}"
    done
  done
fi
