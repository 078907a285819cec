#!/usr/bin/env python3
# A GSI instrument on the near end of a pseudo-terminal: it waits for the
# host to say "ready", sends the records of its plan (built here from the
# instruments' wire layout), each plan line ended by "~" so that the host
# knows a phase is over, and records every byte the host sends back into a
# file. The whole run is bounded in time.
#
#   GsiDeviceSimulator.py FD RECEIVED_PATH PLAN_LINE...
#
# A plan line is a list of items joined by ",":
# "g16:KIND:SIG1:SIG2:OUT:EARS:LEVEL1:LEVEL2:FREQ" (a GSI 16 record),
# "g16!:..." (the same with its checksum spoiled), "g16/:..." (the same
# with its carriage return taken out), "noise" (bytes before the start
# character), "y:SIDE:LEVEL" (a GSI 38 audiometer record with one level, at
# 125 Hz), "y/:SIDE:LEVEL" (the same with its carriage return taken out),
# "y-bad" (a GSI 38 audiometer record with a wrong checksum),
# "tf:START:KIND:TYPE:EAR" (a GSI 33 or TympStar first record, START "3"
# for ":" or "T" for "|"; its summary: probe 226 Hz, volume 1.2 ml, peak
# 0.75 ml at -50 daPa, gradient 85 of kind "TW"), "tf!:..." (the same with
# its checksum spoiled), "tc:START:KIND:SEQ:POINTS" (a continuation "2" or
# end "3" record with that many points on line 1), "tp:START:SEQ" (a
# continuation whose line 1 is a tympanogram: 16 points from -400 to 200
# daPa, the ear canal's 1.2 ml with a peak of 0.75 ml over it at -40
# daPa), "x:SIDE" (a GSI 38
# tympanometer record: volume 1.0 ml, peak 0.75 ml at -75 daPa, gradient
# 100, a curve of five samples, no reflexes).
import os
import select
import sys
import time

DEADLINE = time.monotonic() + 30.0


def checksum(body: bytes) -> bytes:
    return b"%02X" % (sum(body) & 0xFF)


def gsi16(kind, sig1, sig2, out, ears, level1, level2, freq) -> bytes:
    r = bytearray(b"0" * 40)
    r[0:2] = b":1"
    r[2] = ord(kind)
    r[3] = ord(sig1)
    r[9] = ord(sig2)
    r[10] = ord(out)
    r[11] = ord(ears)
    r[14] = ord("1")
    r[19:23] = level1.encode()
    r[23] = ord("1")
    r[24:28] = level2.encode()
    r[28] = ord("1")
    r[29:34] = freq.encode()
    return bytes(r) + checksum(bytes(r)) + b"\r\n"


def gsi38(side: str, level: str) -> bytes:
    r = (":y00000000" + side + level + "8000" * 10).encode()
    return r + checksum(r) + b"\r\n"


def gsi38_bad() -> bytes:
    r = b":y" + b"0" * 53
    good = checksum(r)
    return r + (b"00" if good != b"00" else b"01") + b"\r\n"


def tymp_first(start, kind, test_type, ear) -> bytes:
    # Summary offsets count from the start character: 4 on the GSI 33, 212
    # on the TympStar, whose diagnostic summary stands one further on.
    s = ":" if start == "3" else "|"
    t = 4 if s == ":" else 212
    x = 1 if s == "|" and test_type == "00" else 0
    r = bytearray(b" " * (t + 60))
    r[0:1] = s.encode()
    r[1:2] = kind.encode()
    r[2:4] = b"01"
    r[t:t + 2] = test_type.encode()
    r[t + 3:t + 4] = ear.encode()
    r[x + t + 4:x + t + 6] = b"00"
    r[x + t + 11:x + t + 12] = b"1"
    r[x + t + 12:x + t + 18] = b"001200"
    r[x + t + 18:x + t + 19] = b"1"
    p = x + t
    r[p + 36:p + 42] = b"000750"
    r[p + 42:p + 46] = b"-050"
    r[p + 47:p + 50] = b"085"
    return bytes(r) + checksum(bytes(r)) + b"\r\n"


def tymp_points(start, kind, seq, points) -> bytes:
    s = ":" if start == "3" else "|"
    n = int(points)
    r = (s + kind + seq + " " + "%03d%03d%03d" % (n, 0, 0)).encode()
    for k in range(n):
        r += b"%04X%04X" % ((k * 10 - 100) & 0xFFFF, (k * 5) & 0xFFFF)
    return r + checksum(r) + b"\r\n"


def tymp_curve(start, seq) -> bytes:
    s = ":" if start == "3" else "|"
    pressures = range(-400, 201, 40)
    r = (s + "2" + seq + " " + "%03d%03d%03d" % (len(pressures), 0, 0)).encode()
    for x in pressures:
        y = 1200 + round(750 / (1 + ((x + 40) / 50) ** 2))
        r += b"%04X%04X" % (x & 0xFFFF, y & 0xFFFF)
    return r + checksum(r) + b"\r\n"


def gsi38_tymp(side: str) -> bytes:
    r = bytearray(b"0" * 416)
    r[0:2] = b":x"
    r[10:12] = side.encode()
    r[12:16] = b"0040"
    r[16:20] = b"0030"
    r[20:24] = b"FFB5"
    r[24:28] = b"0064"
    r[28:34] = b"04FFFF"
    for i, sample in enumerate([b"10", b"20", b"30", b"20", b"10"]):
        r[34 + 2 * i:36 + 2 * i] = sample
    return bytes(r) + checksum(bytes(r)) + b"\r\n"


def items(line: str):
    for item in line.split(","):
        if item.startswith("g16"):
            record = gsi16(*item.split(":")[1:])
            if item.startswith("g16!"):
                spoiled = bytearray(record)
                spoiled[40] = ord("0") if spoiled[40] != ord("0") else ord("1")
                record = bytes(spoiled)
            elif item.startswith("g16/"):
                record = record[:-2] + b"\n"
            yield record
        elif item == "noise":
            yield b"\x7f\x01 line noise "
        elif item == "y-bad":
            yield gsi38_bad()
        elif item.startswith("y:"):
            yield gsi38(*item.split(":")[1:])
        elif item.startswith("y/:"):
            yield gsi38(*item.split(":")[1:])[:-2] + b"\n"
        elif item.startswith("tf"):
            record = tymp_first(*item.split(":")[1:])
            if item.startswith("tf!"):
                spoiled = bytearray(record)
                spoiled[-4] = ord("0") if spoiled[-4] != ord("0") else ord("1")
                record = bytes(spoiled)
            yield record
        elif item.startswith("tc:"):
            yield tymp_points(*item.split(":")[1:])
        elif item.startswith("tp:"):
            yield tymp_curve(*item.split(":")[1:])
        elif item.startswith("x:"):
            yield gsi38_tymp(*item.split(":")[1:])


def main() -> int:
    fd = int(sys.argv[1])
    received = bytearray()
    os.set_blocking(fd, False)

    def pump(wait: float):
        ready, _, _ = select.select([fd], [], [], wait)
        if ready:
            try:
                data = os.read(fd, 4096)
            except BlockingIOError:
                data = b""
            received.extend(data)

    def write(data: bytes):
        while data and time.monotonic() < DEADLINE:
            _, ready, _ = select.select([], [fd], [], 0.05)
            if ready:
                n = os.write(fd, data)
                data = data[n:]
            pump(0)

    def wait_for(marker: bytes, times: int):
        while received.count(marker) < times and time.monotonic() < DEADLINE:
            pump(0.05)

    wait_for(b"ready\r", 1)
    for phase, line in enumerate(sys.argv[3:], start=1):
        for record in items(line):
            write(record)
        write(b"~")
        wait_for(b"next\r", phase)
    with open(sys.argv[2], "wb") as f:
        f.write(bytes(received))
    return 0


if __name__ == "__main__":
    sys.exit(main())
