// The language services CSharedString relies on, in one place: conversion
// between UTF-16 and the Mac and Windows sets of the default language, the
// case-insensitive match of two units, and the white-space test.
//
// While a default language manager exists, they are its MacToUni, WinToUni,
// UniToMac, UniToWin and CompareUniChars(a, b, false). Before it exists (and
// after teardown) the conversions use the Western code pages compiled into
// the program (the sets of the start-up language 1033) and the case match
// folds the scripts a Western text meets: the string classes' own fallbacks
// (VStringIntl.h), so both kinds of string agree.
#include "toolbox/intl/VIntlMgr.h"
#include "toolbox/strings/CSharedStringInternal.h"
#include "toolbox/strings/VStringIntl.h"

namespace shared_string {

// The strings' conversions with the default manager, the Western sets
// compiled into the program before one exists.
bool MacToUni(const uint8_t** src, char16_t** dst, char16_t* dstEnd, uint32_t count) noexcept {
    return StringMacToUni(nullptr, src, reinterpret_cast<uint16_t**>(dst), reinterpret_cast<uint16_t*>(dstEnd), count);
}

bool WinToUni(const uint8_t** src, char16_t** dst, char16_t* dstEnd, uint32_t count) noexcept {
    return StringWinToUni(nullptr, src, reinterpret_cast<uint16_t**>(dst), reinterpret_cast<uint16_t*>(dstEnd), count);
}

bool UniToMac(const char16_t** src, uint8_t** dst, uint8_t* dstEnd, uint32_t count) noexcept {
    return StringUniToMac(nullptr, reinterpret_cast<const uint16_t**>(src), dst, dstEnd, count);
}

bool UniToWin(const char16_t** src, uint8_t** dst, uint8_t* dstEnd, uint32_t count) noexcept {
    return StringUniToWin(nullptr, reinterpret_cast<const uint16_t**>(src), dst, dstEnd, count);
}

bool SameUnitNoCase(char16_t a, char16_t b) noexcept {
    if (VIntlMgr* m = GetDefaultIntlMgr()) return m->CompareUniChars(uint16_t(a), uint16_t(b), false) == 0;
    if (a < 192 && b < 192) {
        // Only the ASCII letters weigh alike below 192.
        if (a >= 'a' && a <= 'z') a = char16_t(a - 32);
        if (b >= 'a' && b <= 'z') b = char16_t(b - 32);
        return a == b;
    }
    return a == b || StringMatchKey(uint16_t(a)) == StringMatchKey(uint16_t(b));
}

bool IsSpace(char16_t c) noexcept {
    switch (c) {
        case 9:
        case 10:
        case 11:
        case 12:
        case 13:
        case 32:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000: return true;
        default: return c >= 0x2000 && c <= 0x200A;
    }
}

}  // namespace shared_string
