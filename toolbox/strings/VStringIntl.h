// The language services the string classes rely on, in one place:
// conversions between UTF-16 and the Mac and Windows sets, collation of
// UTF-16 text, the case tables, the wildcard option and the retained
// managers. A null manager argument means the process default manager.
// VStringIntl.cpp is the only file that reaches the language manager.
#pragma once

#include <cstdint>

class VIntlMgr;

// Conversions advance both pointers past what was consumed and produced;
// true when all count input characters were taken.
bool StringMacToUni(VIntlMgr* intl, const uint8_t** src, uint16_t** dst, uint16_t* dstEnd, uint32_t count);
bool StringWinToUni(VIntlMgr* intl, const uint8_t** src, uint16_t** dst, uint16_t* dstEnd, uint32_t count);
bool StringUniToMac(VIntlMgr* intl, const uint16_t** src, uint8_t** dst, uint8_t* dstEnd, uint32_t count);
bool StringUniToWin(VIntlMgr* intl, const uint16_t** src, uint8_t** dst, uint8_t* dstEnd, uint32_t count);

// Collation of two UTF-16 texts: -1, 0, 1. strict: letter case counts.
// Honours the wildcard option (a wildcard unit ending b matches any rest).
int32_t StringCompareUni(VIntlMgr* intl, const uint16_t* a, int32_t na, const uint16_t* b, int32_t nb, bool strict);
// One unit against another: -1, 0, 1.
int32_t StringCompareUniChars(VIntlMgr* intl, uint16_t a, uint16_t b, bool strict);
// The key under which the non-strict comparison sees a unit: two units
// compare equal, not strict, exactly when their keys are equal.
uint16_t StringMatchKey(uint16_t c);

// The wildcard unit while the option is on, else 0.
uint16_t StringWildcardChar();
// Switches the option; answers its previous state.
bool StringSetWildcardEnabled(bool enabled);

// Maps count units in place through the upper or lower case table.
void StringToUpperChars(uint16_t* text, int32_t count, bool alternative);
void StringToLowerChars(uint16_t* text, int32_t count, bool alternative);

// Managers kept by strings: retained on store, released on replacement.
VIntlMgr* StringIntlForLanguage(int32_t language);  // retained, may be null
void StringRetainIntl(VIntlMgr* intl);
void StringReleaseIntl(VIntlMgr* intl);
