// The case transform over ICU: two 256-byte tables built once from ICU's
// Mac Roman converter and its simple case mappings.
#include "platform/toolbox/TextTransform.h"

#include <unicode/uchar.h>
#include <unicode/ucnv.h>

#include <array>

namespace mac {

namespace {

// Changes the case of Mac Roman text through two byte tables that ICU fills on the first valid
// request. TransformTextCase picks one table by its flags and replaces each byte in place;
// BuildTables gets the entries by going from byte to Unicode, changing case, and going back
// through MacRomanByte.
struct ScriptCaseTables {
    std::array<uint8_t, 256> upper{};
    std::array<uint8_t, 256> lower{};
    bool built = false;
};

// The Mac Roman byte of a code point, or -1 when the set has none.
int32_t MacRomanByte(UConverter* converter, UChar32 c) {
    UChar units[2];
    int32_t n = 0;
    U16_APPEND_UNSAFE(units, n, c);
    char out[4];
    UErrorCode status = U_ZERO_ERROR;
    ucnv_reset(converter);
    // With the stop callback an unmappable character is an error. ICU's default would put in a
    // substitute byte, which would pass the length test below as a real result.
    ucnv_setFromUCallBack(converter, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    const int32_t length = ucnv_fromUChars(converter, out, int32_t(sizeof out), units, n, &status);
    return U_SUCCESS(status) && length == 1 ? int32_t(uint8_t(out[0])) : -1;
}

ScriptCaseTables BuildTables() {
    ScriptCaseTables t;
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open("macintosh", &status);
    if (U_FAILURE(status) || !converter) return t;
    for (int b = 0; b < 256; ++b) {
        // The byte itself is the fallback, kept when a conversion either way fails.
        t.upper[size_t(b)] = t.lower[size_t(b)] = uint8_t(b);
        const char in = char(b);
        UChar unit[2];
        status = U_ZERO_ERROR;
        ucnv_reset(converter);
        if (ucnv_toUChars(converter, unit, 2, &in, 1, &status) != 1 || U_FAILURE(status)) continue;
        const int32_t up = MacRomanByte(converter, u_toupper(unit[0]));
        const int32_t down = MacRomanByte(converter, u_tolower(unit[0]));
        if (up >= 0) t.upper[size_t(b)] = uint8_t(up);
        if (down >= 0) t.lower[size_t(b)] = uint8_t(down);
    }
    ucnv_close(converter);
    t.built = true;
    return t;
}

const ScriptCaseTables& Tables() {
    // Built once; a failed build is kept too, so later calls do not try again.
    static const ScriptCaseTables tables = BuildTables();
    return tables;
}

}  // namespace

bool TransformTextCase(uint8_t* text, int32_t length, uint16_t flags, int16_t /*scriptMode*/) {
    const bool upper = (flags & kTransformUpperCase) != 0;
    const bool lower = (flags & kTransformLowerCase) != 0;
    // Both flags together (0xC000) are refused just like neither.
    if (upper == lower) return false;
    const ScriptCaseTables& t = Tables();
    if (!t.built) return false;
    const std::array<uint8_t, 256>& map = upper ? t.upper : t.lower;
    for (int32_t i = 0; i < length; ++i) text[i] = map[text[i]];
    return true;
}

}  // namespace mac
