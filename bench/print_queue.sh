#!/usr/bin/env bash
# A 20-page report printed to a PDF document through a print-to-document
# queue (our backend q7pyr, the queue's save options as the plug-in's
# install command sets them) beside `lp` of the same PDF to a plain queue
# with a file: device, on one private CUPS scheduler in one run. Each
# queue takes the same jobs one after another; the figure is the time per
# job from the first `lp` to the last job completed. A second pass writes
# the job as PDF and a 300 dpi LZW TIFF, which draws every page.
#
#   bench/print_queue.sh [build folder, default build] [jobs, default 20]
set -euo pipefail
build=${1:-build}
jobs=${2:-20}
root=$(cd "$(dirname "$0")/.." && pwd)
backend=$root/$build/plugins/papyrel/backend/q7pyr
[ -x "$backend" ] || { echo "print_queue: no $backend (make build-normal)" >&2; exit 1; }
command -v cupsd >/dev/null || [ -x /usr/sbin/cupsd ] || { echo "print_queue: cupsd is not installed" >&2; exit 1; }

work=$(mktemp -d /tmp/q7pyr-bench-XXXXXX)  # short: a socket's path holds 107 bytes
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work"/{conf,bin/backend,bin/filter,bin/daemon,cache,state,spool,tmp,log,out,plain}
export CUPS_SERVER=$work/cups.sock
cat > "$work/conf/cupsd.conf" <<EOF
Listen $CUPS_SERVER
LogLevel info
WebInterface No
Browsing No
MaxJobs 0
PreserveJobHistory No
DefaultPolicy default
<Policy default>
<Limit All>
Order allow,deny
Allow all
</Limit>
</Policy>
<Location />
Order allow,deny
Allow all
</Location>
EOF
cat > "$work/conf/cups-files.conf" <<EOF
ServerRoot $work/conf
ServerBin $work/bin
DataDir /usr/share/cups
CacheDir $work/cache
StateDir $work/state
RequestRoot $work/spool
TempDir $work/tmp
AccessLog $work/log/access_log
ErrorLog $work/log/error_log
PageLog $work/log/page_log
FileDevice Yes
EOF
install -m 0700 "$backend" "$work/bin/backend/q7pyr"
install -m 0600 "$(dirname "$backend")/q7pyr-render.so" "$work/bin/backend/"
ln -s /usr/lib/cups/daemon/cups-exec "$work/bin/daemon/cups-exec"
/usr/sbin/cupsd -f -c "$work/conf/cupsd.conf" -s "$work/conf/cups-files.conf" &
pid=$!
for _ in $(seq 500); do [ -S "$CUPS_SERVER" ] && break; sleep 0.01; done

python3 - "$work/report.pdf" <<'PY'
import sys
pages, objects = 20, ["<< /Type /Catalog /Pages 2 0 R >>", ""]
font = 3 + 2 * pages
kids = ""
for i in range(pages):
    content = "BT /F1 12 Tf 72 720 Td " + " ".join(
        "(Audiogram report page %d, line %d) Tj 0 -14 Td" % (i + 1, k) for k in range(45)) + " ET"
    kids += "%d 0 R " % (3 + 2 * i)
    objects.append("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %d 0 R "
                   "/Resources << /Font << /F1 %d 0 R >> >> >>" % (4 + 2 * i, font))
    objects.append("<< /Length %d >>\nstream\n%s\nendstream" % (len(content), content))
objects[1] = "<< /Type /Pages /Kids [%s] /Count %d >>" % (kids, pages)
objects.append("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
pdf, offsets = "%PDF-1.4\n", []
for i, o in enumerate(objects):
    offsets.append(len(pdf))
    pdf += "%d 0 obj\n%s\nendobj\n" % (i + 1, o)
xref = len(pdf)
pdf += "xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
pdf += "".join("%010d 00000 n \n" % at for at in offsets)
pdf += "trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
open(sys.argv[1], "w").write(pdf)
PY

# The save options the plug-in's install command gives a slot's queue, as
# it sends them: "q7pyr-<key>-default" attributes of the queue (lpadmin
# passes on only the options it knows).
set_options() {  # queue key=value...
  python3 - "$CUPS_SERVER" "$@" <<'PY'
import socket, struct, sys
path, queue, pairs = sys.argv[1], sys.argv[2], sys.argv[3:]
def attribute(tag, name, value):
    n, v = name.encode(), value.encode()
    return struct.pack(">BH", tag, len(n)) + n + struct.pack(">H", len(v)) + v
body = struct.pack(">BBHI", 2, 0, 0x4003, 1) + b"\x01"
body += attribute(0x47, "attributes-charset", "utf-8") + attribute(0x48, "attributes-natural-language", "en")
body += attribute(0x45, "printer-uri", "ipp://localhost/printers/" + queue) + b"\x04"
for pair in pairs:
    key, value = pair.split("=", 1)
    body += attribute(0x42, "q7pyr-%s-default" % key, value)
body += b"\x03"
s = socket.socket(socket.AF_UNIX)
s.connect(path)
s.sendall(b"POST /admin/ HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/ipp\r\n"
          b"Content-Length: %d\r\nConnection: close\r\n\r\n" % len(body) + body)
answer = b""
while chunk := s.recv(65536):
    answer += chunk
head, _, ipp = answer.partition(b"\r\n\r\n")
if b" 200 " not in head.split(b"\r\n")[0] or len(ipp) < 4 or struct.unpack(">H", ipp[2:4])[0] > 0xFF:
    sys.exit("print_queue: the scheduler refused the options: %r" % head.split(b"\r\n")[0])
PY
}
lpadmin -p 0_TollanPYR_PYR -v q7pyr:/0 -E
set_options 0_TollanPYR_PYR folder="$work/out/" name=Report formats=1300 depths=0 multipage=0 resolution=300 type=3
lpadmin -p Plain -v "file:$work/plain/report.pdf" -E
lpadmin -p Plain -o raw

# Seconds for the jobs on the queue, each waited for in turn.
per_job() {  # queue
  local start end deadline=$((SECONDS + ${Q7_PRINT_WAIT:-300}))
  start=$(date +%s.%N)
  for _ in $(seq "$jobs"); do lp -d "$1" "$work/report.pdf" >/dev/null; done
  while [ -n "$(lpstat -o "$1" 2>/dev/null)" ]; do
    if [ "$SECONDS" -gt "$deadline" ]; then
      echo "print_queue: the jobs of $1 did not end" >&2
      grep -v "^[IW] " "$work/log/error_log" >&2
      lpoptions -p "$1" >&2
      exit 1
    fi
    sleep 0.005
  done
  end=$(date +%s.%N)
  echo "scale=4; ($end - $start) / $jobs" | bc
}
plain=$(per_job Plain)
ours=$(per_job 0_TollanPYR_PYR)
[ -s "$work/out/Report.pdf" ] || { echo "print_queue: q7pyr wrote nothing" >&2; cat "$work/log/error_log" >&2; exit 1; }
echo "plain file: queue, 20-page PDF:   $plain s a job"
echo "q7pyr queue, 20-page PDF:         $ours s a job ($(echo "scale=2; $ours / $plain" | bc)x, target 1.5x)"
set_options 0_TollanPYR_PYR formats=1300,17 depths=0,24 multipage=1
tiff=$(per_job 0_TollanPYR_PYR)
echo "q7pyr queue, PDF and 300 dpi TIFF: $tiff s a job"
