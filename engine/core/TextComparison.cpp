// Text comparison and wildcard matching over Mac-set text. The default
// tables come from ICU through the Mac set's code page; the comparison
// without wildcard goes through the language manager's collation, and so
// does the wildcard's, through the manager's tables of single bytes.
#include "engine/core/TextComparison.h"

#include <unicode/coll.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "toolbox/intl/VCharsetTable.h"
#include "toolbox/intl/VIntlMgr.h"

namespace {

TextComparisonSettings gTextComparisonSettings;

const VCharsetTable* MacSet() { return BuiltInCharset(0, false); }

uint16_t MacToUnit(uint8_t c) {
    if (c < 0x80) return c;
    const VCharsetTable* set = MacSet();
    return set ? set->DecodeByte(c) : c;
}

// The Mac byte of a unit, or -1 when the set has none.
int32_t UnitToMac(uint16_t u) {
    if (u < 0x80) return u;
    for (int32_t b = 0x80; b < 256; ++b)
        if (MacToUnit(uint8_t(b)) == u) return b;
    return -1;
}

uint16_t UpperUnit(uint16_t u) {
    const UChar32 up = u_toupper(UChar32(u));
    return up <= 0xFFFF ? uint16_t(up) : u;
}

uint16_t StripMarks(uint16_t u) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status) || !nfd) return u;
    icu::UnicodeString decomposed;
    nfd->normalize(icu::UnicodeString(UChar(u)), decomposed, status);
    if (U_FAILURE(status) || decomposed.length() == 0) return u;
    return uint16_t(decomposed.charAt(0));
}

// Sort keys of the 256 characters in the platform's order (case and
// diacritics count), so ranks and the fold rule agree with one another.
std::vector<std::vector<uint8_t>> CharacterKeys() {
    std::vector<std::vector<uint8_t>> keys(256);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale("en_US"), status));
    if (U_FAILURE(status) || !collator) return keys;
    collator->setStrength(icu::Collator::TERTIARY);
    for (int32_t c = 1; c < 256; ++c) {
        const char16_t unit = char16_t(MacToUnit(uint8_t(c)));
        uint8_t buffer[64];
        const int32_t n = collator->getSortKey(&unit, 1, buffer, int32_t(sizeof buffer));
        if (n > 0 && n <= int32_t(sizeof buffer)) keys[size_t(c)].assign(buffer, buffer + n);
    }
    return keys;
}

// The layer's comparison: -1, 0, 1 as a is before, equal to or after b.
// The wildcard of the language manager must not act here.
int32_t IntlCompare(const uint8_t* a, int32_t lengthA, const uint8_t* b, int32_t lengthB) {
    VIntlMgr* manager = GetDefaultIntlMgr();
    if (manager) {
        // ASCII pairs weigh as the manager weighs them (letters without
        // case), so a common ASCII prefix is passed here and an ASCII
        // difference decides without the conversion to UTF-16.
        const int32_t shorter = std::min(lengthA, lengthB);
        int32_t i = 0;
        for (; i < shorter; ++i) {
            const uint8_t ca = a[i], cb = b[i];
            if ((ca | cb) >= 0x80 || ca == 0 || cb == 0) break;
            const uint8_t wa = (ca >= 'a' && ca <= 'z') ? uint8_t(ca - 32) : ca;
            const uint8_t wb = (cb >= 'a' && cb <= 'z') ? uint8_t(cb - 32) : cb;
            if (wa != wb) return wa < wb ? -1 : 1;
        }
        a += i;
        b += i;
        lengthA -= i;
        lengthB -= i;
        if (lengthA == 0 || lengthB == 0) {
            // The shorter text is before when the rest starts with an ASCII
            // character. A NUL ends a text for the manager too, and a
            // double-byte set's lead byte without its trail is nothing to
            // it: those rests are left to the manager, lest "0" be before
            // "0" and a lead byte, which it calls equal to "0".
            if (lengthA == 0 && lengthB == 0) return 0;
            if (lengthA == 0 && b[0] != 0 && b[0] < 0x80) return -1;
            if (lengthB == 0 && a[0] != 0 && a[0] < 0x80) return 1;
        }
        const bool wildcard = manager->IsWildcardEnabled();
        manager->SetWildcardEnabled(false);
        const int32_t r = manager->CompareStrings(a, lengthA, 0, b, lengthB, 0, false);
        manager->SetWildcardEnabled(wildcard);
        if (r != -2) return r;
    }
    const TextComparisonSettings& s = TextComparisonState();
    const int16_t r = TwoLevelCompare(lengthA, lengthB, s.foldTable, s.rankTable, a, b);
    return r == kTextsEqual ? 0 : (r == kTextAfter ? 1 : -1);
}

bool IntlEqual(const uint8_t* a, int32_t lengthA, const uint8_t* b, int32_t lengthB) {
    return lengthA == lengthB && IntlCompare(a, lengthA, b, lengthB) == 0;
}

// -1/0/1 of a comparison of b with a, as CompareTexts answers for a with b.
int16_t FromReversed(int32_t r) { return r < 0 ? kTextAfter : (r > 0 ? kTextBefore : kTextsEqual); }

// A text with every sharp s replaced by "ss".
std::vector<uint8_t> ExpandSharpS(const uint8_t* text, int32_t length) {
    std::vector<uint8_t> out;
    out.reserve(size_t(length) * 2);
    for (int32_t i = 0; i < length; ++i) {
        if (text[i] == kSharpS) {
            out.push_back('s');
            out.push_back('s');
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::vector<uint8_t> Converted(const uint8_t* text, int32_t length) {
    std::vector<uint8_t> copy(text, text + std::max<int32_t>(length, 0));
    if (!copy.empty()) ConvertTextForScript(copy.data(), int16_t(copy.size()));
    return copy;
}

// One character of double-byte text as the engine's comparison sees it.
struct DoubleByteChar {
    int32_t size = 1;
    int32_t code = 0;     // the byte, or lead and trail as one code
    int32_t primary = 0;  // simple mode: the code with a-z folded
    int32_t klass = 0;    // Japanese mode: class and weight
    int32_t weight = 0;
};

DoubleByteChar ReadDoubleByteChar(const uint8_t* t, int32_t n, int32_t i) {
    const TextComparisonSettings& s = gTextComparisonSettings;
    DoubleByteChar c;
    const uint8_t b = t[i];
    const bool hasNext = i + 1 < n;
    if (s.simpleDoubleByteCompare || !s.ownDoubleByteCompare) {
        c.size = (b >= 128 && hasNext) ? 2 : 1;
        c.code = c.size == 2 ? (b << 8 | t[i + 1]) : b;
        c.primary = (c.code >= 'a' && c.code <= 'z') ? c.code - 32 : c.code;
        c.klass = c.weight = c.primary;
        return c;
    }
    auto fromIndex = [&](int32_t index, int32_t code) {
        if (index >= 0 && index < TextComparisonSettings::kJapaneseTableSize) {
            c.klass = s.japaneseClass[size_t(index)];
            c.weight = s.japaneseWeight[size_t(index)];
        } else {
            c.klass = c.weight = code + 65536;  // beyond the tables: after them, by code
        }
    };
    if (s.japaneseClass[b] != 0) {
        c.code = b;
        const uint8_t mark = hasNext ? t[i + 1] : 0;
        if (s.japaneseVoiced[b] != 0 && (mark == 0xDE || mark == 0xDF)) {
            c.size = 2;
            c.code = mark == 0xDE ? s.japaneseVoiced[b] : b * 3 + 33042;
            fromIndex((c.code / 256 - 128) * 256 + c.code % 256, c.code);
        } else {
            fromIndex(b, b);
        }
    } else if (hasNext) {
        c.size = 2;
        const uint8_t trail = t[i + 1];
        c.code = b << 8 | trail;
        if (b >= 129 && b <= 131)
            fromIndex((b - 128) * 256 + trail, c.code);
        else
            c.klass = c.weight = (b + 256) * 256 + trail;
    } else {
        c.code = c.klass = c.weight = b;
    }
    c.primary = c.klass;
    return c;
}

bool StartsDoubleByte(const uint8_t* p) {
    VIntlMgr* manager = GetDefaultIntlMgr();
    const VIntlConverterData* converter = manager ? manager->GetConverter() : nullptr;
    return converter && converter->IsLeadByte(p, false);
}

bool IsSecondByteAt(const uint8_t* text, int32_t offset) {
    int32_t i = 0;
    while (i < offset) i += StartsDoubleByte(text + i) ? 2 : 1;
    return i != offset;
}

// First offset of needle in hay from start that does not begin on the
// second byte of a two-byte character; -1 when none.
int32_t SearchWhole(const std::vector<uint8_t>& hay, const uint8_t* needle, int32_t length) {
    if (length <= 0) return -1;
    for (auto from = hay.begin();;) {
        const auto it = std::search(from, hay.end(), needle, needle + length);
        if (it == hay.end()) return -1;
        const int32_t at = int32_t(it - hay.begin());
        if (!gTextComparisonSettings.doubleByteSystem || !IsSecondByteAt(hay.data(), at)) return at;
        from = it + 1;
    }
}

int16_t ToCompareResult(int16_t r) { return r < 0 ? kTextBefore : (r > 0 ? kTextAfter : kTextsEqual); }

}  // namespace

TextComparisonSettings& TextComparisonState() {
    if (!gTextComparisonSettings.tablesBuilt) BuildDefaultSortTables();
    return gTextComparisonSettings;
}

uint8_t ConvertCharKeepMarks(uint8_t c) {
    const int32_t b = UnitToMac(UpperUnit(MacToUnit(c)));
    return b < 0 ? c : uint8_t(b);
}

uint8_t ConvertCharThroughScript(uint8_t c) {
    const int32_t b = UnitToMac(StripMarks(UpperUnit(MacToUnit(c))));
    return b < 0 ? ConvertCharKeepMarks(c) : uint8_t(b);
}

// Byte order of two sort keys. Written out because GCC 12 at -O3 warns
// falsely (-Wstringop-overread) on the vector's own operator<.
bool KeyBefore(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return a[i] < b[i];
    return a.size() < b.size();
}

// The characters of one comparison form made neighbours in the ranks, in
// the place of the form's first, keeping their order: a comparison decides
// by the ranks where forms differ, so a character ranked among another
// form's would order texts in a circle.
static void KeepFoldFormsTogether(TextComparisonSettings& s) {
    std::array<uint8_t, 256> firstOfForm;
    firstOfForm.fill(255);
    for (int32_t c = 0; c < 256; ++c)
        firstOfForm[s.foldTable[c]] = std::min(firstOfForm[s.foldTable[c]], s.rankTable[c]);
    std::array<uint8_t, 256> order;
    for (int32_t c = 0; c < 256; ++c) order[size_t(c)] = uint8_t(c);
    std::stable_sort(order.begin(), order.end(), [&](uint8_t x, uint8_t y) {
        const uint8_t fx = firstOfForm[s.foldTable[x]], fy = firstOfForm[s.foldTable[y]];
        return fx != fy ? fx < fy : s.rankTable[x] < s.rankTable[y];
    });
    for (size_t i = 0; i < order.size(); ++i) s.rankTable[order[i]] = uint8_t(i);
}

void BuildDefaultSortTables() {
    TextComparisonSettings& s = gTextComparisonSettings;
    const std::vector<std::vector<uint8_t>> keys = CharacterKeys();
    std::vector<uint8_t> order(255);
    for (int32_t c = 1; c < 256; ++c) order[size_t(c - 1)] = uint8_t(c);
    std::stable_sort(order.begin(), order.end(), [&](uint8_t x, uint8_t y) { return KeyBefore(keys[x], keys[y]); });
    s.rankTable[0] = 0;
    for (size_t i = 0; i < order.size(); ++i) s.rankTable[order[i]] = uint8_t(i + 1);

    const std::vector<uint8_t>& keyA = keys['A'];
    const std::vector<uint8_t>& keyZ = keys['z'];
    for (int32_t c = 0; c < 256; ++c) {
        uint8_t fold = ConvertCharThroughScript(uint8_t(c));
        // A character the platform sorts outside the letters keeps its
        // marks rather than joining them.
        if (fold >= 'A' && fold <= 'Z' && c > 0 &&
            (KeyBefore(keys[size_t(c)], keyA) || KeyBefore(keyZ, keys[size_t(c)])))
            fold = ConvertCharKeepMarks(uint8_t(c));
        s.foldTable[c] = fold;
    }
    KeepFoldFormsTogether(s);
    s.tablesBuilt = true;
}

int16_t WildcardCompare(const uint8_t* text, const uint8_t* fold, const uint8_t* order, const uint8_t* pattern,
                        int32_t n, int32_t m) {
    const bool onlyAtEnds = gTextComparisonSettings.wildcardOnlyAtEnds;
    int32_t i = 0, j = 0;
    int32_t star = -1, resume = 0;
    bool scanning = false;
    int16_t result = -1;
    auto backtrack = [&]() {
        j = star;
        i = resume + 1;
        ++resume;
        scanning = true;
    };
    while (i < n && result < 0) {
        const uint8_t c = fold[text[i]];
        if (scanning) {
            if (j < m && c == fold[pattern[j]]) {
                scanning = false;
                ++j;
            }
            ++i;
            continue;
        }
        if (j >= m) {
            if (star >= 0)
                backtrack();
            else
                result = kTextAfter;  // the text is longer
            continue;
        }
        const uint8_t p = fold[pattern[j]];
        if (p == kWildcardByte && (!onlyAtEnds || j == 0 || j == m - 1)) {
            ++j;
            star = j;
            resume = i;
            scanning = true;
        } else if (star >= 0 && c != p) {
            backtrack();
        } else {
            if (order[c] > order[p]) {
                result = kTextAfter;
            } else if (order[c] < order[p]) {
                result = kTextBefore;
            } else {
                ++j;
            }
            ++i;
        }
    }
    if (result >= 0) return result;
    if (j >= m || (j == m - 1 && pattern[m - 1] == kWildcardByte)) return kTextsEqual;
    return n > m ? kTextAfter : kTextBefore;
}

int16_t DoubleByteCompare(const uint8_t* x, const uint8_t* y, int16_t lx, int16_t ly) {
    const bool simple =
        gTextComparisonSettings.simpleDoubleByteCompare || !gTextComparisonSettings.ownDoubleByteCompare;
    int16_t recorded = 0;
    int32_t i = 0, j = 0;
    for (;;) {
        if (i >= lx || j >= ly) {
            if (i >= lx && j >= ly) return recorded;
            return i >= lx ? -1 : 1;
        }
        const DoubleByteChar a = ReadDoubleByteChar(x, lx, i);
        const DoubleByteChar b = ReadDoubleByteChar(y, ly, j);
        if (simple) {
            if (a.primary != b.primary) return a.primary > b.primary ? 1 : -1;
            if (a.code != b.code) recorded = a.code > b.code ? 1 : -1;
        } else if (a.weight != b.weight) {
            recorded = a.weight > b.weight ? 1 : -1;
            if (a.klass != b.klass) return recorded;
        }
        i += a.size;
        j += b.size;
    }
}

int16_t DoubleByteWildcardCompare(int16_t m, const uint8_t* text, const uint8_t* pattern, int16_t n, bool exact) {
    const bool prefix = m < 0;
    const int32_t patternLength = prefix ? -int32_t(m) : m;
    const bool simple =
        gTextComparisonSettings.simpleDoubleByteCompare || !gTextComparisonSettings.ownDoubleByteCompare;
    int32_t i = 0, j = 0;
    for (;;) {
        if (j < patternLength && !exact) {
            const DoubleByteChar p = ReadDoubleByteChar(pattern, patternLength, j);
            const bool atEnd = j == 0 || j + p.size >= patternLength;
            if (p.code == gTextComparisonSettings.wildcardChar &&
                (!gTextComparisonSettings.wildcardOnlyAtEnds || atEnd))
                return 0;
        }
        if (j >= patternLength && prefix) return 0;
        if (i >= n) return j >= patternLength ? 0 : -1;
        if (j >= patternLength) return 1;
        const DoubleByteChar a = ReadDoubleByteChar(text, n, i);
        const DoubleByteChar b = ReadDoubleByteChar(pattern, patternLength, j);
        if (simple) {
            if (a.primary != b.primary) return a.primary > b.primary ? 1 : -1;
        } else if (a.klass != b.klass) {
            if (a.weight != b.weight) return a.weight > b.weight ? 1 : -1;
            return a.klass > b.klass ? 1 : -1;
        }
        i += a.size;
        j += b.size;
    }
}

int16_t DoubleBytePosition(int16_t m, const uint8_t* text, int16_t n, const uint8_t* pattern, bool exact) {
    if (m < 1) return 0;
    for (int32_t i = 0; i < n;) {
        if (DoubleByteWildcardCompare(int16_t(-m), text + i, pattern, int16_t(n - i), exact) == 0)
            return int16_t(i + 1);
        i += ReadDoubleByteChar(text, n, i).size;
    }
    return 0;
}

namespace {

// The first position from i on where the bytes differ (count when none):
// equal bytes weigh the same in both tables, so they are passed eight at
// a time (index keys share long prefixes).
int32_t FirstDifference(const uint8_t* a, const uint8_t* b, int32_t i, int32_t count) {
    for (; i + 8 <= count; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y) break;
    }
    while (i < count && a[i] == b[i]) ++i;
    return i;
}

}  // namespace

int16_t TwoLevelCompare(int32_t n, int32_t m, const uint8_t* primary, const uint8_t* secondary, const uint8_t* a,
                        const uint8_t* b) {
    const int32_t common = std::min(n, m);
    // Where the forms differ the secondary values decide, the forms
    // themselves when those are alike, so that each pair is ordered one way.
    for (int32_t i = FirstDifference(a, b, 0, common); i < common; i = FirstDifference(a, b, i + 1, common)) {
        const uint8_t pa = primary[a[i]], pb = primary[b[i]];
        if (pa == pb) continue;
        const uint8_t sa = secondary[a[i]], sb = secondary[b[i]];
        if (sa != sb) return sb < sa ? kTextAfter : kTextBefore;
        return pb < pa ? kTextAfter : kTextBefore;
    }
    if (n != m) return n > m ? kTextAfter : kTextBefore;
    for (int32_t i = FirstDifference(a, b, 0, n); i < n; i = FirstDifference(a, b, i + 1, n))
        if (secondary[a[i]] != secondary[b[i]]) return secondary[b[i]] < secondary[a[i]] ? kTextAfter : kTextBefore;
    return kTextsEqual;
}

int16_t SharpSCompare(const uint8_t* a, int32_t lengthA, const uint8_t* b, int32_t lengthB, bool exact) {
    const TextComparisonSettings& s = TextComparisonState();
    const std::vector<uint8_t> x = ExpandSharpS(a, std::max<int32_t>(lengthA, 0));
    const std::vector<uint8_t> y = ExpandSharpS(b, std::max<int32_t>(lengthB, 0));
    const int32_t nx = int32_t(x.size()), ny = int32_t(y.size());
    if (!s.customSortTables) return WildcardCompare(x.data(), s.foldTable, s.rankTable, y.data(), nx, ny);
    if (exact) return TwoLevelCompare(nx, ny, s.customPrimary, s.customSecondary, x.data(), y.data());
    return WildcardCompare(x.data(), s.customPrimary, s.customSecondary, y.data(), nx, ny);
}

// The ends-with test of the engine's double-byte comparison: the pattern
// matches the text's last characters.
int16_t DoubleByteEndsWith(const uint8_t* text, int16_t n, const uint8_t* tail, int16_t m) {
    for (int32_t i = 0; i <= n - m;) {
        if (n - i == m && DoubleByteWildcardCompare(m, text + i, tail, int16_t(n - i), true) == 0) return kTextsEqual;
        i += ReadDoubleByteChar(text, n, i).size;
    }
    return m == 0 ? kTextsEqual : kTextAfter;
}

int16_t ScriptWildcardCompare(const uint8_t* a, int16_t lengthA, const uint8_t* b, int16_t lengthB) {
    const TextComparisonSettings& s = TextComparisonState();
    const uint8_t wildcard = uint8_t(s.wildcardChar);
    lengthA = std::max<int16_t>(lengthA, 0);
    lengthB = std::max<int16_t>(lengthB, 0);
    const bool atStart = lengthB > 0 && b[0] == wildcard;
    const bool atEnd =
        lengthB > 0 && b[lengthB - 1] == wildcard && !(s.doubleByteSystem && IsSecondByteAt(b, lengthB - 1));
    if (s.ownDoubleByteCompare) {
        if (atStart && atEnd && lengthB > 1)
            return DoubleBytePosition(int16_t(lengthB - 2), a, lengthA, b + 1, true) > 0 || lengthB == 2 ? kTextsEqual
                                                                                                         : kTextAfter;
        if (atStart && !atEnd) return DoubleByteEndsWith(a, lengthA, b + 1, int16_t(lengthB - 1));
        return ToCompareResult(DoubleByteWildcardCompare(lengthB, a, b, lengthA, false));
    }
    const std::vector<uint8_t> text = Converted(a, lengthA);
    if (atStart && atEnd && lengthB > 1) {  // contains
        const std::vector<uint8_t> inner = Converted(b + 1, lengthB - 2);
        if (inner.empty()) return kTextsEqual;
        return SearchWhole(text, inner.data(), int32_t(inner.size())) >= 0 ? kTextsEqual : kTextAfter;
    }
    if (atEnd) {  // begins with
        const std::vector<uint8_t> head = Converted(b, lengthB - 1);
        const int32_t n = int32_t(head.size());
        if (n > lengthA || !IntlEqual(text.data(), n, head.data(), n))
            return IntlCompare(text.data(), lengthA, head.data(), n) < 0 ? kTextBefore : kTextAfter;
        return kTextsEqual;
    }
    if (atStart) {  // ends with
        const std::vector<uint8_t> tail = Converted(b + 1, lengthB - 1);
        const int32_t n = int32_t(tail.size());
        if (lengthA < n) return kTextAfter;
        return IntlCompare(text.data() + (lengthA - n), n, tail.data(), n) == 0 ? kTextsEqual : kTextAfter;
    }
    const std::vector<uint8_t> pattern = Converted(b, lengthB);
    if (lengthA == lengthB && IntlEqual(text.data(), lengthA, pattern.data(), lengthB)) return kTextsEqual;
    return IntlCompare(text.data(), lengthA, pattern.data(), lengthB) < 0 ? kTextBefore : kTextAfter;
}

namespace {

// The length of the text before its first NUL.
int16_t LengthToNul(const uint8_t* text, int16_t length) {
    const void* nul = std::memchr(text, 0, size_t(length));
    return nul ? int16_t(static_cast<const uint8_t*>(nul) - text) : length;
}

}  // namespace

int16_t CompareTexts(const uint8_t* a, const uint8_t* b, int16_t lengthA, int16_t lengthB, bool wildcard) {
    const TextComparisonSettings& s = TextComparisonState();
    lengthA = std::max<int16_t>(lengthA, 0);
    lengthB = std::max<int16_t>(lengthB, 0);
    VIntlMgr* const manager =
        wildcard && !s.customSortTables && !s.ownDoubleByteCompare ? GetDefaultIntlMgr() : nullptr;
    if (manager) {
        // A NUL ends a text for the manager, which orders the indexes; the
        // finds must call equal what that order groups together.
        lengthA = LengthToNul(a, lengthA);
        lengthB = LengthToNul(b, lengthB);
    }
    if (!wildcard) {
        if (s.customSortTables) {
            if (s.comparisonLanguage == kComparisonGerman) return SharpSCompare(a, lengthA, b, lengthB, true);
            return TwoLevelCompare(lengthA, lengthB, s.customPrimary, s.customSecondary, a, b);
        }
        if (s.ownDoubleByteCompare) return FromReversed(DoubleByteCompare(b, a, lengthB, lengthA));
        return FromReversed(IntlCompare(b, lengthB, a, lengthA));
    }
    if (s.doubleByteSystem || s.comparisonLanguage == kComparisonScriptAware)
        return ScriptWildcardCompare(a, lengthA, b, lengthB);
    if (s.comparisonLanguage == kComparisonGerman) return SharpSCompare(a, lengthA, b, lengthB, false);
    if (s.customSortTables) return WildcardCompare(a, s.customPrimary, s.customSecondary, b, lengthA, lengthB);
    // The manager orders the indexes: the finds, which compare through the
    // wildcard, must search in the order of the trees they walk, and plain
    // queries must answer as the finds do.
    if (const VIntlMacOrder* order = manager ? manager->GetMacOrder() : nullptr)
        return WildcardCompare(a, order->form, order->rank, b, lengthA, lengthB);
    return WildcardCompare(a, s.foldTable, s.rankTable, b, lengthA, lengthB);
}

int16_t WildcardHeadLength(const uint8_t* pattern, int16_t length) {
    const TextComparisonSettings& s = TextComparisonState();
    length = std::max<int16_t>(length, 0);
    // The script-aware and double-byte matchers take the wildcard at the
    // start or as the rest of the text.
    if (s.doubleByteSystem || s.comparisonLanguage == kComparisonScriptAware)
        return length > 0 && pattern[0] == uint8_t(s.wildcardChar) ? 0 : length;
    // As CompareTexts reads the pattern.
    VIntlMgr* const manager = !s.customSortTables && !s.ownDoubleByteCompare ? GetDefaultIntlMgr() : nullptr;
    if (manager) length = LengthToNul(pattern, length);
    const VIntlMacOrder* order =
        manager && s.comparisonLanguage != kComparisonGerman ? manager->GetMacOrder() : nullptr;
    const uint8_t* fold = s.customSortTables ? s.customPrimary : (order ? order->form : s.foldTable);
    for (int16_t j = 0; j < length; ++j) {
        if (fold[pattern[j]] != kWildcardByte || (s.wildcardOnlyAtEnds && j != 0 && j != length - 1)) continue;
        // A last wildcard stands for any rest: the whole pattern orders the
        // texts.
        return j == length - 1 ? length : j;
    }
    return length;
}

bool AsciiInitialsDecideEquality() {
    // IntlCompare decides at the first ASCII pair that differs beyond case
    // before it asks the manager anything; without a manager the fold
    // tables might have been set to anything.
    const TextComparisonSettings& s = TextComparisonState();
    return !s.customSortTables && !s.ownDoubleByteCompare && GetDefaultIntlMgr() != nullptr;
}

int16_t ComparePStringsIntl(const uint8_t* a, const uint8_t* b, bool wildcard) {
    return CompareTexts(a + 1, b + 1, a[0], b[0], wildcard);
}

int16_t ComparePStringsExact(const uint8_t* a, const uint8_t* b) {
    const TextComparisonSettings& s = TextComparisonState();
    if (s.customSortTables || s.ownDoubleByteCompare) return ComparePStringsIntl(a, b, false);
    const int32_t lengthA = a[0], lengthB = b[0];
    const uint8_t* x = b + 1;  // CompareTexts asks with the texts the other way round
    const uint8_t* y = a + 1;
    if (GetDefaultIntlMgr() != nullptr) {
        // The first ASCII pair that weighs differently decides, as in
        // IntlCompare; anything else goes the whole way.
        const int32_t shorter = std::min(lengthA, lengthB);
        for (int32_t i = 0; i < shorter; ++i) {
            const uint8_t cx = x[i], cy = y[i];
            if ((cx | cy) >= 0x80 || cx == 0 || cy == 0) break;
            const uint8_t wx = (cx >= 'a' && cx <= 'z') ? uint8_t(cx - 32) : cx;
            const uint8_t wy = (cy >= 'a' && cy <= 'z') ? uint8_t(cy - 32) : cy;
            if (wx != wy) return wx < wy ? kTextAfter : kTextBefore;
        }
        return ComparePStringsIntl(a, b, false);
    }
    const int16_t r = TwoLevelCompare(lengthB, lengthA, s.foldTable, s.rankTable, x, y);
    return r == kTextsEqual ? kTextsEqual : (r == kTextAfter ? kTextBefore : kTextAfter);
}

ExactTextOrder::ExactTextOrder(const uint8_t* value) : fValue(value) {
    const TextComparisonSettings& s = TextComparisonState();
    if (s.customSortTables || s.ownDoubleByteCompare) return;
    if (GetDefaultIntlMgr() == nullptr) {
        fFold = s.foldTable;
        fRank = s.rankTable;
        fWay = Way::kFoldAndRank;
        return;
    }
    for (int32_t i = 1; i <= value[0]; ++i)
        if (value[i] >= 0x80 || value[i] == 0) return;
    fWay = Way::kAsciiWeights;
}

int16_t PositionIntl(const uint8_t* pattern, const uint8_t* text, int16_t m, int16_t n) {
    if (m < 1 || n < 1 || m > n) return 0;
    const TextComparisonSettings& s = TextComparisonState();
    if (s.doubleByteSystem) {
        if (s.ownDoubleByteCompare) return DoubleBytePosition(m, text, n, pattern, true);
        std::vector<uint8_t> hay(text, text + n), needle(pattern, pattern + m);
        ConvertTextForScript(hay.data(), n);
        ConvertTextForScript(needle.data(), m);
        if (m == n) return IntlEqual(hay.data(), n, needle.data(), m) ? 1 : 0;
        const int32_t at = SearchWhole(hay, needle.data(), m);
        return int16_t(at + 1);
    }
    const uint8_t* fold = s.customSortTables ? s.customPrimary : s.foldTable;
    for (int32_t start = 0; start + m <= n; ++start) {
        int32_t k = 0;
        while (k < m && fold[text[start + k]] == fold[pattern[k]]) ++k;
        if (k == m) return int16_t(start + 1);
    }
    return 0;
}

int16_t PositionIntlPStrings(const uint8_t* pattern, const uint8_t* text) {
    return PositionIntl(pattern + 1, text + 1, pattern[0], text[0]);
}

int16_t ConvertTextSingleByte(uint8_t* text, int16_t length) {
    const TextComparisonSettings& s = TextComparisonState();
    for (int16_t i = 0; i < length; ++i) text[i] = s.foldTable[text[i]];
    return std::max<int16_t>(length, 0);
}

int16_t ConvertTextForScript(uint8_t* text, int16_t length) {
    const TextComparisonSettings& s = TextComparisonState();
    if (!s.doubleByteSystem) return ConvertTextSingleByte(text, length);
    // Two-byte characters are kept; single bytes below 128 are folded.
    for (int16_t i = 0; i < length; ++i) {
        if (i + 1 < length && StartsDoubleByte(text + i))
            ++i;
        else if (text[i] < 0x80)
            text[i] = s.foldTable[text[i]];
    }
    return std::max<int16_t>(length, 0);
}
