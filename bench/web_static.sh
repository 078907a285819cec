#!/usr/bin/env bash
# Static files of the Q7 web server beside nginx, in one run: both serve the
# same 4 KB and 64 KB files from a temporary folder (nginx from its own
# nginx.conf and -p prefix, daemon off, access log off, on 127.0.0.1); wrk
# -t4 -c64 -d20s against each, keep-alive on; requests per second and
# latency percentiles as wrk prints them. Outside make test; needs nginx and
# wrk (scripts/install-deps adds them) and the server program (build's, or
# Q7_SERVER=path); then bench/web_dynamic.sh when its database maker is built.
#
# Both servers get the same keep-alive maximum, KEEP_ALIVE_MOST (100000
# requests a connection: nginx's keepalive_requests and the database's
# 'keMR', set through the database maker of tests/program when it is built;
# otherwise the server keeps its default, and the run says so).
#
# Settings (environment): Q7_SERVER; Q7_SITE_MAKER; KEEP_ALIVE_MOST; DURATION (20s); NGINX_PORT (18080);
# Q7_CPU, NGINX_CPU, WRK_CPU: the cores (taskset -c lists) of the server,
# nginx and wrk, unpinned when unset.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
server=${Q7_SERVER:-$root/build/apps/q7server/q7server}
duration=${DURATION:-20s}
nginx_port=${NGINX_PORT:-18080}
maker=${Q7_SITE_MAKER:-$root/build/tests/program/q7_web_bench_site}
keep_alive_most=${KEEP_ALIVE_MOST:-100000}
. "$root/bench/web_common.sh"
web_require web_static nginx wrk
web_require_programs web_static "$server"

mkdir -p "$work/var/WebFolder" "$work/bin" "$work/nginx/logs"
# Exactly 4,096 and 65,536 characters, no pipe cut short (pipefail).
head -c 3072 /dev/urandom | base64 -w 0 > "$work/var/WebFolder/4k.txt"
head -c 49152 /dev/urandom | base64 -w 0 > "$work/var/WebFolder/64k.txt"
cp "$server" "$work/bin/q7server"
cp "$(dirname "$server")/ResQ7.RSR" "$work/bin/"
if [ -x "$maker" ]; then
  (cd "$work" && Q7_BENCH_KEEP_ALIVE_MOST=$keep_alive_most Q7_BENCH_DATABASE="$work/var/Base.Q7B" "$maker" >/dev/null)
  echo "keep-alive maximum: $keep_alive_most requests a connection for both"
else
  echo "keep-alive maximum: nginx $keep_alive_most, q7 its default (no $maker)"
fi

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
    root $work/var/WebFolder;
  }
}
CONF
$(web_pin "${NGINX_CPU:-}") nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" &
ngpid=$!

web_start_q7 web_static
sleep 0.5
for file in 4k.txt 64k.txt; do
  web_same web_static "http://127.0.0.1:$nginx_port/$file" "$work/var/WebFolder/$file"
  web_same web_static "http://127.0.0.1:$q7_port/$file" "$work/var/WebFolder/$file"
done

echo "load: $(uptime | sed "s/.*load average: //")"
for file in 4k.txt 64k.txt; do
  for who in nginx q7; do
    port=$nginx_port
    [ "$who" = q7 ] && port=$q7_port
    echo "== $who $file"
    $(web_pin "${WRK_CPU:-}") wrk -t4 -c64 -d"$duration" --latency "http://127.0.0.1:$port/$file" | grep -E "Requests/sec|Transfer/sec|Latency|99%|Non-2xx|Socket errors"
  done
done

# The dynamic pages in the same run, when their database maker is built.
if [ -x "${Q7_SITE_MAKER:-$root/build/tests/program/q7_web_bench_site}" ]; then
  "$root/bench/web_dynamic.sh"
fi
