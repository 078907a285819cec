#!/usr/bin/env bash
# The XML commands beside the peers, on the same files in one run: a 50 MB
# document parsed into a DOM document by the parse command and by
# `xmllint --noout`, read event by event by the SAX command and by
# `xmllint --noout --stream`, and a 1 MB document
# transformed by the XSLT command's transformer and by xsltproc. Then the
# user's path: the server program's start-up method reads the same 50 MB
# file event by event, and parses it, each timed from the program's start
# to the file the method writes after, less a start that reads nothing.
#
#   bench/xml_parse.sh [build folder with -DQ7_BUILD_BENCH=ON, default build-bench]
#
# Settings (environment): Q7_SERVER and Q7_XML_SITE_MAKER (the server program
# and tests/program's database maker; build's by default).
set -euo pipefail
build=${1:-build-bench}
root=$(cd "$(dirname "$0")/.." && pwd)
server=${Q7_SERVER:-$root/build/apps/q7server/q7server}
maker=${Q7_XML_SITE_MAKER:-$root/build/tests/program/q7_xml_bench_site}
work=$(mktemp -d)
q7pid=""
cleanup() {
  [ -n "$q7pid" ] && kill "$q7pid" 2>/dev/null && wait "$q7pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

make_doc() {  # bytes, file
  python3 - "$1" "$2" <<'PY'
import sys
size, path = int(sys.argv[1]), sys.argv[2]
with open(path, "w") as f:
    f.write('<?xml version="1.0" encoding="UTF-8"?>\n<patients>\n')
    n, i = 0, 0
    while n < size:
        line = ('  <patient id="%d"><name>Name %d &amp; family</name>'
                '<visit date="2004-03-05">check &lt;ok&gt;</visit></patient>\n') % (i, i)
        f.write(line); n += len(line); i += 1
    f.write('</patients>\n')
PY
}
make_doc $((50 << 20)) "$work/big.xml"
make_doc $((1 << 20)) "$work/one.xml"
cat > "$work/sheet.xsl" <<'XSL'
<?xml version="1.0"?><xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"><xsl:output method="text"/><xsl:template match="/"><xsl:for-each select="patients/patient"><xsl:value-of select="@id"/>,<xsl:value-of select="name"/>;</xsl:for-each></xsl:template></xsl:stylesheet>
XSL

seconds() { local start end; start=$(date +%s.%N); "$@" >/dev/null; end=$(date +%s.%N); echo "$end - $start" | bc; }
mb=50
echo "xmllint --noout:          $(echo "scale=1; $mb / $(seconds xmllint --noout "$work/big.xml")" | bc) MB/s"
echo "xmllint --noout --stream: $(echo "scale=1; $mb / $(seconds xmllint --noout --stream "$work/big.xml")" | bc) MB/s"
echo "xsltproc, 1 MB:           $(seconds xsltproc "$work/sheet.xsl" "$work/one.xml") s"
Q7_XML_BENCH_FILE="$work/big.xml" "$build/bench/q7_bench" --benchmark_filter='BM_DomParseBlob|BM_SaxReadToEnd|BM_XsltTransform|BM_BillionLaughsRefused' \
  --benchmark_min_time=1

# The program's start-up method reading the file one way ($1): seconds from
# the start to the file it writes at its end.
program_seconds() {
  local site="$work/site-$1" start end
  mkdir -p "$site/var" "$site/bin"
  cp "$server" "$site/bin/q7server"
  cp "$(dirname "$server")/ResQ7.RSR" "$site/bin/"
  (cd "$site" && Q7_BENCH_DATABASE="$site/var/Base.Q7B" Q7_BENCH_XML="$work/big.xml" Q7_BENCH_WAY="$1" \
     Q7_BENCH_DONE="$site/done" "$maker" >/dev/null)
  start=$(date +%s.%N)
  Q7_SERVER_PORT=0 "$site/bin/q7server" "$site/var/Base.Q7B" > "$site/q7.log" 2>&1 &
  q7pid=$!
  until [ -s "$site/done" ]; do
    if ! kill -0 "$q7pid" 2>/dev/null; then
      echo "xml_parse: the program stopped before its method ended" >&2
      cat "$site/q7.log" >&2
      exit 1
    fi
    sleep 0.01
  done
  end=$(date +%s.%N)
  kill "$q7pid" && wait "$q7pid" 2>/dev/null || true
  q7pid=""
  echo "$end - $start" | bc
}
if [ -x "$server" ] && [ -x "$maker" ]; then
  none=$(program_seconds none)
  sax=$(program_seconds sax)
  dom=$(program_seconds dom)
  echo "q7server start-up method, SAX get XML node to the end: $(echo "scale=1; $mb / ($sax - $none)" | bc) MB/s"
  echo "q7server start-up method, DOM parse XML source:         $(echo "scale=1; $mb / ($dom - $none)" | bc) MB/s"
  echo "(start without reading: $none s)"
else
  echo "xml_parse: no $server or $maker: the user's path is not timed (make build-normal)" >&2
fi
