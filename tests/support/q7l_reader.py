#!/usr/bin/env python3
# An independent reader of database log files (".Q7L"), written from the
# format's table alone, for the tests of the real program. It prints the
# file header, one line per whole entry, and how many bytes at the end do
# not make a whole entry:
#   header <entryCount> <lastMark> <startMark> <logPartNumber> <dataStamp> <lastEntryOffset>
#   entry <offset> <kind> <process> <user> <record> <table> <dataLength> <dataHex>
#   torn <bytes>
import struct
import sys

MAGIC = 0x04049999


def structure_size(b, at):
    """Bytes of a structure snapshot at at, or None when it does not fit."""
    def field_list(at, depth):
        if at + 2 > len(b):
            return None
        (count,) = struct.unpack_from(">H", b, at)
        end = at + 2 + 30 + 66 * count
        if end > len(b):
            return None
        types = [b[at + 2 + 30 + 66 * i + 32] for i in range(count)]
        at = end
        for t in types:
            if t == 7:
                at = field_list(at, depth + 1)
                if at is None:
                    return None
        return at

    if at + 2 > len(b):
        return None
    (tables,) = struct.unpack_from(">H", b, at)
    at += 2
    for _ in range(tables):
        at += 32
        at = field_list(at, 0)
        if at is None:
            return None
    return at


def main(path):
    b = open(path, "rb").read()
    if len(b) < 36:
        print("torn", len(b))
        return
    (count, _r, lh, ll, sh, sl, part, stamp, last) = struct.unpack_from(">IIiIiIIII", b, 0)
    print("header", count, (lh << 32) | ll, (sh << 32) | sl, part, stamp, last)
    at = 36
    if len(b) >= 40 and struct.unpack_from(">I", b, 36)[0] != MAGIC:
        at = 72
    while at + 24 <= len(b):
        (magic, _time, kind, _res, proc, user, record, table, length) = struct.unpack_from(">IIBBHHIHI", b, at)
        if magic != MAGIC or not 1 <= kind <= 12:
            break
        data_at = at + 24
        if kind in (7, 12):
            end = structure_size(b, data_at)
            if end is None:
                break
        else:
            end = data_at + length
            if end > len(b):
                break
        data = b[data_at:end] if kind not in (7, 12) else b""
        print("entry", at, kind, proc, user, record, table, length, data.hex() or "-")
        at = end
    print("torn", len(b) - at)


if __name__ == "__main__":
    main(sys.argv[1])
