// The "UCVT" character table file: a 44-byte header giving the converter id
// and the offsets of four tables, each behind a 12-byte header. Numbers are
// big-endian. Reading checks every offset and table against the file's size
// before any table is used; writing builds a file image from two code pages.
#pragma once

#include <cstdint>

#include "platform/toolbox/Memory.h"

struct VCharsetTable;

class VIntlTableFile {
public:
    static constexpr uint32_t kMagic = 0x55435654;  // "UCVT"
    static constexpr uint32_t kHeaderSize = 44;
    static constexpr uint32_t kTableHeaderSize = 12;
    // Header fields.
    static constexpr uint32_t kConverterIdOffset = 8;
    static constexpr uint32_t kMacToUniOffset = 12;
    static constexpr uint32_t kUniToMacOffset = 16;
    static constexpr uint32_t kWinToUniOffset = 20;
    static constexpr uint32_t kUniToWinOffset = 24;
    // Within a table: the kind (read from the Unicode-to-Mac table), and for
    // kind 2 the lead- and trail-byte flags of the byte-to-Unicode tables.
    static constexpr uint32_t kKindOffset = 8;
    static constexpr uint32_t kLeadFlagsOffset = 12;
    static constexpr uint32_t kTrailFlagsOffset = 268;

    // Answers of Check.
    enum : int32_t {
        kOK = 0,
        kTooShort = 1,      // shorter than the header
        kBadMagic = 2,      // does not begin with "UCVT"
        kBadKind = 3,       // the kind is neither 1 nor 2
        kTableOutside = 4,  // a table does not lie wholly within the file
        kCannotOpen = 5,    // the file could not be opened or read
        kTooLarge = 6       // far larger than the four tables of any set
    };

    struct Layout {
        uint32_t converterId;
        uint16_t kind;
        uint32_t macToUni, uniToMac, winToUni, uniToWin;  // offsets from the start
    };

    // Reads the converter id of a header (at least kHeaderSize bytes);
    // false when they do not begin with the magic.
    static bool ReadHeader(const uint8_t* data, uint64_t size, uint32_t* converterId);
    // Checks a whole file image and gives its layout; kOK or an error above.
    static int32_t Check(const uint8_t* data, uint64_t size, Layout* layout);
    static const char* ErrorText(int32_t error);

    // Bytes of a table after its header.
    static uint64_t TableSize(uint16_t kind, bool toUnicode);

    // A file image of the two sets for the id, of kind 2 when either set has
    // double-byte characters; 0 when memory runs out.
    static Handle Build(uint32_t converterId, const VCharsetTable& mac, const VCharsetTable& win);
};
