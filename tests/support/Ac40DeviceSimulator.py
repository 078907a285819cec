#!/usr/bin/env python3
# An Interacoustics AC40 on the near end of a pseudo-terminal: it sends
# nothing unasked, answers each request packet (STX ... SOH header US US
# EOT) with one reply record built from the instrument's wire layout, stays
# silent for the requests the plan names, and records every byte the host
# sends into a file. It ends when the host says "done" or after 30 s.
#
#   Ac40DeviceSimulator.py FD RECEIVED_PATH SILENT HEADER=MEMBERS...
#
# SILENT lists request numbers (1 for the first request of the run, joined
# by ",") left unanswered; HEADER=MEMBERS gives a header's data members,
# joined by ":" (a header not given is answered with no members).
import os
import select
import sys
import time

DEADLINE = time.monotonic() + 30.0
STX, EOT, SOH, US = b"\x02", b"\x04", b"\x01", b"\x1f"


def reply(header: bytes, members) -> bytes:
    # What stands between STX and SOH is the instrument's own and ignored.
    return STX + b"AC40" + SOH + header + US + b"".join(m + US for m in members) + EOT


def main() -> int:
    fd = int(sys.argv[1])
    silent = {int(n) for n in sys.argv[3].split(",") if n}
    data = {}
    for item in sys.argv[4:]:
        header, members = item.split("=", 1)
        data[header.encode()] = [m.encode() for m in members.split(":") if m]
    received = bytearray()
    taken = 0  # bytes of `received` already looked at for requests
    requests = 0
    os.set_blocking(fd, False)

    def write(out: bytes):
        while out and time.monotonic() < DEADLINE:
            _, ready, _ = select.select([], [fd], [], 0.05)
            if ready:
                out = out[os.write(fd, out):]

    while b"done\r" not in received and time.monotonic() < DEADLINE:
        ready, _, _ = select.select([fd], [], [], 0.05)
        if ready:
            try:
                received.extend(os.read(fd, 4096))
            except BlockingIOError:
                pass
        while True:
            start = received.find(STX, taken)
            end = received.find(EOT, start) if start >= 0 else -1
            if end < 0:
                break
            packet = bytes(received[start:end + 1])
            taken = end + 1
            requests += 1
            soh = packet.find(SOH)
            header = packet[soh + 1:packet.find(US, soh)]
            if requests not in silent:
                write(reply(header, data.get(header, [])))
    with open(sys.argv[2], "wb") as f:
        f.write(bytes(received))
    return 0


if __name__ == "__main__":
    sys.exit(main())
