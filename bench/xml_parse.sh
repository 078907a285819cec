#!/usr/bin/env bash
# The XML commands beside the peers, on the same files in one run: a 50 MB
# document parsed into a DOM document by the parse command and by
# `xmllint --noout`, read event by event by the SAX command and by
# `xmllint --noout --stream`, and a 1 MB document
# transformed by the XSLT command's transformer and by xsltproc.
#
#   bench/xml_parse.sh [build folder with -DQ7_BUILD_BENCH=ON, default build-bench]
set -euo pipefail
build=${1:-build-bench}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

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
