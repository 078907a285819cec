#!/usr/bin/env bash
# The audiogram plug-in's capture command on the user's path beside the
# yardstick, in one run: the Q7 server's start-up method (the database
# tests/program's maker makes) feeds GSI 61 long records of 1,634
# characters to TM_InterpretSerialDevice in chunks of 1, 64 and 1,634
# characters, one call a chunk as a method reading a port makes them, and
# times the calls and its own bare loop with Milliseconds; beside it the
# same bytes copied and searched for the line feed with memcpy and memchr
# (q7_bench_tonemap's BM_MemchrScan). Target: the command's cost per byte
# within 3x of the scan at every feed size. Outside make test; needs the
# server program, the maker and the plug-in bundles of a normal build (or
# Q7_SERVER, Q7_SITE_MAKER, Q7_TONEMAP_BUNDLE, Q7_AREA_BUNDLE, Q7_BENCH_TONEMAP).
#
# Settings (environment): Q7_BENCH_DIVISOR (1) divides the records of each
# run, for a quick look.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
server=${Q7_SERVER:-$root/build/apps/q7server/q7server}
maker=${Q7_SITE_MAKER:-$root/build/tests/program/q7_capture_bench_site}
tonemap=${Q7_TONEMAP_BUNDLE:-$root/build/plugins/tonemap/ZRN_Tonemap.bundle}
area=${Q7_AREA_BUNDLE:-$root/build/tests/program/sdkplugin/TestPA.bundle}
scan=${Q7_BENCH_TONEMAP:-$root/build/bench/q7_bench_tonemap}
. "$root/bench/web_common.sh"
web_require serial_capture awk
web_require_programs serial_capture "$server" "$maker" "$scan"

mkdir -p "$work/var/Plugins" "$work/bin" "$work/ini"
# The plug-ins come from the database's own folder, which the
# administrator's settings must allow.
printf '[Q7_Server]\nDATABASECODE=1\n' > "$work/ini/Q7.INI"
cp "$server" "$work/bin/q7server"
cp "$(dirname "$server")/ResQ7.RSR" "$work/bin/"
cp -r "$tonemap" "$work/var/Plugins/"
cp -r "$area" "$work/var/Plugins/"
figures="$work/figures.txt"
(cd "$work" && Q7_BENCH_DIVISOR="${Q7_BENCH_DIVISOR:-1}" Q7_BENCH_DATABASE="$work/var/Base.Q7B" Q7_BENCH_FIGURES="$figures" "$maker" >/dev/null)

Q7_INI_DIR="$work/ini" Q7_SERVER_PORT=0 "$work/bin/q7server" "$work/var/Base.Q7B" > "$work/q7.log" 2>&1 &
q7pid=$!
for _ in $(seq 1 1200); do
  [ -f "$figures" ] && grep -q "END" "$figures" && break
  sleep 0.1
done
if ! grep -q "END" "$figures" 2>/dev/null; then
  echo "serial_capture: the method wrote no figures" >&2
  cat "$work/q7.log" >&2
  exit 1
fi

# The yardstick's ns a record at each feed size.
"$scan" --benchmark_filter=BM_MemchrScan --benchmark_format=csv 2>/dev/null |
  awk -F, '/BM_MemchrScan/ { gsub(/"/, "", $1); split($1, p, "/"); print p[2], $3 }' > "$work/scan.txt"

echo "GSI 61 long record: 1634 bytes; ns a byte. 'call' is the method's loop calling the command,"
echo "'loop' the same loop reading each chunk's length, 'command' their difference."
printf '%-7s %5s %9s %9s %9s %8s %10s %12s %6s\n' levels feed call loop command scan "call/scan" "command/scan" answer
awk 'NR == FNR { scan[$1] = $2; next }
     NF == 6 {
       bytes = 1634 * $3
       c = $4 * 1e6 / bytes; l = $5 * 1e6 / bytes; s = scan[$2] / 1634; d = c - l
       printf "%-7s %5s %9.2f %9.2f %9.2f %8.3f %9.0fx %11.0fx %6s\n", $1, $2, c, l, d, s, c / s, d / s, $6
     }' "$work/scan.txt" "$figures"
echo "target: within 3x of the scan at every feed size"
