#!/usr/bin/env python3
# Writes the code-page tables of this folder from the system's converters
# (glibc iconv, and ICU for the Mac sets glibc lacks or maps loosely), or from
# another table of this folder with some bytes changed where a set is defined
# that way. It is run by hand when a table is added; the build only reads the
# .tbl files.
#
#   python3 make_tables.py            (in this folder)
#
# Each .tbl line is one mapping, written as a macro the compiler expands:
#   B(code, unit)  both ways          D(code, unit)  byte to Unicode only
#   E(code, unit)  Unicode to byte only
# A code above 0xFF is a double-byte character, lead byte first. Bytes and
# units below 0x80 are ASCII in every set here and are not listed.
import ctypes
import ctypes.util
import sys

libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
libc.iconv_open.restype = ctypes.c_void_p
libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
libc.iconv.restype = ctypes.c_size_t
libc.iconv.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_size_t),
                       ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_size_t)]
libc.iconv_close.argtypes = [ctypes.c_void_p]

icu = ctypes.CDLL("libicuuc.so.72")
ucnv_open = icu.ucnv_open_72
ucnv_open.restype = ctypes.c_void_p
ucnv_open.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_int)]
ucnv_toUChars = icu.ucnv_toUChars_72
ucnv_toUChars.restype = ctypes.c_int32
ucnv_toUChars.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int32, ctypes.c_char_p, ctypes.c_int32,
                          ctypes.POINTER(ctypes.c_int)]
ucnv_fromUChars = icu.ucnv_fromUChars_72
ucnv_fromUChars.restype = ctypes.c_int32
ucnv_fromUChars.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int32, ctypes.c_void_p, ctypes.c_int32,
                            ctypes.POINTER(ctypes.c_int)]
ucnv_reset = icu.ucnv_reset_72
ucnv_reset.argtypes = [ctypes.c_void_p]

ILLEGAL = "illegal"
INCOMPLETE = "incomplete"


class Iconv:
    def __init__(self, to, frm):
        self.cd = libc.iconv_open(to.encode(), frm.encode())
        if self.cd == ctypes.c_void_p(-1).value:
            sys.exit("iconv does not know %s -> %s" % (frm, to))

    def run(self, data):
        libc.iconv(self.cd, None, None, None, None)
        inbuf = ctypes.create_string_buffer(data, len(data))
        inptr = ctypes.c_char_p(ctypes.addressof(inbuf))
        inleft = ctypes.c_size_t(len(data))
        out = ctypes.create_string_buffer(64)
        outptr = ctypes.c_char_p(ctypes.addressof(out))
        outleft = ctypes.c_size_t(64)
        r = libc.iconv(self.cd, ctypes.byref(inptr), ctypes.byref(inleft), ctypes.byref(outptr), ctypes.byref(outleft))
        if r == ctypes.c_size_t(-1).value:
            err = ctypes.get_errno()
            return INCOMPLETE if err == 22 else ILLEGAL
        if libc.iconv(self.cd, None, None, ctypes.byref(outptr), ctypes.byref(outleft)) == ctypes.c_size_t(-1).value:
            return ILLEGAL
        return out.raw[:64 - outleft.value]


class Icu:
    def __init__(self, name):
        err = ctypes.c_int(0)
        self.cnv = ucnv_open(name.encode(), ctypes.byref(err))
        if err.value > 0:
            sys.exit("ICU does not know %s" % name)

    def decode(self, data):
        ucnv_reset(self.cnv)
        out = (ctypes.c_uint16 * 8)()
        err = ctypes.c_int(0)
        n = ucnv_toUChars(self.cnv, out, 8, data, len(data), ctypes.byref(err))
        if err.value > 0:
            return ILLEGAL
        return list(out[:n])


def single_unit(utf16be):
    if not isinstance(utf16be, bytes) or len(utf16be) != 2:
        return None
    u = (utf16be[0] << 8) | utf16be[1]
    return None if 0xD800 <= u <= 0xDFFF else u


def iconv_table(name, double_byte):
    dec = Iconv("UTF-16BE", name)
    enc = Iconv(name, "UTF-16BE")
    decoded = {}
    leads = []
    for b in range(0x80, 0x100):
        r = dec.run(bytes([b]))
        if r == INCOMPLETE and double_byte:
            leads.append(b)
        else:
            u = single_unit(r)
            if u is not None and u >= 0x80:
                decoded[b] = u
    for lead in leads:
        for trail in range(0x21, 0x100):
            u = single_unit(dec.run(bytes([lead, trail])))
            if u is not None and u >= 0x80:
                decoded[(lead << 8) | trail] = u
    encoded = {}
    for u in range(0x80, 0x10000):
        if 0xD800 <= u <= 0xDFFF:
            continue
        r = enc.run(bytes([u >> 8, u & 0xFF]))
        if not isinstance(r, bytes) or len(r) == 0 or len(r) > (2 if double_byte else 1):
            continue
        code = r[0] if len(r) == 1 else (r[0] << 8) | r[1]
        if code >= 0x80:
            encoded[u] = code
    return decoded, encoded


def icu_table(name):
    cnv = Icu(name)
    decoded = {}
    for b in range(0x80, 0x100):
        r = cnv.decode(bytes([b]))
        if r != ILLEGAL and len(r) == 1 and r[0] not in (0xFFFD, 0x1A) and r[0] >= 0x80:
            decoded[b] = r[0]
    encoded = {}
    for code, u in decoded.items():
        encoded.setdefault(u, code)
    return decoded, encoded


def tbl_table(path):
    """The mappings of a .tbl file of this folder."""
    decoded, encoded = {}, {}
    with open(path) as f:
        for line in f:
            if line.startswith("//") or not line.strip():
                continue
            kind = line[0]
            code, unit = (int(x, 16) for x in line[2:line.index(")")].split(","))
            if kind in "BD":
                decoded[code] = unit
            if kind in "BE":
                encoded[unit] = code
    return decoded, encoded


def derived_table(base, changes):
    """A set defined as another set of this folder with some bytes changed:
    each changed byte reads as its new character and that character encodes
    to it; the characters the bytes had before no longer encode."""
    decoded, encoded = tbl_table(base + ".tbl")
    for unit in [u for u, code in encoded.items() if code in changes]:
        del encoded[unit]
    for code, unit in changes.items():
        decoded[code] = unit
        encoded[unit] = code
    return decoded, encoded


def write(path, title, source, decoded, encoded, double_byte):
    if not double_byte:
        # Undefined bytes: the C1 controls keep their own value so that text
        # survives a round trip; the others read as the replacement character.
        used = set(decoded.values()) | set(encoded.keys())
        for b in range(0x80, 0x100):
            if b not in decoded:
                if b < 0xA0 and b not in used:
                    decoded[b] = b
                    encoded[b] = b
                else:
                    decoded[b] = 0xFFFD
    lines = []
    for code in sorted(decoded):
        u = decoded[code]
        lines.append((code, u, "B" if encoded.get(u) == code else "D"))
    for u in sorted(encoded):
        code = encoded[u]
        if decoded.get(code) != u:
            lines.append((code, u, "E"))
    width = 4 if double_byte else 2
    with open(path, "w") as f:
        f.write("// %s. Generated by make_tables.py from %s.\n" % (title, source))
        f.write("// One mapping a line: B both ways, D byte to Unicode only, E Unicode to byte only.\n")
        for code, u, kind in lines:
            f.write("%s(0x%0*X, 0x%04X)\n" % (kind, width, code, u))


TABLES = [
    # file, title, generator, converter name, double byte
    ("cp1252", "Windows code page 1252 (Western)", "iconv", "CP1252", False),
    ("cp1250", "Windows code page 1250 (Central European)", "iconv", "CP1250", False),
    ("cp1251", "Windows code page 1251 (Cyrillic)", "iconv", "CP1251", False),
    ("cp1253", "Windows code page 1253 (Greek)", "iconv", "CP1253", False),
    ("cp1254", "Windows code page 1254 (Turkish)", "iconv", "CP1254", False),
    ("cp1255", "Windows code page 1255 (Hebrew)", "iconv", "CP1255", False),
    ("cp1256", "Windows code page 1256 (Arabic)", "iconv", "CP1256", False),
    ("cp1258", "Windows code page 1258 (Vietnamese)", "iconv", "CP1258", False),
    ("cp874", "Windows code page 874 (Thai)", "iconv", "CP874", False),
    ("cp932", "Windows code page 932 (Japanese)", "iconv", "CP932", True),
    ("cp936", "Windows code page 936 (Simplified Chinese)", "iconv", "CP936", True),
    ("cp949", "Windows code page 949 (Korean)", "iconv", "CP949", True),
    ("cp950", "Windows code page 950 (Traditional Chinese)", "iconv", "CP950", True),
    ("mac_roman", "Mac Roman", "icu", "macos-0_2-10.2", False),
    ("mac_centeuro", "Mac Central European", "icu", "macos-29-10.2", False),
    ("mac_cyrillic", "Mac Cyrillic", "icu", "macos-7_3-10.2", False),
    ("mac_greek", "Mac Greek", "icu", "macos-6_2-10.4", False),
    ("mac_turkish", "Mac Turkish", "icu", "macos-35-10.2", False),
    # The published Mac Icelandic set is Mac Roman with six letters in place
    # of six symbols (glibc's MAC-IS follows an older definition).
    ("mac_icelandic", "Mac Icelandic", "derived",
     ("mac_roman", {0xA0: 0x00DD, 0xDC: 0x00D0, 0xDD: 0x00F0, 0xDE: 0x00DE, 0xDF: 0x00FE, 0xE0: 0x00FD}), False),
    ("shift_jis", "Shift JIS, the base of the Mac Japanese set", "iconv", "SHIFT_JIS", True),
    ("big5", "Big5, the base of the Mac Traditional Chinese set", "iconv", "BIG5", True),
    ("euc_cn", "EUC-CN (GB 2312), the Mac Simplified Chinese set", "iconv", "EUC-CN", True),
    ("euc_kr", "EUC-KR (KS X 1001), the base of the Mac Korean set", "iconv", "EUC-KR", True),
]

if __name__ == "__main__":
    only = set(sys.argv[1:])
    for name, title, gen, cname, db in TABLES:
        if only and name not in only:
            continue
        if gen == "derived":
            base, changes = cname
            dec, enc = derived_table(base, changes)
            source = "%s.tbl with bytes %s changed" % (base, ", ".join("%02X" % b for b in sorted(changes)))
        elif gen == "iconv":
            dec, enc = iconv_table(cname, db)
            source = "glibc iconv %s" % cname
        else:
            dec, enc = icu_table(cname)
            source = "ICU %s" % cname
        write(name + ".tbl", title, source, dec, enc, db)
        print(name, len(dec), "decoded,", len(enc), "encoded")
