// The language services CSharedString relies on, in one place: conversion
// between UTF-16 and the Mac and Windows sets of the default language, the
// case-insensitive match of two units, and the white-space test.
//
// While a default language manager exists, they are its MacToUni, WinToUni,
// UniToMac, UniToWin and CompareUniChars(a, b, false). Before it exists (and
// after teardown) the conversions use the Western code pages compiled into
// the program (the sets of the start-up language 1033) and the case match
// folds the scripts a Western text meets.
#include "toolbox/intl/VCharsetTable.h"
#include "toolbox/intl/VIntlMgr.h"
#include "toolbox/strings/CSharedStringInternal.h"

namespace shared_string {

namespace {

constexpr uint32_t kWesternConverter = 0;

bool DecodeBytes(bool windows, const uint8_t** src, char16_t** dst, char16_t* dstEnd,
                 uint32_t count) noexcept {
    const VCharsetTable* set = BuiltInCharset(kWesternConverter, windows);
    const uint8_t* in = *src;
    const uint8_t* end = in + count;
    char16_t* out = *dst;
    while (in < end && out < dstEnd) {
        uint8_t b = *in++;
        *out++ = b < 0x80 || !set ? char16_t(b) : char16_t(set->DecodeByte(b));
    }
    *src = in;
    *dst = out;
    return in == end;
}

// The byte of a unit in a one-byte set, '?' when the set lacks it.
uint8_t EncodeUnit(const VCharsetTable* set, char16_t c) noexcept {
    if (c < 0x80) return uint8_t(c);
    if (set) {
        for (uint32_t i = 0; i < set->count; ++i) {
            const VCharsetMapping& m = set->mappings[i];
            if (m.unit == c && (m.direction & kCharsetEncode) && m.code <= 0xFF) return uint8_t(m.code);
        }
    }
    return '?';
}

bool EncodeUnits(bool windows, const char16_t** src, uint8_t** dst, uint8_t* dstEnd,
                 uint32_t count) noexcept {
    const VCharsetTable* set = BuiltInCharset(kWesternConverter, windows);
    const char16_t* in = *src;
    const char16_t* end = in + count;
    uint8_t* out = *dst;
    while (in < end) {
        char16_t c = *in;
        if (c == 0x2028 || c == 0x2029) {
            // A line or paragraph separator is the set's line end.
            if (windows) {
                if (dstEnd - out < 2) break;
                *out++ = 13;
                *out++ = 10;
            } else {
                if (out >= dstEnd) break;
                *out++ = 13;
            }
        } else {
            if (out >= dstEnd) break;
            *out++ = EncodeUnit(set, c);
        }
        ++in;
    }
    *src = in;
    *dst = out;
    return in == end;
}

// A unit with letter case, width and kana type folded away, for the units
// from 192 on that Western, Greek, Cyrillic and Japanese text meets.
char16_t Fold(char16_t c) noexcept {
    if (c >= 0xFF01 && c <= 0xFF5E) c = char16_t(c - 0xFF01 + 0x21);  // full-width ASCII
    if (c >= 'a' && c <= 'z') return char16_t(c - 32);
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return char16_t(c - 32);
    if (c == 0xFF) return 0x178;
    if (c >= 0x100 && c <= 0x137) return char16_t(c & ~1u);
    if (c >= 0x139 && c <= 0x148) return char16_t(c - ((c & 1u) ? 0 : 1));
    if (c >= 0x14A && c <= 0x177) return char16_t(c & ~1u);
    if (c >= 0x179 && c <= 0x17E) return char16_t(c - ((c & 1u) ? 0 : 1));
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return char16_t(c - 32);
    if (c == 0x3C2) return 0x3A3;  // final sigma
    if (c >= 0x430 && c <= 0x44F) return char16_t(c - 32);
    if (c >= 0x450 && c <= 0x45F) return char16_t(c - 80);
    if (c >= 0x3041 && c <= 0x3096) return char16_t(c + 0x60);  // hiragana as katakana
    return c;
}

}  // namespace

bool MacToUni(const uint8_t** src, char16_t** dst, char16_t* dstEnd, uint32_t count) noexcept {
    if (VIntlMgr* m = GetDefaultIntlMgr())
        return m->MacToUni(src, reinterpret_cast<uint16_t**>(dst), reinterpret_cast<uint16_t*>(dstEnd), count);
    return DecodeBytes(false, src, dst, dstEnd, count);
}

bool WinToUni(const uint8_t** src, char16_t** dst, char16_t* dstEnd, uint32_t count) noexcept {
    if (VIntlMgr* m = GetDefaultIntlMgr())
        return m->WinToUni(src, reinterpret_cast<uint16_t**>(dst), reinterpret_cast<uint16_t*>(dstEnd), count);
    return DecodeBytes(true, src, dst, dstEnd, count);
}

bool UniToMac(const char16_t** src, uint8_t** dst, uint8_t* dstEnd, uint32_t count) noexcept {
    if (VIntlMgr* m = GetDefaultIntlMgr())
        return m->UniToMac(reinterpret_cast<const uint16_t**>(src), dst, dstEnd, count);
    return EncodeUnits(false, src, dst, dstEnd, count);
}

bool UniToWin(const char16_t** src, uint8_t** dst, uint8_t* dstEnd, uint32_t count) noexcept {
    if (VIntlMgr* m = GetDefaultIntlMgr())
        return m->UniToWin(reinterpret_cast<const uint16_t**>(src), dst, dstEnd, count);
    return EncodeUnits(true, src, dst, dstEnd, count);
}

bool SameUnitNoCase(char16_t a, char16_t b) noexcept {
    if (VIntlMgr* m = GetDefaultIntlMgr()) return m->CompareUniChars(uint16_t(a), uint16_t(b), false) == 0;
    if (a < 192 && b < 192) {
        // Only the ASCII letters weigh alike below 192.
        if (a >= 'a' && a <= 'z') a = char16_t(a - 32);
        if (b >= 'a' && b <= 'z') b = char16_t(b - 32);
        return a == b;
    }
    return a == b || Fold(a) == Fold(b);
}

bool IsSpace(char16_t c) noexcept {
    switch (c) {
        case 9: case 10: case 11: case 12: case 13: case 32:
        case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
        case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

}  // namespace shared_string
