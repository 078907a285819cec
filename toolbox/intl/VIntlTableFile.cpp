// Reading and writing the "UCVT" character table file.
#include "toolbox/intl/VIntlTableFile.h"

#include "platform/toolbox/ByteOrder.h"
#include "toolbox/intl/VCharsetTable.h"

// Checks, measures and builds images of a character table file. ReadHeader needs only the first 44
// bytes and gives the converter id, while Check needs the whole image and fills a Layout with
// offsets that have been tested against its size. Build runs the other way: it lays the four
// tables end to end, writes their offsets into the header, then has the helper functions fill each
// table. Check and Build both take table lengths from TableSize, so reader and writer agree on
// them.
bool VIntlTableFile::ReadHeader(const uint8_t* data, uint64_t size, uint32_t* converterId) {
    // The size test stands before the load, so the magic is read only from bytes that exist. On
    // false, *converterId is left untouched.
    if (data == nullptr || size < kHeaderSize || mac::LoadBE32(data) != kMagic) return false;
    *converterId = mac::LoadBE32(data + kConverterIdOffset);
    return true;
}

// Kind 1 has one 16-bit unit for each of 256 bytes (512 bytes) and one byte for each of 65536
// units. Kind 2 has 512 flag bytes and 65536 units (131584 bytes in all), and a 16-bit code for
// each unit (131072 bytes).
uint64_t VIntlTableFile::TableSize(uint16_t kind, bool toUnicode) {
    if (kind == 1) return toUnicode ? 256 * 2 : 65536;
    return toUnicode ? 512 + 65536 * 2 : 65536 * 2;
}

int32_t VIntlTableFile::Check(const uint8_t* data, uint64_t size, Layout* layout) {
    if (data == nullptr || size < kHeaderSize) return kTooShort;
    if (mac::LoadBE32(data) != kMagic) return kBadMagic;
    Layout l;
    l.converterId = mac::LoadBE32(data + kConverterIdOffset);
    l.macToUni = mac::LoadBE32(data + kMacToUniOffset);
    l.uniToMac = mac::LoadBE32(data + kUniToMacOffset);
    l.winToUni = mac::LoadBE32(data + kWinToUniOffset);
    l.uniToWin = mac::LoadBE32(data + kUniToWinOffset);
    // The kind lies in the Unicode-to-Mac table's header, so that header is
    // checked before it is read; 64-bit sums cannot wrap.
    if (uint64_t(l.uniToMac) + kTableHeaderSize > size) return kTableOutside;
    // This one field decides the size of all four tables; the kind fields of the other three are
    // not looked at.
    l.kind = mac::LoadBE16(data + l.uniToMac + kKindOffset);
    if (l.kind != 1 && l.kind != 2) return kBadKind;
    // Each offset is paired with its direction because the two directions differ in size.
    const struct {
        uint32_t offset;
        bool toUnicode;
    } tables[] = {{l.macToUni, true}, {l.uniToMac, false}, {l.winToUni, true}, {l.uniToWin, false}};
    for (const auto& t : tables) {
        // A table may end exactly at the end of the file: a kind 1 byte-to-Unicode table at offset
        // 44 needs 44 + 12 + 512 = 568 bytes.
        if (uint64_t(t.offset) + kTableHeaderSize + TableSize(l.kind, t.toUnicode) > size) return kTableOutside;
    }
    // Written only after every test has passed, so a caller's layout is unchanged on an error. A
    // null layout asks for the check alone.
    if (layout != nullptr) *layout = l;
    return kOK;
}

const char* VIntlTableFile::ErrorText(int32_t error) {
    switch (error) {
        case kOK: return "no error";
        case kTooShort: return "the table file is shorter than its header";
        case kBadMagic: return "the table file does not begin with UCVT";
        case kBadKind: return "the table file's kind is neither 1 nor 2";
        case kTableOutside: return "a table lies beyond the end of the table file";
        case kCannotOpen: return "the table file could not be opened";
        case kTooLarge: return "the table file is larger than any table file";
        default: return "unknown table file error";
    }
}

namespace {

void WriteTableHeader(uint8_t* p, uint32_t tag, uint16_t kind) {
    mac::StoreBE32(p, tag);
    mac::StoreBE16(p + VIntlTableFile::kKindOffset, kind);
}

void WriteByteToUnicode(uint8_t* p, uint16_t kind, const VCharsetTable& set) {
    uint8_t* entries = p;
    // Code 0x8140 sets lead flag p[0x81] and trail flag p[256 + 0x40]. Its unit goes to entry
    // 0x8140, at byte 512 + 2 * 0x8140 = 66688 from p.
    if (kind == 2) {
        for (uint32_t i = 0; i < set.count; ++i) {
            const VCharsetMapping& m = set.mappings[i];
            if ((m.direction & kCharsetDecode) && m.code > 0xFF) {
                p[m.code >> 8] = 1;
                p[256 + (m.code & 0xFF)] = 1;
            }
        }
        entries = p + 512;
    }
    const uint32_t count = kind == 2 ? 65536 : 256;
    // Every entry gets a value before the mappings are laid over it: ASCII maps to itself and the
    // rest to U+FFFD, the replacement character. Where two decode mappings share a code, the later
    // one wins.
    for (uint32_t code = 0; code < count; ++code)
        mac::StoreBE16(entries + 2 * code, code < 0x80 ? uint16_t(code) : 0xFFFD);
    for (uint32_t i = 0; i < set.count; ++i) {
        const VCharsetMapping& m = set.mappings[i];
        if ((m.direction & kCharsetDecode) && m.code < count) mac::StoreBE16(entries + 2 * m.code, m.unit);
    }
}

// Zero means "no code yet", so the table must be zeroed before this runs; Build gets that from
// NewHandleClear. The first encode mapping of a unit wins, and units 1 to 0x7F keep their ASCII
// values because these are written first.
void WriteUnicodeToByte(uint8_t* p, uint16_t kind, const VCharsetTable& set) {
    for (uint32_t u = 0; u < 0x80; ++u) {
        if (kind == 2)
            mac::StoreBE16(p + 2 * u, uint16_t(u));
        else
            p[u] = uint8_t(u);
    }
    for (uint32_t i = 0; i < set.count; ++i) {
        const VCharsetMapping& m = set.mappings[i];
        if (!(m.direction & kCharsetEncode)) continue;
        if (kind == 2) {
            if (mac::LoadBE16(p + 2 * m.unit) == 0) mac::StoreBE16(p + 2 * m.unit, m.code);
        } else if (m.code <= 0xFF && p[m.unit] == 0) {
            p[m.unit] = uint8_t(m.code);
        }
    }
}

}  // namespace

// The parameter named mac does not hide the namespace: a name before :: is looked up only among
// namespaces, types and templates.
Handle VIntlTableFile::Build(uint32_t converterId, const VCharsetTable& mac, const VCharsetTable& win) {
    // One double-byte set makes all four tables kind 2, since a file has a single kind.
    const uint16_t kind = (mac.bytesPerChar > 1 || win.bytesPerChar > 1) ? 2 : 1;
    const uint32_t toUni = kTableHeaderSize + uint32_t(TableSize(kind, true));
    const uint32_t fromUni = kTableHeaderSize + uint32_t(TableSize(kind, false));
    // For kind 1 the tables start at 44, 568, 66116 and 66640, and the total is 132188 bytes.
    const uint32_t macToUni = kHeaderSize;
    const uint32_t uniToMac = macToUni + toUni;
    const uint32_t winToUni = uniToMac + fromUni;
    const uint32_t uniToWin = winToUni + toUni;
    const uint32_t total = uniToWin + fromUni;

    Handle h = mac::NewHandleClear(int32_t(total));
    if (h == 0) return 0;
    uint8_t* p = mac::HandleData(h);
    mac::StoreBE32(p, kMagic);
    mac::StoreBE32(p + kConverterIdOffset, converterId);
    mac::StoreBE32(p + kMacToUniOffset, macToUni);
    mac::StoreBE32(p + kUniToMacOffset, uniToMac);
    mac::StoreBE32(p + kWinToUniOffset, winToUni);
    mac::StoreBE32(p + kUniToWinOffset, uniToWin);

    WriteTableHeader(p + macToUni, 0x4D414355, kind);  // 'MACU'
    WriteTableHeader(p + uniToMac, 0x554D4143, kind);  // 'UMAC'
    WriteTableHeader(p + winToUni, 0x57494E55, kind);  // 'WINU'
    WriteTableHeader(p + uniToWin, 0x5557494E, kind);  // 'UWIN'
    WriteByteToUnicode(p + macToUni + kTableHeaderSize, kind, mac);
    WriteUnicodeToByte(p + uniToMac + kTableHeaderSize, kind, mac);
    WriteByteToUnicode(p + winToUni + kTableHeaderSize, kind, win);
    WriteUnicodeToByte(p + uniToWin + kTableHeaderSize, kind, win);
    return h;
}
