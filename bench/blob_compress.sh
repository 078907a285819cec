#!/usr/bin/env bash
# The BLOB compression commands on the user's path beside gzip, in one run:
# a 10 MB mixed corpus (text, XML, PDF documents, random bytes) compressed
# and expanded in a BLOB by a method of the Q7 server ("/Q7ACTION/" of the
# method the database maker adds when Q7_BENCH_CORPUS is set), with method 1
# ("LZSS") and method 2 ("LZ3a"), beside `gzip -6` and `gzip -1` of the same
# file. Each side runs RUNS times and keeps its fastest; the method's times
# are its own Milliseconds around the command, gzip's the wall time of the
# program writing to /dev/null. Both expansions are compared with the
# corpus byte for byte. Outside make test; needs curl, gzip and python3, the
# server program and tests/program's database maker (build's, or Q7_SERVER
# and Q7_SITE_MAKER).
#
# Settings (environment): Q7_SERVER; Q7_SITE_MAKER; RUNS (3); CORPUS_MB (10).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
server=${Q7_SERVER:-$root/build/apps/q7server/q7server}
maker=${Q7_SITE_MAKER:-$root/build/tests/program/q7_web_bench_site}
runs=${RUNS:-3}
corpus_mb=${CORPUS_MB:-10}
. "$root/bench/web_common.sh"
web_require blob_compress curl gzip python3 cmp
web_require_programs blob_compress "$server" "$maker"

mkdir -p "$work/var/WebFolder" "$work/bin" "$work/docs"
cp "$server" "$work/bin/q7server"
cp "$(dirname "$server")/ResQ7.RSR" "$work/bin/"
corpus="$work/docs/corpus"

# The corpus: a third prose, a third XML, PDF documents for a sixth and
# random bytes for the rest. The machine's own text, XML and PDF files are
# taken where they exist; the rest is made from a fixed seed, so that two
# runs on one machine compress the same bytes.
python3 - "$corpus" "$corpus_mb" <<'PY'
import glob, os, random, sys
path, total = sys.argv[1], int(sys.argv[2]) * 1024 * 1024
rng = random.Random(78)

def files(patterns, limit):
    out = bytearray()
    for pattern in patterns:
        for name in sorted(glob.glob(pattern, recursive=True)):
            if len(out) >= limit:
                return bytes(out[:limit])
            try:
                with open(name, "rb") as f:
                    out += f.read(limit - len(out))
            except OSError:
                pass
    return bytes(out)

words = files(["/usr/share/common-licenses/*"], 1 << 20).split() or [b"patient", b"visit", b"hearing"]
def prose(size):
    out = bytearray(files(["/usr/share/common-licenses/*", "/usr/share/doc/*/copyright"], size // 2))
    while len(out) < size:
        out += b" ".join(rng.choice(words) for _ in range(rng.randint(6, 18))) + b".\n"
    return bytes(out[:size])
def xml(size):
    out = bytearray(files(["/usr/share/xml/**/*.xml", "/usr/share/mime/packages/*.xml"], size // 2))
    out += b'<?xml version="1.0"?>\n<visits>\n'
    i = 0
    while len(out) < size:
        out += (b'  <visit id="%d" date="2004-%02d-%02d"><patient>%s %s</patient><note>%s</note></visit>\n'
                % (i, rng.randint(1, 12), rng.randint(1, 28), rng.choice(words), rng.choice(words),
                   b" ".join(rng.choice(words) for _ in range(5))))
        i += 1
    return bytes(out[:size])
def pdf(size):
    out = bytearray(files(["/usr/share/doc/**/*.pdf"], size))
    while len(out) < size:  # a machine without PDFs: a small one of our own, repeated
        body = b" ".join(rng.choice(words) for _ in range(400))
        stream = b"BT /F1 10 Tf 40 780 Td (" + body + b") Tj ET"
        out += (b"%%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                b"2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
                b"3 0 obj << /Type /Page /Parent 2 0 R /Contents 4 0 R >> endobj\n"
                b"4 0 obj << /Length %d >> stream\n%s\nendstream endobj\ntrailer << /Root 1 0 R >>\n%%%%EOF\n"
                % (len(stream), stream))
    return bytes(out[:size])
parts = [prose(total // 3), xml(total // 3), pdf(total // 6)]
parts.append(rng.randbytes(total - sum(len(p) for p in parts)))
with open(path, "wb") as f:
    for p in parts:
        f.write(p)
PY
size=$(stat -c %s "$corpus")

(cd "$work" && Q7_BENCH_DATABASE="$work/var/Base.Q7B" Q7_BENCH_CORPUS="$corpus" "$maker" >/dev/null)
web_start_q7 blob_compress

best_q7=""
for _ in $(seq 1 "$runs"); do
  answer=$(curl -s "http://127.0.0.1:$q7_port/Q7ACTION/PackCorpus")
  for m in 1 2; do
    cmp -s "$corpus" "$corpus.$m" || { echo "blob_compress: method $m did not give the corpus back" >&2; exit 1; }
  done
  best_q7=$(printf '%s\n%s\n' "$best_q7" "$answer" | awk 'NF == 4 {
      if (!($1 in c) || $3 < c[$1]) c[$1] = $3; if (!($1 in e) || $4 < e[$1]) e[$1] = $4; s[$1] = $2 }
    END { for (m in s) print m, s[m], c[m], e[m] }' | sort)
done
[ -n "$best_q7" ] || { echo "blob_compress: the method answered nothing" >&2; exit 1; }

# Milliseconds of the fastest of $runs runs of a command.
fastest_ms() {
  local best="" start end ms
  for _ in $(seq 1 "$runs"); do
    start=$(date +%s%N); "$@" >/dev/null; end=$(date +%s%N)
    ms=$(( (end - start) / 1000000 ))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  echo "$best"
}
gzip -1 -c "$corpus" > "$work/c1.gz"
gzip -6 -c "$corpus" > "$work/c6.gz"
g1c=$(fastest_ms gzip -1 -c "$corpus"); g6c=$(fastest_ms gzip -6 -c "$corpus")
g1e=$(fastest_ms gzip -d -c "$work/c1.gz"); g6e=$(fastest_ms gzip -d -c "$work/c6.gz")

rate() { awk -v b="$size" -v ms="$1" 'BEGIN { if (ms < 1) ms = 1; printf "%.1f", b / 1048576 / (ms / 1000) }'; }
echo "corpus: $size bytes"
printf '%-24s %12s %8s %10s %10s\n' side "packed bytes" ratio "pack MB/s" "unpack MB/s"
while read -r m packed c e; do
  name="method $m (LZSS)"; [ "$m" = 2 ] && name="method 2 (LZ3a)"
  printf '%-24s %12s %8.3f %10s %10s\n' "$name" "$packed" "$(awk -v p="$packed" -v s="$size" 'BEGIN{print p/s}')" \
    "$(rate "$c")" "$(rate "$e")"
done <<< "$best_q7"
for level in 6 1; do
  file="$work/c$level.gz"; c=$([ $level = 1 ] && echo "$g1c" || echo "$g6c"); e=$([ $level = 1 ] && echo "$g1e" || echo "$g6e")
  printf '%-24s %12s %8.3f %10s %10s\n' "gzip -$level" "$(stat -c %s "$file")" \
    "$(awk -v p="$(stat -c %s "$file")" -v s="$size" 'BEGIN{print p/s}')" "$(rate "$c")" "$(rate "$e")"
done
m1=$(awk '$1 == 1 { print $3 }' <<< "$best_q7"); m2=$(awk '$1 == 2 { print $3 }' <<< "$best_q7")
echo "method 1 / gzip -6 (pack): $(awk -v a="$g6c" -v b="$m1" 'BEGIN { printf "%.2f", a / (b < 1 ? 1 : b) }')x (target 0.5x)"
echo "method 2 / gzip -1 (pack): $(awk -v a="$g1c" -v b="$m2" 'BEGIN { printf "%.2f", a / (b < 1 ? 1 : b) }')x (target 1x)"
