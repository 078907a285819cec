// ANSI/Mac byte conversions and the UTF-8 codec.
#include "toolbox/intl/VIntlCodecs.h"

#include <algorithm>
#include <cstring>

#include "toolbox/intl/VIntlConverterData.h"

namespace {

// Keeps just the second value of a row, so position alone decides the mapping: the first row
// stands for byte 0x80, the next for 0x81. A missing row would shift those after it.
#define P(from, to) to,
constexpr uint8_t kAnsiToMac[128] = {
#include "resources/charsets/ansi_to_mac.tbl"
};
constexpr uint8_t kMacToAnsi[128] = {
#include "resources/charsets/mac_to_ansi.tbl"
};
#undef P

IntlByteSetContextProvider gContextProvider = nullptr;

VIntlByteSetContext DefaultContext() {
    VIntlByteSetContext context{1033, nullptr};
    // A provider that answers false may have filled in part of the context, so both fields are set
    // again.
    if (gContextProvider != nullptr && !gContextProvider(&context)) context = {1033, nullptr};
    return context;
}

// These languages do not use the converter, even when the context has one. Other members of the
// Western family, such as 2057 (0x0809), take the way through UTF-16.
bool UsesFixedTable(int32_t language) {
    switch (language) {
        case 1030:
        case 1031:
        case 1033:
        case 1036:
        case 1040:
        case 1044:
        case 1053:
        case 2070:
        case 3082: return true;
        default: return false;
    }
}

// Bytes are copied one for one here, so double-byte characters stay whole even when a text is
// converted in pieces.
bool CopiesBytes(int32_t language) {
    return language == 1028 || language == 1041 || language == 1042 || language == 2052;
}

bool ConvertBytes(const uint8_t** src, uint8_t** dst, const uint8_t* dstEnd, uint32_t count,
                  const VIntlByteSetContext& context, bool fromWindows) {
    // A destination at or past its end counts as no room, which keeps the subtraction from
    // wrapping to a huge number.
    const uint32_t room = dstEnd > *dst ? uint32_t(dstEnd - *dst) : 0;
    if (UsesFixedTable(context.language) || CopiesBytes(context.language)) {
        const uint8_t* table = fromWindows ? kAnsiToMac : kMacToAnsi;
        const bool copy = CopiesBytes(context.language);
        const uint32_t n = std::min(count, room);
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t b = (*src)[i];
            (*dst)[i] = (copy || b < 0x80) ? b : table[b - 0x80];
        }
        *src += n;
        *dst += n;
        return n == count;
    }

    // Through UTF-16 with the language's own tables.
    const uint32_t n = std::min(count, room);
    const VIntlConverterData* converter = context.converter;
    const void* fromTable = nullptr;
    const void* toTable = nullptr;
    if (converter != nullptr) {
        fromTable = fromWindows ? converter->GetWinToUniTable() : converter->GetMacToUniTable();
        // The pair meets at Unicode: from Windows, the Windows table decodes and the Mac table
        // encodes, and the other direction swaps the two.
        toTable = fromWindows ? converter->GetUniToMacTable() : converter->GetUniToWinTable();
    }
    if (fromTable == nullptr || toTable == nullptr) {
        // Without tables there is nothing better than the bytes themselves.
        if (n > 0) std::memmove(*dst, *src, n);
        *src += n;
        *dst += n;
        return n == count;
    }
    // The functions come from the converter because they must fit the format of its tables.
    const IntlDecodeFunction decode = converter->GetDecodeFunction();
    const IntlEncodeFunction encode = converter->GetEncodeFunction();
    const uint8_t* s = *src;
    const uint8_t* const sEnd = s + n;
    uint8_t* d = *dst;
    // Output is limited to as many bytes as are read, even when the caller's buffer has more room.
    const uint8_t* const dEnd = d + n;
    // Text passes through in pieces of at most 256 units. A decode call writes one unit at most,
    // so testing for one free place before it is enough; 600 bytes of a one-byte set go as 256,
    // 256 and 88.
    uint16_t units[256];
    bool full = false;
    while (s < sEnd && !full) {
        uint16_t* u = units;
        while (s < sEnd && u < units + 256) decode(fromTable, &s, sEnd, &u);
        const uint16_t* r = units;
        while (r < u) {
            // An encoder answers false when its character does not fit, which ends both loops.
            if (!encode(toTable, &r, &d, dEnd, !fromWindows)) {
                full = true;
                break;
            }
        }
    }
    *src += n;
    *dst = d;
    return n == count;
}

}  // namespace

void SetIntlByteSetContextProvider(IntlByteSetContextProvider provider) { gContextProvider = provider; }
IntlByteSetContextProvider GetIntlByteSetContextProvider() { return gContextProvider; }

// ASCII is the same in both sets, so the tables start at 0x80 and the index is b - 0x80.
uint8_t AnsiToMacByte(uint8_t b) { return b < 0x80 ? b : kAnsiToMac[b - 0x80]; }
uint8_t MacToAnsiByte(uint8_t b) { return b < 0x80 ? b : kMacToAnsi[b - 0x80]; }

bool AnsiToMacBytes(const uint8_t** src, uint8_t** dst, const uint8_t* dstEnd, uint32_t count) {
    // The default context is fetched anew for each call, so a change of default language takes
    // effect with the next text.
    return ConvertBytes(src, dst, dstEnd, count, DefaultContext(), true);
}

bool MacToAnsiBytes(const uint8_t** src, uint8_t** dst, const uint8_t* dstEnd, uint32_t count) {
    return ConvertBytes(src, dst, dstEnd, count, DefaultContext(), false);
}

bool AnsiToMacBytes(const uint8_t** src, uint8_t** dst, const uint8_t* dstEnd, uint32_t count,
                    const VIntlByteSetContext& context) {
    return ConvertBytes(src, dst, dstEnd, count, context, true);
}

bool MacToAnsiBytes(const uint8_t** src, uint8_t** dst, const uint8_t* dstEnd, uint32_t count,
                    const VIntlByteSetContext& context) {
    return ConvertBytes(src, dst, dstEnd, count, context, false);
}

// Works through one character or one ill-formed part at a time. The source index moves only after
// the output has been stored, so consumed stops before a character that does not fit and the
// caller can go on from there.
bool ConvertUTF8ToUTF16(const uint8_t* src, uint32_t srcLength, uint32_t* consumed, uint16_t* dst, uint32_t dstCapacity,
                        uint32_t* produced) {
    uint32_t i = 0;
    uint32_t o = 0;
    while (i < srcLength) {
        const uint8_t b = src[i];
        if (b < 0x80) {
            if (o >= dstCapacity) break;
            dst[o++] = b;
            ++i;
            continue;
        }
        // Length and the allowed range of the second byte, which is what
        // rules out over-long forms, surrogates and values past U+10FFFF.
        uint32_t need = 0;
        // The usual range of a trailing byte. Some lead bytes narrow it for the second byte alone:
        // E0 80 fails because 80 is below A0, and each of the two bytes then gives its own U+FFFD.
        uint8_t low = 0x80, high = 0xBF;
        uint32_t value = 0;
        if (b >= 0xC2 && b <= 0xDF) {
            need = 2;
            value = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 3;
            value = b & 0x0F;
            if (b == 0xE0)
                low = 0xA0;
            else if (b == 0xED)
                high = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 4;
            value = b & 0x07;
            if (b == 0xF0)
                low = 0x90;
            else if (b == 0xF4)
                high = 0x8F;
        }
        uint32_t length = 1;
        if (need != 0) {
            while (length < need && i + length < srcLength) {
                const uint8_t c = src[i + length];
                if (c < low || c > high) break;
                // Each trailing byte adds six bits. E2 82 AC runs 0x2, 0x82, 0x20AC.
                value = (value << 6) | (c & 0x3F);
                // The narrowed range held for the second byte; later ones may be anything from 80
                // to BF.
                low = 0x80;
                high = 0xBF;
                ++length;
            }
        }
        if (need == 0 || length < need) {
            if (o >= dstCapacity) break;
            dst[o++] = 0xFFFD;
            // Skips just the bytes that fitted the sequence. In E2 82 41 the first two become one
            // U+FFFD, and 41 is then read as a letter of its own.
            i += length;
            continue;
        }
        if (value > 0xFFFF) {
            // Both halves must fit, so that a pair is not split between two calls.
            if (dstCapacity - o < 2) break;
            // U+1F600 leaves 0xF600, whose upper ten bits give D83D and whose lower ten give DE00.
            value -= 0x10000;
            dst[o++] = uint16_t(0xD800 + (value >> 10));
            dst[o++] = uint16_t(0xDC00 + (value & 0x3FF));
        } else {
            if (o >= dstCapacity) break;
            dst[o++] = uint16_t(value);
        }
        i += need;
    }
    *consumed = i;
    *produced = o;
    return true;
}

bool ConvertUTF16ToUTF8(const uint16_t* src, uint32_t srcLength, uint32_t* consumed, uint8_t* dst, uint32_t dstCapacity,
                        uint32_t* produced) {
    uint32_t i = 0;
    uint32_t o = 0;
    while (i < srcLength) {
        uint32_t value = src[i];
        uint32_t units = 1;
        if (value >= 0xD800 && value <= 0xDBFF) {
            // The partner may be in the text that follows, so this unit is left unconsumed. A
            // caller at the end of its text must expect one unit to remain.
            if (i + 1 >= srcLength) break;
            const uint32_t next = src[i + 1];
            if (next >= 0xDC00 && next <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                value = 0x10000 + ((value - 0xD800) << 10) + (next - 0xDC00);
                units = 2;
            }
        }
        const uint32_t bytes = value < 0x80 ? 1 : value < 0x800 ? 2 : value < 0x10000 ? 3 : 4;
        // The length is tested before anything is written, so the output does not end inside a
        // character.
        if (dstCapacity - o < bytes) break;
        switch (bytes) {
            case 1: dst[o++] = uint8_t(value); break;
            case 2:
                // U+00E9 becomes C3 A9.
                dst[o++] = uint8_t(0xC0 | (value >> 6));
                dst[o++] = uint8_t(0x80 | (value & 0x3F));
                break;
            case 3:
                dst[o++] = uint8_t(0xE0 | (value >> 12));
                dst[o++] = uint8_t(0x80 | ((value >> 6) & 0x3F));
                dst[o++] = uint8_t(0x80 | (value & 0x3F));
                break;
            default:
                // U+1F600 becomes F0 9F 98 80.
                dst[o++] = uint8_t(0xF0 | (value >> 18));
                dst[o++] = uint8_t(0x80 | ((value >> 12) & 0x3F));
                dst[o++] = uint8_t(0x80 | ((value >> 6) & 0x3F));
                dst[o++] = uint8_t(0x80 | (value & 0x3F));
                break;
        }
        i += units;
    }
    *consumed = i;
    *produced = o;
    return true;
}
