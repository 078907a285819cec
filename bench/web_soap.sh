#!/usr/bin/env bash
# The SOAP server beside the method URL of the same method: wrk posts one
# fixed remote-procedure-call envelope (two long integers in, their sum out)
# to "/Q7SOAP" and gets "/Q7ACTION/Add/1" (the method's own URL), -t4 -c64
# keep-alive, each for DURATION. Then the hostile envelopes (a document type
# naming /etc/passwd, a billion laughs, an array claiming 2,000,000,000
# items with two) are each posted once: the time of each fault and the
# server's peak memory before and after. Outside make test; needs wrk and
# curl, the server program and the database maker of tests/program
# (build's, or Q7_SERVER and Q7_SITE_MAKER).
#
# Settings (environment): Q7_SERVER; Q7_SITE_MAKER; DURATION (20s).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
server=${Q7_SERVER:-$root/build/apps/q7server/q7server}
maker=${Q7_SITE_MAKER:-$root/build/tests/program/q7_web_bench_site}
duration=${DURATION:-20s}
. "$root/bench/web_common.sh"
web_require web_soap wrk curl
web_require_programs web_soap "$server" "$maker"

mkdir -p "$work/var" "$work/bin"
cp "$server" "$work/bin/q7server"
cp "$(dirname "$server")/ResQ7.RSR" "$work/bin/"
(cd "$work" && Q7_BENCH_DATABASE="$work/var/Base.Q7B" "$maker" >/dev/null)

web_start_q7 web_soap
port=$q7_port

envelope='<?xml version="1.0" encoding="UTF-8"?><e:Envelope xmlns:e="http://schemas.xmlsoap.org/soap/envelope/" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xmlns:xsd="http://www.w3.org/2001/XMLSchema"><e:Body><m:Add xmlns:m="http://www.q7.example/namespace/default"><a xsi:type="xsd:int">40</a><b xsi:type="xsd:int">2</b></m:Add></e:Body></e:Envelope>'
answer=$(curl -s -H 'Content-Type: text/xml' --data-binary "$envelope" "http://127.0.0.1:$port/Q7SOAP/")
if ! grep -q '>42</sum>' <<<"$answer"; then
  echo "web_soap: the SOAP call did not answer 42:" >&2
  echo "$answer" >&2
  exit 1
fi
lua_body=$(printf '%s' "$envelope" | sed 's/\\/\\\\/g; s/"/\\"/g')
cat > "$work/post.lua" <<LUA
wrk.method = "POST"
wrk.body = "$lua_body"
wrk.headers["Content-Type"] = "text/xml; charset=utf-8"
wrk.headers["SOAPAction"] = "\"A_WebService#Add\""
LUA

run() {
  echo "== $1"
  shift
  wrk -t4 -c64 -d"$duration" --latency "$@" | grep -E "Requests/sec|Latency|99%|Non-2xx"
}
run "q7 /Q7SOAP/ Add (RPC envelope)" -s "$work/post.lua" "http://127.0.0.1:$port/Q7SOAP/"
run "q7 /Q7ACTION/Add/1 (the same method)" "http://127.0.0.1:$port/Q7ACTION/Add/1"

peak() { grep VmHWM "/proc/$q7pid/status" | awk '{print $2}'; }
laughs='<!ENTITY a "hahahahaha">'
previous=a
for name in b c d e f g h i j k; do
  laughs="$laughs<!ENTITY $name \"$(printf "&$previous;%.0s" $(seq 1 10))\">"
  previous=$name
done
body='<e:Envelope xmlns:e="http://schemas.xmlsoap.org/soap/envelope/"><e:Body><m:Add xmlns:m="urn:x"><a>&k;</a></m:Add></e:Body></e:Envelope>'
declare -A hostile
hostile[doctype]="<?xml version=\"1.0\"?><!DOCTYPE e [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>${body//&k;/&x;}"
hostile[laughs]="<?xml version=\"1.0\"?><!DOCTYPE e [$laughs]>$body"
hostile[arraytype]='<e:Envelope xmlns:e="http://schemas.xmlsoap.org/soap/envelope/" xmlns:enc="http://schemas.xmlsoap.org/soap/encoding/"><e:Body><m:Missing xmlns:m="urn:x"><a enc:arrayType="xsd:int[2000000000]"><item>1</item><item>2</item></a></m:Missing></e:Body></e:Envelope>'
echo "== hostile envelopes (peak memory before: $(peak) kB)"
for name in doctype laughs arraytype; do
  result=$(curl -s -o "$work/hostile.xml" -w '%{http_code} %{time_total}' -H 'Content-Type: text/xml' \
           --data-binary "${hostile[$name]}" "http://127.0.0.1:$port/Q7SOAP/")
  fault=$(grep -o '<faultstring>[^<]*' "$work/hostile.xml" | head -c 80 | sed 's/<faultstring>//')
  echo "$name: status ${result%% *}, ${result#* } s, fault: $fault"
done
echo "peak memory after: $(peak) kB"
