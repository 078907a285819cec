// The strings' one door to the language manager. Each service asks the
// given manager, else the process default; before a default manager is set
// up (early start-up, tests) the Western code pages compiled into the
// program convert, units compare in code order and the case mapping and
// folding cover the Latin, Greek and Cyrillic letters.
#include "toolbox/strings/VStringIntl.h"

#include "toolbox/intl/VCharsetTable.h"
#include "toolbox/intl/VIntlMgr.h"

namespace {

// Resolves a null argument to the process default, which may itself still be null early on.
// Callers test the result and take the built-in path when it is null.
VIntlMgr* Manager(VIntlMgr* intl) { return intl ? intl : GetDefaultIntlMgr(); }

constexpr uint32_t kWesternConverter = 0;

// Each byte becomes exactly one unit, so the output needs count units of room. When the room runs
// out the answer is false and both pointers stand at the stopping point, so a caller can go on
// from there with a new buffer.
bool DecodeWestern(bool windows, const uint8_t** src, uint16_t** dst, uint16_t* dstEnd, uint32_t count) {
    const VCharsetTable* set = BuiltInCharset(kWesternConverter, windows);
    const uint8_t* in = *src;
    const uint8_t* end = in + count;
    uint16_t* out = *dst;
    while (in < end && out < dstEnd) {
        uint8_t b = *in++;
        *out++ = b < 0x80 || !set ? uint16_t(b) : set->DecodeByte(b);
    }
    *src = in;
    *dst = out;
    return in == end;
}

// Scans the mapping list in order and takes the first usable entry. Entries not flagged for
// encoding and codes wider than a byte are passed over. A unit without an entry becomes '?', so
// encoding never fails on content, only on room.
uint8_t EncodeWesternUnit(const VCharsetTable* set, uint16_t c) {
    if (c < 0x80) return uint8_t(c);
    if (set) {
        for (uint32_t i = 0; i < set->count; ++i) {
            const VCharsetMapping& m = set->mappings[i];
            if (m.unit == c && (m.direction & kCharsetEncode) && m.code <= 0xFF) return uint8_t(m.code);
        }
    }
    return '?';
}

// The output can be longer than the input, because one separator unit becomes CR LF in the Windows
// set. Room is tested for the whole pair before either byte is written, so a pair is never split
// across two buffers.
bool EncodeWestern(bool windows, const uint16_t** src, uint8_t** dst, uint8_t* dstEnd, uint32_t count) {
    const VCharsetTable* set = BuiltInCharset(kWesternConverter, windows);
    const uint16_t* in = *src;
    const uint16_t* end = in + count;
    uint8_t* out = *dst;
    while (in < end) {
        uint16_t c = *in;
        if (c == 0x2028 || c == 0x2029) {
            // A line or paragraph separator is the set's line end.
            if (dstEnd - out < (windows ? 2 : 1)) break;
            *out++ = 13;
            if (windows) *out++ = 10;
        } else {
            if (out >= dstEnd) break;
            *out++ = EncodeWesternUnit(set, c);
        }
        // Advances only after the unit's bytes are stored. When the loop breaks for lack of room,
        // the source pointer handed back still names the first unconverted unit.
        ++in;
    }
    *src = in;
    *dst = out;
    return in == end;
}

// Maps one unit to one unit, so text keeps its length. A letter whose capital is more than one
// character, such as 0xDF, comes back unchanged.
uint16_t UpperOf(uint16_t c) {
    if (c >= 'a' && c <= 'z') return uint16_t(c - 32);
    if (c < 0xE0) return c;
    if (c <= 0xFE && c != 0xF7) return uint16_t(c - 32);
    // The capital of this letter lies outside the Latin-1 block, so the subtraction used above
    // would give a wrong unit.
    if (c == 0xFF) return 0x178;
    // In these blocks the capital is the even code and the small letter the odd one after it:
    // 0x101 becomes 0x100.
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return uint16_t(c & ~1u);
    // Here the parity is reversed and capitals are odd: 0x13A becomes 0x139. Applying the rule
    // above would pair the wrong letters.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1u) ? c : uint16_t(c - 1);
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return uint16_t(c - 32);
    if (c == 0x3C2) return 0x3A3;  // final sigma
    if (c >= 0x430 && c <= 0x44F) return uint16_t(c - 32);
    if (c >= 0x450 && c <= 0x45F) return uint16_t(c - 80);
    return c;
}

// Final sigma is not restored on the way back: 0x3C2 goes up to 0x3A3, and 0x3A3 comes down to
// 0x3C3.
uint16_t LowerOf(uint16_t c) {
    if (c >= 'A' && c <= 'Z') return uint16_t(c + 32);
    if (c < 0xC0) return c;
    if (c <= 0xDE && c != 0xD7) return uint16_t(c + 32);
    if (c == 0x178) return 0xFF;
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return uint16_t(c | 1u);
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1u) ? uint16_t(c + 1) : c;
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return uint16_t(c + 32);
    if (c >= 0x410 && c <= 0x42F) return uint16_t(c + 32);
    if (c >= 0x400 && c <= 0x40F) return uint16_t(c + 80);
    return c;
}

}  // namespace

// A manager, once found, does the whole conversion; the built-in table is not consulted for
// characters it cannot map. The three conversions below follow the same pattern.
bool StringMacToUni(VIntlMgr* intl, const uint8_t** src, uint16_t** dst, uint16_t* dstEnd, uint32_t count) {
    if (VIntlMgr* m = Manager(intl)) return m->MacToUni(src, dst, dstEnd, count);
    return DecodeWestern(false, src, dst, dstEnd, count);
}

bool StringWinToUni(VIntlMgr* intl, const uint8_t** src, uint16_t** dst, uint16_t* dstEnd, uint32_t count) {
    if (VIntlMgr* m = Manager(intl)) return m->WinToUni(src, dst, dstEnd, count);
    return DecodeWestern(true, src, dst, dstEnd, count);
}

bool StringUniToMac(VIntlMgr* intl, const uint16_t** src, uint8_t** dst, uint8_t* dstEnd, uint32_t count) {
    if (VIntlMgr* m = Manager(intl)) return m->UniToMac(src, dst, dstEnd, count);
    return EncodeWestern(false, src, dst, dstEnd, count);
}

bool StringUniToWin(VIntlMgr* intl, const uint16_t** src, uint8_t** dst, uint8_t* dstEnd, uint32_t count) {
    if (VIntlMgr* m = Manager(intl)) return m->UniToWin(src, dst, dstEnd, count);
    return EncodeWestern(true, src, dst, dstEnd, count);
}

// Full-width letters are first brought to ASCII and then go through the upper-case step as well:
// 0xFF41 becomes 'a' and then 'A', so it shares its key with both. Hiragana returns at once,
// 0x3042 giving 0x30A2.
uint16_t StringMatchKey(uint16_t c) {
    if (c >= 0xFF01 && c <= 0xFF5E) c = uint16_t(c - 0xFF01 + 0x21);  // full-width ASCII
    if (c >= 0x3041 && c <= 0x3096) return uint16_t(c + 0x60);        // hiragana as katakana
    return UpperOf(c);
}

int32_t StringCompareUniChars(VIntlMgr* intl, uint16_t a, uint16_t b, bool strict) {
    if (VIntlMgr* m = Manager(intl)) {
        int32_t r = m->CompareUniChars(a, b, strict);
        // An answer of -2 is not an ordering; it sends the comparison on to the code-order rule
        // below.
        if (r != -2) return r;
    }
    if (!strict) {
        a = StringMatchKey(a);
        b = StringMatchKey(b);
    }
    return a < b ? -1 : (a > b ? 1 : 0);
}

int32_t StringCompareUni(VIntlMgr* intl, const uint16_t* a, int32_t na, const uint16_t* b, int32_t nb, bool strict) {
    if (VIntlMgr* m = Manager(intl)) {
        int32_t r = m->CompareUniStrings(a, na, b, nb, strict);
        if (r != -2) return r;
    }
    uint16_t wildcard = StringWildcardChar();
    for (int32_t i = 0;; ++i) {
        // Must come before the end-of-text test, so that the wildcard also matches an empty rest:
        // "ab" against "ab*" reaches i = 2, where a has ended, and still answers 0. Only b may
        // carry the wildcard.
        if (wildcard && i == nb - 1 && b[i] == wildcard) return 0;
        // With all earlier units equal, the shorter text sorts first.
        if (i == na || i == nb) return na == nb ? 0 : (i == na ? -1 : 1);
        uint16_t x = strict ? a[i] : StringMatchKey(a[i]);
        uint16_t y = strict ? b[i] : StringMatchKey(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
}

uint16_t StringWildcardChar() {
    VIntlMgr* m = GetDefaultIntlMgr();
    return m && m->IsWildcardEnabled() ? m->GetWildcardChar() : 0;
}

// Without a default manager nothing is switched and the answer is false, the same as for an option
// that was off.
bool StringSetWildcardEnabled(bool enabled) {
    VIntlMgr* m = GetDefaultIntlMgr();
    if (!m) return false;
    bool was = m->IsWildcardEnabled();
    m->SetWildcardEnabled(enabled);
    return was;
}

void StringToUpperChars(uint16_t* text, int32_t count, bool alternative) {
    if (VIntlMgr* m = GetDefaultIntlMgr()) return m->ToUpperChars(text, count, alternative);
    for (int32_t i = 0; i < count; ++i) text[i] = UpperOf(text[i]);
}

void StringToLowerChars(uint16_t* text, int32_t count, bool alternative) {
    if (VIntlMgr* m = GetDefaultIntlMgr()) return m->ToLowerChars(text, count, alternative);
    for (int32_t i = 0; i < count; ++i) text[i] = LowerOf(text[i]);
}

VIntlMgr* StringIntlForLanguage(int32_t language) { return GetIntlMgrForLanguage(language); }

void StringRetainIntl(VIntlMgr* intl) {
    if (intl) intl->Retain();
}

void StringReleaseIntl(VIntlMgr* intl) {
    if (intl) intl->Release();
}
