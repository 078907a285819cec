// The compiled-in code pages and the resource images built from them.
#include "toolbox/intl/VCharsetTable.h"

#include <unistd.h>
#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "toolbox/intl/VIntlConverterData.h"

namespace {

// Each macro ends its row with a comma, so the rows of an included table simply follow one another
// inside the array braces. The three differ only in the direction they set.
#define B(c, u) {c, u, kCharsetBoth},
#define D(c, u) {c, u, kCharsetDecode},
#define E(c, u) {c, u, kCharsetEncode},

// Row order matters in these arrays. When two rows fit the same byte or unit in the same
// direction, DecodeByte and BuildUnicodeToByteResource keep the first one, so reordering a table
// can change a conversion.
constexpr VCharsetMapping kCp874[] = {
#include "resources/charsets/cp874.tbl"
};
constexpr VCharsetMapping kCp932[] = {
#include "resources/charsets/cp932.tbl"
};
constexpr VCharsetMapping kCp936[] = {
#include "resources/charsets/cp936.tbl"
};
constexpr VCharsetMapping kCp949[] = {
#include "resources/charsets/cp949.tbl"
};
constexpr VCharsetMapping kCp950[] = {
#include "resources/charsets/cp950.tbl"
};
constexpr VCharsetMapping kCp1250[] = {
#include "resources/charsets/cp1250.tbl"
};
constexpr VCharsetMapping kCp1251[] = {
#include "resources/charsets/cp1251.tbl"
};
constexpr VCharsetMapping kCp1252[] = {
#include "resources/charsets/cp1252.tbl"
};
constexpr VCharsetMapping kCp1253[] = {
#include "resources/charsets/cp1253.tbl"
};
constexpr VCharsetMapping kCp1254[] = {
#include "resources/charsets/cp1254.tbl"
};
constexpr VCharsetMapping kCp1255[] = {
#include "resources/charsets/cp1255.tbl"
};
constexpr VCharsetMapping kCp1256[] = {
#include "resources/charsets/cp1256.tbl"
};
constexpr VCharsetMapping kCp1258[] = {
#include "resources/charsets/cp1258.tbl"
};
constexpr VCharsetMapping kMacRoman[] = {
#include "resources/charsets/mac_roman.tbl"
};
constexpr VCharsetMapping kMacCentEuro[] = {
#include "resources/charsets/mac_centeuro.tbl"
};
constexpr VCharsetMapping kMacCyrillic[] = {
#include "resources/charsets/mac_cyrillic.tbl"
};
constexpr VCharsetMapping kMacGreek[] = {
#include "resources/charsets/mac_greek.tbl"
};
constexpr VCharsetMapping kMacIcelandic[] = {
#include "resources/charsets/mac_icelandic.tbl"
};
constexpr VCharsetMapping kMacTurkish[] = {
#include "resources/charsets/mac_turkish.tbl"
};
constexpr VCharsetMapping kShiftJis[] = {
#include "resources/charsets/shift_jis.tbl"
};
constexpr VCharsetMapping kBig5[] = {
#include "resources/charsets/big5.tbl"
};
constexpr VCharsetMapping kEucCn[] = {
#include "resources/charsets/euc_cn.tbl"
};
constexpr VCharsetMapping kEucKr[] = {
#include "resources/charsets/euc_kr.tbl"
};

#undef B
#undef D
#undef E

// The row count comes from sizeof, so the macro needs the array itself; a pointer would give a
// wrong count.
#define CHARSET(name, bytes, array) \
    { name, bytes, array, uint32_t(sizeof(array) / sizeof(array[0])) }

// kTableOfConverter refers to these rows by position. A set inserted in the middle shifts the
// numbers after it, so a new one belongs at the end unless that table is renumbered as well.
const VCharsetTable kSets[] = {
    CHARSET("cp874", 1, kCp874),                 // 0
    CHARSET("cp932", 2, kCp932),                 // 1
    CHARSET("cp936", 2, kCp936),                 // 2
    CHARSET("cp949", 2, kCp949),                 // 3
    CHARSET("cp950", 2, kCp950),                 // 4
    CHARSET("cp1250", 1, kCp1250),               // 5
    CHARSET("cp1251", 1, kCp1251),               // 6
    CHARSET("cp1252", 1, kCp1252),               // 7
    CHARSET("cp1253", 1, kCp1253),               // 8
    CHARSET("cp1254", 1, kCp1254),               // 9
    CHARSET("cp1255", 1, kCp1255),               // 10
    CHARSET("cp1256", 1, kCp1256),               // 11
    CHARSET("cp1258", 1, kCp1258),               // 12
    CHARSET("mac_roman", 1, kMacRoman),          // 13
    CHARSET("mac_centeuro", 1, kMacCentEuro),    // 14
    CHARSET("mac_cyrillic", 1, kMacCyrillic),    // 15
    CHARSET("mac_greek", 1, kMacGreek),          // 16
    CHARSET("mac_icelandic", 1, kMacIcelandic),  // 17
    CHARSET("mac_turkish", 1, kMacTurkish),      // 18
    CHARSET("shift_jis", 2, kShiftJis),          // 19
    CHARSET("big5", 2, kBig5),                   // 20
    CHARSET("euc_cn", 2, kEucCn),                // 21
    CHARSET("euc_kr", 2, kEucKr),                // 22
};

#undef CHARSET

// Mac and Windows set of each converter id (-1: none). Families without a Mac
// table of their own (Arabic, Hebrew, Croatian, Romanian, Thai, Vietnamese)
// use their Windows code page as the Mac set; the Far East Mac sets are the
// national standards they are built on.
constexpr int8_t kTableOfConverter[kIntlConverterCount][2] = {
    {13, 7},   // 0 Western: Mac Roman, 1252
    {19, 1},   // 1 Japanese: Shift JIS, 932
    {20, 4},   // 2 Traditional Chinese: Big5, 950
    {21, 2},   // 3 Simplified Chinese: EUC-CN, 936
    {22, 3},   // 4 Korean: EUC-KR, 949
    {11, 11},  // 5 Arabic: 1256
    {10, 10},  // 6 Hebrew: 1255
    {16, 8},   // 7 Greek: Mac Greek, 1253
    {15, 6},   // 8 Cyrillic: Mac Cyrillic, 1251
    {14, 5},   // 9 Central European: Mac Central European, 1250
    {5, 5},    // 10 Croatian: 1250
    {17, 7},   // 11 Icelandic: Mac Icelandic, 1252
    {-1, -1},  // 12 no language
    {5, 5},    // 13 Romanian: 1250
    {0, 0},    // 14 Thai: 874
    {12, 12},  // 15 Vietnamese: 1258
    {18, 9},   // 16 Turkish: Mac Turkish, 1254
};

// Stores in the machine's own byte order and at any alignment. On a little-endian machine 0x20AC
// becomes AC 20, the order in which LoadLE16 reads it back.
void StoreHost16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

// A byte-to-Unicode entry of a two-byte set: the unit, then the key.
struct KeyEntry {
    uint16_t unit;
    uint8_t key[2];
};
// The entries are written straight into the image through a pointer, so padding would break the
// format. DecodeTableSearch steps by 2 + ((2 + 1) & ~1) = 4 bytes for a two-byte set.
static_assert(sizeof(KeyEntry) == 4);

// Compares unsigned bytes, first byte first, which is the order the binary search in
// DecodeTableSearch expects. A one-byte key has 0 as its second byte and so sorts before
// double-byte keys with the same first byte: 81 00 comes before 81 40.
bool KeyLess(const KeyEntry& a, const KeyEntry& b) {
    return a.key[0] != b.key[0] ? a.key[0] < b.key[0] : a.key[1] < b.key[1];
}

}  // namespace

uint16_t VCharsetTable::DecodeByte(uint8_t b) const {
    if (b < 0x80) return b;
    for (uint32_t i = 0; i < count; ++i) {
        // Rows marked for encoding alone are passed over, so a byte that has no other row ends as
        // U+FFFD.
        if (mappings[i].code == b && (mappings[i].direction & kCharsetDecode)) return mappings[i].unit;
    }
    return 0xFFFD;
}

const VCharsetTable* BuiltInCharset(uint32_t converterId, bool windows) {
    // The id is unsigned, so a negative number converted to it is huge and is refused here as
    // well.
    if (converterId >= uint32_t(kIntlConverterCount)) return nullptr;
    // For id 7 the row is {16, 8}: the Mac set is mac_greek and the Windows set cp1253. The
    // pointer returned leads into static data and must not be freed.
    const int8_t index = kTableOfConverter[converterId][windows ? 1 : 0];
    return index < 0 ? nullptr : &kSets[index];
}

// Builds the image that DecodeTableSearch reads. A one-byte set is a word 1 and 256 units indexed
// by the byte; a two-byte set is a word 2, an entry count and sorted entries of 4 bytes. The
// caller owns the handle.
Handle BuildByteToUnicodeResource(const VCharsetTable& set) {
    if (set.bytesPerChar == 1) {
        // The image takes 514 bytes. It holds units for the ASCII bytes too, since the index is
        // the byte itself.
        Handle h = mac::NewHandle(2 + 256 * 2);
        if (h == 0) return 0;
        uint8_t* p = mac::HandleData(h);
        StoreHost16(p, 1);
        for (uint32_t b = 0; b < 256; ++b) StoreHost16(p + 2 + 2 * b, set.DecodeByte(uint8_t(b)));
        return h;
    }
    // Rows are counted before allocation because the handle is sized once. The test must match the
    // one in the filling loop, or entries would run past the end or leave a gap. Three decodable
    // rows give 4 + 3 * 4 = 16 bytes.
    uint32_t count = 0;
    for (uint32_t i = 0; i < set.count; ++i) count += (set.mappings[i].direction & kCharsetDecode) ? 1 : 0;
    Handle h = mac::NewHandle(int32_t(4 + count * sizeof(KeyEntry)));
    if (h == 0) return 0;
    uint8_t* p = mac::HandleData(h);
    StoreHost16(p, 2);
    StoreHost16(p + 2, uint16_t(count));
    KeyEntry* entries = reinterpret_cast<KeyEntry*>(p + 4);
    KeyEntry* e = entries;
    for (uint32_t i = 0; i < set.count; ++i) {
        const VCharsetMapping& m = set.mappings[i];
        if (!(m.direction & kCharsetDecode)) continue;
        e->unit = m.unit;
        // A one-byte key ends with a 0 byte.
        e->key[0] = uint8_t(m.code > 0xFF ? m.code >> 8 : m.code);
        // Code 0x8140 gives the key 81 40, and code 0xA1 gives A1 00.
        e->key[1] = uint8_t(m.code > 0xFF ? m.code & 0xFF : 0);
        ++e;
    }
    // The tables need not be listed in byte order, but the decoder's binary search needs ascending
    // keys.
    std::sort(entries, entries + count, KeyLess);
    return h;
}

Handle BuildUnicodeToByteResource(const VCharsetTable& set) {
    // Units close together share one range; the units between them get empty
    // entries, which write nothing, so the encoder walks few ranges.
    constexpr uint32_t kMaxGap = 16;
    // Indexed by UTF-16 unit, with 0 for a unit that has no code. The block must therefore start
    // cleared.
    uint16_t* codes = static_cast<uint16_t*>(mac::NewPtrClear(65536 * 2));
    if (codes == nullptr) return 0;
    for (uint32_t i = 0; i < set.count; ++i) {
        const VCharsetMapping& m = set.mappings[i];
        // The first row listed for a unit wins, so a later duplicate does not replace its code.
        if ((m.direction & kCharsetEncode) && m.unit >= 0x80 && codes[m.unit] == 0) codes[m.unit] = m.code;
    }
    // First pass sizes the image, second writes it.
    Handle h = 0;
    // Both passes walk the ranges in the same way, so the size found by the first is exactly what
    // the second fills. The pointer p is null in the first pass, which keeps it from writing.
    for (int pass = 0; pass < 2; ++pass) {
        uint8_t* p = pass == 0 ? nullptr : mac::HandleData(h);
        uint32_t ranges = 0;
        uint32_t size = 4;
        // Units below 0x80 are left out because EncodeRangeSearch writes them without the table.
        uint32_t u = 0x80;
        while (u < 65536) {
            if (codes[u] == 0) {
                ++u;
                continue;
            }
            const uint32_t first = u;
            uint32_t last = u;
            // A difference of 17 still joins, as it leaves 16 empty units between. With codes at
            // 0xA0 and 0xB1 one range covers both; had the second been at 0xB2, it would start a
            // new range.
            for (uint32_t next = u + 1; next < 65536 && next - last <= kMaxGap + 1; ++next) {
                if (codes[next] != 0) last = next;
            }
            if (p != nullptr) {
                StoreHost16(p + size, uint16_t(first));
                StoreHost16(p + size + 2, uint16_t(last));
                uint8_t* entry = p + size + 4;
                for (uint32_t c = first; c <= last; ++c, entry += 2) {
                    const uint16_t code = codes[c];
                    entry[0] = uint8_t(code > 0xFF ? code >> 8 : code);
                    // An unused unit inside the range has code 0 and becomes 00 00, which the
                    // encoder takes as an entry of length 0.
                    entry[1] = uint8_t(code > 0xFF ? code & 0xFF : 0);
                }
            }
            // Four bytes for the bounds and two for each unit, also in one-byte sets: 0xA0 to 0xB1
            // takes 4 + 18 * 2 = 40 bytes.
            size += 4 + (last - first + 1) * 2;
            ++ranges;
            u = last + 1;
        }
        if (pass == 0) {
            h = mac::NewHandle(int32_t(size));
            // Leaves the loop instead of returning, so that the code array is still freed and 0 is
            // answered.
            if (h == 0) break;
        } else {
            StoreHost16(p, set.bytesPerChar);
            StoreHost16(p + 2, uint16_t(ranges));
        }
    }
    mac::DisposePtr(codes);
    return h;
}

namespace {

class VBuiltInIntlTableSource : public VIntlTableSource {
public:
    std::string GetTableFolder() const override {
        char path[PATH_MAX];
        // readlink adds no terminator, so the string below is built from the count it returns. An
        // empty result makes the converter skip the search for table files.
        const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
        if (n <= 0) return std::string();
        std::string folder(path, size_t(n));
        const size_t slash = folder.rfind('/');
        if (slash == std::string::npos) return std::string();
        // The slash is kept because the folder name is appended to it directly: /opt/app/prog
        // gives /opt/app/Q7 Extensions/Language Support/.
        folder.resize(slash + 1);
        return folder + "Q7 Extensions/Language Support/";
    }

    // Builds a new image on each successful call, so the caller must hand it back through
    // ReleaseResource.
    Handle GetResource(uint32_t type, int16_t id) const override {
        if (id < 0) return 0;
        switch (type) {
            case kResTypeMacToUni: return Build(id, false, true);
            case kResTypeUniToMac: return Build(id, false, false);
            case kResTypeWinToUni: return Build(id, true, true);
            case kResTypeUniToWin: return Build(id, true, false);
            default: return 0;
        }
    }

    void ReleaseResource(Handle h) const override { mac::DisposeHandle(h); }

private:
    static Handle Build(int16_t id, bool windows, bool toUnicode) {
        const VCharsetTable* set = BuiltInCharset(uint32_t(id), windows);
        if (set == nullptr) return 0;
        return toUnicode ? BuildByteToUnicodeResource(*set) : BuildUnicodeToByteResource(*set);
    }
};

}  // namespace

const VIntlTableSource& BuiltInIntlTableSource() {
    // Created on the first call and kept until the program ends, so the reference can be held.
    static const VBuiltInIntlTableSource source;
    return source;
}
