#!/usr/bin/env bash
# Round trips per second of the Q7 server's request code 51 with 1, 8 and 64
# clients on loopback, beside PostgreSQL 15's select-only pgbench at the same
# client counts, in one run. Each count runs Q7 and then PostgreSQL right
# after it (ROUNDS times, 1 by default), so that both meet the same load of a
# shared machine. PostgreSQL runs from a temporary folder on 127.0.0.1 (under
# root both run as the postgres account). Outside make test; needs
# `make bench-build` first.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bench=${Q7_BENCH:-$root/build-bench/bench/q7_bench}
pgbin=${PG_BIN:-/usr/lib/postgresql/15/bin}
port=${PG_PORT:-54329}
seconds=${PG_SECONDS:-20}
rounds=${ROUNDS:-1}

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
