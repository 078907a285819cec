#!/usr/bin/env bash
# Round trips per second of the Q7 server's request code 51 with 1, 8 and 64
# clients on loopback, beside PostgreSQL 15's select-only pgbench at the same
# client counts, in one run. PostgreSQL runs from a temporary folder on
# 127.0.0.1 (under root both run as the postgres account). Outside make test;
# needs `make bench-build` first.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bench=${Q7_BENCH:-$root/build-bench/bench/q7_bench}
pgbin=${PG_BIN:-/usr/lib/postgresql/15/bin}
port=${PG_PORT:-54329}
seconds=${PG_SECONDS:-20}

echo "== Q7 server, request code 51"
"$bench" --benchmark_filter=BM_ServerRoundTripCountFiles --benchmark_counters_tabular=true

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
  -o "-c listen_addresses=127.0.0.1 -p $port -k $work -c max_connections=100" start >/dev/null
pg=(-h 127.0.0.1 -p "$port" -U postgres)
"${as_pg[@]}" "$pgbin/pgbench" "${pg[@]}" -i -s 10 -q postgres >/dev/null 2>&1

echo "== PostgreSQL 15, pgbench -n -S -M prepared -T $seconds"
for clients in 1 8 64; do
  rm -f "$work"/pglog*
  out=$("${as_pg[@]}" "$pgbin/pgbench" "${pg[@]}" -n -S -M prepared -T "$seconds" -c "$clients" -j "$clients" \
    -l --log-prefix="$work/pglog" postgres 2>/dev/null)
  tps=$(echo "$out" | sed -n 's/^tps = \([0-9.]*\).*/\1/p' | head -1)
  # The per-transaction log's third column is the latency in microseconds.
  p99=$(cat "$work"/pglog* | awk '{print $3}' | sort -n | awk '{a[NR]=$1} END {i=int(NR*0.99); if (i<1) i=1; print a[i]}')
  printf 'clients %3d  tps %12s  p99_us %s\n' "$clients" "$tps" "$p99"
done
