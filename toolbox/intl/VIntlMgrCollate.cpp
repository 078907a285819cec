// Collation of UTF-16 text. Units below 192 weigh by themselves (the ASCII
// lower-case letters like their capitals unless strict); everything else goes
// through the locale-aware comparison of the user's default locale, with
// width and kana type ignored and case ignored unless strict. A character
// from 192 on meets the units below it at the lowest-weighing unit that the
// collator sorts with it or after it: equal to that unit when the collator
// calls them equal, else just before it. So the two orders merge into one
// and texts sort the same way whichever pairs are compared. Single Latin
// characters are compared through sort keys taken once, so Latin text never
// waits on the collator; the collator serves the rest of Unicode. The order
// of Mac text is also kept as tables of its bytes, for matchers that walk
// text a byte at a time.
#include <unicode/coll.h>
#include <unicode/uloc.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "toolbox/intl/VIntlCodecs.h"
#include "toolbox/intl/VIntlMgr.h"

// Sort keys of the characters 0 to kEnd - 1 under each collator.
struct VIntlCollationKeys {
    static constexpr uint16_t kEnd = 0x250;  // the end of Latin Extended-B
    static constexpr int32_t kMaxKey = 24;
    uint8_t length[2][kEnd];  // 0: not kept (too long), use the collator
    uint8_t key[2][kEnd][kMaxKey];
    // The units below 192 in the collator's order, and from each place of
    // that order to its end the place of the least weight (kLatinEnd when
    // none is left).
    static constexpr uint16_t kLatinEnd = 192;
    uint8_t latinByCollation[2][kLatinEnd];
    uint8_t leastWeightFrom[2][kLatinEnd + 1];
    // Where each character from kLatinEnd to kEnd sorts among the units
    // below it: the weight it meets, twice, plus one when equal to it.
    uint16_t slot[2][kEnd];
};

namespace {

constexpr uint16_t Weight(uint16_t c) { return (c >= 97 && c <= 122) ? uint16_t(c - 32) : c; }

// The weights of the units below 192 when case does not count.
constexpr struct WeightTable {
    uint8_t w[192];
    constexpr WeightTable() : w() {
        for (int c = 0; c < 192; ++c) w[c] = uint8_t(Weight(uint16_t(c)));
    }
    constexpr uint8_t operator[](uint16_t c) const { return w[c]; }
} kWeights;

inline int32_t Sign(int32_t d) { return d < 0 ? -1 : (d > 0 ? 1 : 0); }

uint16_t LatinWeight(uint16_t c, bool strict) { return strict ? c : Weight(c); }

// The locale-aware comparison follows the user's default locale; the POSIX
// locale's collation orders by code and would tell à from À apart at the
// first level, so it stands for American English here.
icu::Locale CollationLocale() {
    const char* name = uloc_getDefault();
    if (!name || !*name || std::strstr(name, "POSIX") || std::strcmp(name, "c") == 0) return icu::Locale("en_US");
    return icu::Locale(name);
}

}  // namespace

icu::Collator* VIntlMgr::GetCollator(bool strict) {
    icu::Collator*& slot = fCollators[strict ? 1 : 0];
    if (slot) return slot;
    UErrorCode status = U_ZERO_ERROR;
    icu::Collator* c = icu::Collator::createInstance(CollationLocale(), status);
    if (U_FAILURE(status) || !c) {
        delete c;
        return nullptr;
    }
    // The second level keeps accents apart; the case level alone tells case
    // apart without width or kana type.
    c->setStrength(icu::Collator::SECONDARY);
    c->setAttribute(UCOL_CASE_LEVEL, strict ? UCOL_ON : UCOL_OFF, status);
    c->setAttribute(UCOL_NORMALIZATION_MODE, UCOL_ON, status);
    if (U_FAILURE(status)) {
        delete c;
        return nullptr;
    }
    slot = c;
    return slot;
}

bool VIntlMgr::BuildCollationKeys() {
    if (fKeys) return true;
    if (fKeysTried) return false;
    fKeysTried = true;
    icu::Collator* collators[2] = {GetCollator(false), GetCollator(true)};
    if (!collators[0] || !collators[1]) return false;
    auto* keys = new (std::nothrow) VIntlCollationKeys;
    if (!keys) return false;
    for (int s = 0; s < 2; ++s) {
        for (uint16_t c = 0; c < VIntlCollationKeys::kEnd; ++c) {
            const char16_t unit = char16_t(c);
            uint8_t buffer[64];
            const int32_t n = collators[s]->getSortKey(&unit, 1, buffer, int32_t(sizeof buffer));
            if (n > 0 && n <= VIntlCollationKeys::kMaxKey) {
                keys->length[s][c] = uint8_t(n);
                std::memcpy(keys->key[s][c], buffer, size_t(n));
            } else {
                keys->length[s][c] = 0;
            }
        }
    }
    fKeys = keys;
    for (int s = 0; s < 2; ++s) {
        uint8_t* order = keys->latinByCollation[s];
        for (uint16_t c = 0; c < VIntlCollationKeys::kLatinEnd; ++c) order[c] = uint8_t(c);
        std::stable_sort(order, order + VIntlCollationKeys::kLatinEnd, [&](uint8_t x, uint8_t y) {
            const uint16_t ux = x, uy = y;
            return CompareBeyondLatin(&ux, 1, &uy, 1, s == 1) < 0;
        });
        uint8_t* least = keys->leastWeightFrom[s];
        least[VIntlCollationKeys::kLatinEnd] = uint8_t(VIntlCollationKeys::kLatinEnd);
        for (int32_t i = VIntlCollationKeys::kLatinEnd - 1; i >= 0; --i) {
            const int32_t next = least[i + 1];
            const bool lower = next == VIntlCollationKeys::kLatinEnd ||
                               LatinWeight(order[i], s == 1) < LatinWeight(order[next], s == 1);
            least[i] = lower ? uint8_t(i) : uint8_t(next);
        }
        for (uint16_t c = VIntlCollationKeys::kLatinEnd; c < VIntlCollationKeys::kEnd; ++c)
            keys->slot[s][c] = uint16_t(std::max<int32_t>(SearchSlotAmongLatin(&c, 1, s == 1), 0));
    }
    return true;
}

int32_t VIntlMgr::SearchSlotAmongLatin(const uint16_t* c, int32_t n, bool strict) {
    const int s = strict ? 1 : 0;
    // The first unit of the collator's order that sorts with c or after it.
    const uint8_t* order = fKeys->latinByCollation[s];
    int32_t lo = 0, hi = VIntlCollationKeys::kLatinEnd;
    while (lo < hi) {
        const int32_t mid = (lo + hi) / 2;
        const uint16_t u = order[mid];
        const int32_t r = CompareBeyondLatin(c, n, &u, 1, strict);
        if (r == -2) return -2;
        if (r <= 0)
            hi = mid;
        else
            lo = mid + 1;
    }
    const int32_t at = fKeys->leastWeightFrom[s][lo];
    if (at == VIntlCollationKeys::kLatinEnd) return 2 * VIntlCollationKeys::kLatinEnd;
    const uint16_t u = order[at];
    const int32_t r = CompareBeyondLatin(c, n, &u, 1, strict);
    if (r == -2) return -2;
    return 2 * LatinWeight(u, strict) + (r == 0 ? 1 : 0);
}

int32_t VIntlMgr::CompareLatinWithBeyond(uint16_t latin, const uint16_t* c, int32_t n, bool strict) {
    if (!BuildCollationKeys()) return -2;
    const bool kept = n == 1 && c[0] < VIntlCollationKeys::kEnd;
    const int32_t slot = kept ? fKeys->slot[strict ? 1 : 0][c[0]] : SearchSlotAmongLatin(c, n, strict);
    if (slot < 0) return slot;
    const int32_t w = 2 * LatinWeight(latin, strict) + 1;
    return Sign(w - slot);
}

void VIntlMgr::ReleaseCollation() {
    delete fCollators[0];
    delete fCollators[1];
    fCollators[0] = fCollators[1] = nullptr;
    delete fKeys;
    fKeys = nullptr;
    fKeysTried = false;
    delete fMacOrder;
    fMacOrder = nullptr;
    fMacOrderTried = false;
}

const VIntlMacOrder* VIntlMgr::BuildMacOrder() {
    fMacOrderTried = true;
    // A double-byte set has no order of single bytes.
    for (int32_t c = 0x80; c < 256; ++c) {
        const uint8_t b = uint8_t(c);
        if (fConverter && fConverter->IsLeadByte(&b, false)) return nullptr;
    }
    uint16_t units[256];
    for (int32_t c = 0; c < 256; ++c) units[c] = MacCharToUni(uint8_t(c));
    bool failed = false;
    auto compare = [&](uint8_t x, uint8_t y) {
        const int32_t r = CompareUniChars(units[x], units[y], false);
        if (r == -2) failed = true;
        return r;
    };
    uint8_t order[255];
    for (int32_t c = 1; c < 256; ++c) order[c - 1] = uint8_t(c);
    std::stable_sort(order, order + 255, [&](uint8_t x, uint8_t y) { return compare(x, y) < 0; });
    if (failed) return nullptr;
    auto* o = new (std::nothrow) VIntlMacOrder;
    if (!o) return nullptr;
    o->form[0] = o->rank[0] = 0;
    uint8_t rank = 0, form = 0;
    for (int32_t i = 0; i < 255; ++i) {
        const uint8_t c = order[i];
        if (i == 0 || compare(order[i - 1], c) != 0) {
            ++rank;
            form = c;
        }
        // The form is the least byte of its class: the sort kept the bytes'
        // own order among equals.
        o->form[c] = form;
        o->rank[c] = rank;
    }
    if (failed) {
        delete o;
        return nullptr;
    }
    fMacOrder = o;
    return fMacOrder;
}

int32_t VIntlMgr::CompareBeyondLatin(const uint16_t* a, int32_t na, const uint16_t* b, int32_t nb, bool strict) {
    const int s = strict ? 1 : 0;
    if (na == 1 && nb == 1 && a[0] < VIntlCollationKeys::kEnd && b[0] < VIntlCollationKeys::kEnd &&
        BuildCollationKeys()) {
        const uint8_t la = fKeys->length[s][a[0]], lb = fKeys->length[s][b[0]];
        if (la && lb) {
            // Sort keys end with their only zero byte, so the shorter length
            // covers the decision.
            const int r = std::memcmp(fKeys->key[s][a[0]], fKeys->key[s][b[0]], la < lb ? la : lb);
            return Sign(r);
        }
    }
    icu::Collator* c = GetCollator(strict);
    if (!c) return -2;
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult r =
        c->compare(reinterpret_cast<const char16_t*>(a), na, reinterpret_cast<const char16_t*>(b), nb, status);
    if (U_FAILURE(status)) return -2;
    return r == UCOL_LESS ? -1 : (r == UCOL_EQUAL ? 0 : 1);
}

int32_t VIntlMgr::CompareUniChars(uint16_t a, uint16_t b, bool strict) {
    if (a < 192 && b < 192) {
        if (!strict) {
            a = Weight(a);
            b = Weight(b);
        }
        return Sign(int32_t(a) - int32_t(b));
    }
    if (a == b) return 0;
    if (a < 192) return CompareLatinWithBeyond(a, &b, 1, strict);
    if (b < 192) {
        const int32_t r = CompareLatinWithBeyond(b, &a, 1, strict);
        return r == -2 ? r : -r;
    }
    return CompareBeyondLatin(&a, 1, &b, 1, strict);
}

int32_t VIntlMgr::CompareUniStrings(const uint16_t* a, int32_t lengthA, const uint16_t* b, int32_t lengthB,
                                    bool strict) {
    if (!a) return b ? -1 : 0;
    if (!b) return 1;
    if (lengthA < 0) lengthA = 0;
    if (lengthB < 0) lengthB = 0;

    if (fWildcardEnabled && lengthB > 0 && lengthA >= lengthB - 1 && b[lengthB - 1] == fWildcardChar) {
        if (lengthB == 1) return CompareUniChars(lengthA > 0 ? a[0] : 0, b[0], strict);
        for (int32_t i = 0; i < lengthB - 1; ++i) {
            const int32_t r = CompareUniChars(a[i], b[i], strict);
            if (r != 0) return r;
        }
        return 0;
    }

    // The common case first: over the shorter length, pairs below 192
    // settle it without bounds tests and, through the weight table, without
    // branches on case that no predictor could guess.
    const int32_t shorter = lengthA < lengthB ? lengthA : lengthB;
    int32_t i = 0;
    if (strict) {
        for (; i < shorter; ++i) {
            const uint16_t ca = a[i], cb = b[i];
            if ((ca >= 192) | (cb >= 192)) break;
            if (ca != cb) return ca < cb ? -1 : 1;
            if (ca == 0) return 0;
        }
    } else {
        for (; i < shorter; ++i) {
            const uint16_t ca = a[i], cb = b[i];
            if ((ca >= 192) | (cb >= 192)) break;
            const uint8_t wa = kWeights[ca], wb = kWeights[cb];
            if (wa != wb) return wa < wb ? -1 : 1;
            if (ca == 0) return 0;
        }
    }

    for (;;) {
        const uint16_t ca = i < lengthA ? a[i] : 0;
        const uint16_t cb = i < lengthB ? b[i] : 0;
        if (ca < 192 && cb < 192) {
            const uint16_t wa = strict ? ca : Weight(ca);
            const uint16_t wb = strict ? cb : Weight(cb);
            if (wa != wb) return wa < wb ? -1 : 1;
            if (ca == 0) return 0;
            ++i;
            continue;
        }
        if (ca == 0) return -1;
        if (cb == 0) return 1;
        if (ca == cb && !IsHighSurrogate(ca)) {
            ++i;
            continue;
        }
        // A surrogate pair is one character to the collator.
        const int32_t na = (IsHighSurrogate(ca) && i + 1 < lengthA && IsLowSurrogate(a[i + 1])) ? 2 : 1;
        const int32_t nb = (IsHighSurrogate(cb) && i + 1 < lengthB && IsLowSurrogate(b[i + 1])) ? 2 : 1;
        int32_t r;
        if (na == 1 && nb == 1) {
            r = CompareUniChars(ca, cb, strict);
        } else if (ca < 192) {
            r = CompareLatinWithBeyond(ca, b + i, nb, strict);
        } else if (cb < 192) {
            r = CompareLatinWithBeyond(cb, a + i, na, strict);
            if (r != -2) r = -r;
        } else {
            r = CompareBeyondLatin(a + i, na, b + i, nb, strict);
        }
        if (r != 0) return r;
        i += na == nb ? na : 1;
    }
}

int32_t VIntlMgr::CompareStrings(const void* a, int32_t lengthA, int32_t charsetA, const void* b, int32_t lengthB,
                                 int32_t charsetB, bool strict) {
    if (!a) return b ? -1 : 0;
    if (!b) return 1;
    if (lengthA < 0) lengthA = 0;
    if (lengthB < 0) lengthB = 0;
    if (charsetA == 2 && charsetB == 2)
        return CompareUniStrings(static_cast<const uint16_t*>(a), lengthA, static_cast<const uint16_t*>(b), lengthB,
                                 strict);

    // 8-bit text is taken to UTF-16 first: a one-byte or double-byte set
    // never needs more units than it has bytes.
    struct Converted {
        uint16_t local[256];
        uint16_t* owned = nullptr;
        const uint16_t* text = nullptr;
        int32_t length = 0;
        ~Converted() {
            if (owned) mac::DisposePtr(owned);
        }
    } ca, cb;
    auto convert = [this](const void* text, int32_t length, int32_t charset, Converted& out) {
        if (charset == 2) {
            out.text = static_cast<const uint16_t*>(text);
            out.length = length;
            return true;
        }
        if (charset != 0 && charset != 1) return false;
        uint16_t* units = out.local;
        if (length > int32_t(std::size(out.local))) {
            out.owned = static_cast<uint16_t*>(mac::NewPtr(length * int32_t(sizeof(uint16_t))));
            if (!out.owned) return false;
            units = out.owned;
        }
        const auto* src = static_cast<const uint8_t*>(text);
        uint16_t* dst = units;
        if (charset == 0)
            MacToUni(&src, &dst, units + length, uint32_t(length));
        else
            WinToUni(&src, &dst, units + length, uint32_t(length));
        out.text = units;
        out.length = int32_t(dst - units);
        return true;
    };
    if (!convert(a, lengthA, charsetA, ca) || !convert(b, lengthB, charsetB, cb)) return -2;
    return CompareUniStrings(ca.text, ca.length, cb.text, cb.length, strict);
}
