// The code pages compiled into the program (the readable tables of
// resources/charsets/), the pair of them that each converter id uses, and the
// images of the 'macu', 'umac', 'winu' and 'uwin' resources built from them.
#pragma once

#include <cstdint>

#include "platform/toolbox/Memory.h"

// One mapping of a code page. A code above 0xFF is a double-byte character,
// lead byte first. Bytes and units below 0x80 are ASCII and never listed.
struct VCharsetMapping {
    uint16_t code;
    uint16_t unit;
    uint8_t direction;  // kCharsetDecode, kCharsetEncode or both
};

inline constexpr uint8_t kCharsetDecode = 1;  // byte to Unicode
inline constexpr uint8_t kCharsetEncode = 2;  // Unicode to byte
inline constexpr uint8_t kCharsetBoth = 3;

struct VCharsetTable {
    const char* name;
    uint16_t bytesPerChar;  // 1, or 2 for sets with double-byte characters
    const VCharsetMapping* mappings;
    uint32_t count;

    // The unit of a byte of a one-byte set (U+FFFD when undefined).
    uint16_t DecodeByte(uint8_t b) const;
};

// The Mac (windows false) or Windows set of a converter id; null for an id
// that no language uses.
const VCharsetTable* BuiltInCharset(uint32_t converterId, bool windows);

// Resource images in this machine's order, as the toolbox layer delivers
// them; 0 when memory runs out.
Handle BuildByteToUnicodeResource(const VCharsetTable& set);
Handle BuildUnicodeToByteResource(const VCharsetTable& set);
