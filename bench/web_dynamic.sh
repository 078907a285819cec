#!/usr/bin/env bash
# Dynamic pages of the Q7 web server beside nginx serving the same page,
# expanded, as a static file: a 4 KB page with ten Q7VAR tags and one loop
# over 20 records, and "/Q7ACTION/" of a method sending 200 bytes as its
# answer. wrk -t4 -c64 -d20s against each,
# keep-alive on. Outside make test; needs nginx and wrk, the server program
# and the database maker of tests/program (build's, or Q7_SERVER and
# Q7_SITE_MAKER).
#
# Settings (environment): Q7_SERVER; Q7_SITE_MAKER; DURATION (20s); NGINX_PORT
# (18081); KEEP_ALIVE_MOST, Q7_CPU, NGINX_CPU, WRK_CPU as in web_static.sh.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
server=${Q7_SERVER:-$root/build/apps/q7server/q7server}
maker=${Q7_SITE_MAKER:-$root/build/tests/program/q7_web_bench_site}
duration=${DURATION:-20s}
nginx_port=${NGINX_PORT:-18081}
. "$root/bench/web_common.sh"
web_require web_dynamic nginx wrk curl
web_require_programs web_dynamic "$server" "$maker"

mkdir -p "$work/var/WebFolder" "$work/bin" "$work/nginx/logs" "$work/nginx/html"
cp "$server" "$work/bin/q7server"
cp "$(dirname "$server")/ResQ7.RSR" "$work/bin/"
# The same keep-alive maximum for both servers, as in web_static.sh.
keep_alive_most=${KEEP_ALIVE_MOST:-100000}
(cd "$work" && Q7_BENCH_KEEP_ALIVE_MOST=$keep_alive_most Q7_BENCH_DATABASE="$work/var/Base.Q7B" "$maker" >/dev/null)
echo "keep-alive maximum: $keep_alive_most requests a connection for both"

# About 4 KB: filler text, ten value tags, one loop over the 20 records.
{
  echo "<html><body><!--Q7SCRIPT/SelectPatients-->"
  for i in $(seq 1 10); do
    printf '<p>Line %02d of the clinic page: <!--Q7VAR <>v--> and some filler text to make it long.</p>\n' "$i"
  done
  echo "<table><!--Q7LOOP [Patient]--><tr><td><!--Q7VAR [Patient]Name--></td><td><!--Q7VAR [Patient]Number--></td></tr><!--Q7ENDLOOP--></table>"
  head -c 2400 /dev/zero | tr '\0' 'x'
  echo "</body></html>"
} > "$work/var/WebFolder/page.shtml"

cat > "$work/nginx/nginx.conf" <<CONF
$(web_nginx_user)
worker_processes 1;
daemon off;
error_log $work/nginx/logs/error.log;
pid $work/nginx/nginx.pid;
events { worker_connections 1024; }
http {
  access_log off;
  keepalive_requests $keep_alive_most;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/nginx/html;
  }
}
CONF

web_start_q7 web_dynamic
curl -s "http://127.0.0.1:$q7_port/page.shtml" > "$work/nginx/html/page.html"
echo "expanded page: $(wc -c < "$work/nginx/html/page.html") bytes"
[ -n "${SHOW_PAGE:-}" ] && head -c 1600 "$work/nginx/html/page.html"
$(web_pin "${NGINX_CPU:-}") nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" &
ngpid=$!
sleep 0.5
web_same web_dynamic "http://127.0.0.1:$nginx_port/page.html" "$work/nginx/html/page.html"

run() {
  echo "== $1"
  $(web_pin "${WRK_CPU:-}") wrk -t4 -c64 -d"$duration" --latency "$2" | grep -E "Requests/sec|Transfer/sec|Latency|99%|Non-2xx|Socket errors"
}
echo "load: $(uptime | sed "s/.*load average: //")"
run "nginx page.html (static)" "http://127.0.0.1:$nginx_port/page.html"
run "q7 page.shtml (tags)" "http://127.0.0.1:$q7_port/page.shtml"
run "q7 /Q7ACTION/Answer" "http://127.0.0.1:$q7_port/Q7ACTION/Answer"
