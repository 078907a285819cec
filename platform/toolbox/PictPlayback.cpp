// The PICT player (see PictPlayback.h).
#include "platform/toolbox/PictPlayback.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <string>

#include "platform/toolbox/ByteCursor.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/PackBits.h"

namespace mac {

namespace {

// The channels are widened to unsigned before shifting, since a uint8_t would promote to signed
// int and an alpha of 0x80 or more does not fit there once moved up 24 bits. Argb(0xFF, 0x12,
// 0x34, 0x56) gives 0xFF123456.
constexpr uint32_t Argb(uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
    return (uint32_t(a) << 24) | (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b);
}

using Cursor = mac::ConstByteCursor;

inline constexpr uint16_t kOpEnd = 0x00FF;
// Of each pair of pixel opcodes the second carries a region after the transfer mode, which
// DrawPixels steps over before it reads the rows.
inline constexpr uint16_t kOpBitsRect = 0x0090;
inline constexpr uint16_t kOpBitsRgn = 0x0091;
inline constexpr uint16_t kOpPackBitsRect = 0x0098;
inline constexpr uint16_t kOpPackBitsRgn = 0x0099;
inline constexpr uint16_t kOpDirectBitsRect = 0x009A;
inline constexpr uint16_t kOpDirectBitsRgn = 0x009B;
// The top two bits of the row-bytes word are not part of the length: 0x8050 is a pixel map with
// rows of 0x50, or 80, bytes.
inline constexpr uint16_t kRowBytesMask = 0x3FFF;
inline constexpr uint16_t kPixMapFlag = 0x8000;
inline constexpr size_t kPictHeaderSize = 10;


// The casts to int16_t keep the sign, so 0xFFF6 reads as -10, and differences of two such
// coordinates cannot overflow int32_t. Nothing is checked here: callers test the cursor for
// failure after the call.
PictRect ReadRect(Cursor& c) {
    PictRect r;
    r.top = int16_t(c.GetBE16());
    r.left = int16_t(c.GetBE16());
    r.bottom = int16_t(c.GetBE16());
    r.right = int16_t(c.GetBE16());
    return r;
}

// The data length of an opcode that is not drawn, after the bytes read to
// learn it; -1 for a size word under its own size.
int64_t SkipLength(uint16_t op, Cursor& c, bool version1) {
    // This size word counts the data after it and not itself, unlike the one of the shapes below.
    auto sized16 = [&]() -> int64_t { return c.GetBE16(); };
    // Clip, polygon and region sizes include their own two bytes, so a size of 10 leaves 8 to
    // skip. A word of 0x8000 or more turns negative and is refused with the sizes under 2.
    if (op == 0x0001 || (op >= 0x0070 && op <= 0x0077) || (op >= 0x0080 && op <= 0x0087)) {
        const int64_t size = int16_t(c.GetBE16());
        return size < 2 ? -1 : size - 2;
    }
    // Version 1 stores one byte for these two opcodes. The test has to stand before the switch,
    // which gives both of them two.
    if (version1 && (op == 0x0004 || op == 0x0011)) return 1;
    switch (op) {
        case 0x0000: case 0x0017: case 0x0018: case 0x0019: case 0x001C: case 0x001E: return 0;
        case 0x0003: case 0x0004: case 0x0005: case 0x0008: case 0x000D: case 0x0011: case 0x0015: case 0x0016:
        case 0x0023: case 0x00A0: return 2;
        case 0x0006: case 0x0007: case 0x000B: case 0x000C: case 0x000E: case 0x000F: case 0x0021: return 4;
        case 0x001A: case 0x001B: case 0x001D: case 0x001F: case 0x0022: return 6;
        case 0x0002: case 0x0009: case 0x000A: case 0x0010: case 0x0020: case 0x002E: return 8;
        case 0x002D: return 10;
        // For the text opcodes the position bytes are passed first and the count byte read, so the
        // length returned is that of the characters alone.
        case 0x0028: c.Skip(4); return c.Get8();
        case 0x0029: case 0x002A: c.Skip(1); return c.Get8();
        case 0x002B: c.Skip(2); return c.Get8();
        case 0x00A1: c.Skip(2); return sized16();
        default: break;
    }
    if (op == 0x002C || (op >= 0x0024 && op <= 0x0027) || op == 0x002F || (op >= 0x0092 && op <= 0x0097) ||
        (op >= 0x009C && op <= 0x009F) || (op >= 0x00A2 && op <= 0x00AF))
        return sized16();
    if ((op >= 0x0030 && op <= 0x0037) || (op >= 0x0040 && op <= 0x0047) || (op >= 0x0050 && op <= 0x0057))
        return 8;
    if ((op >= 0x0038 && op <= 0x003F) || (op >= 0x0048 && op <= 0x004F) || (op >= 0x0058 && op <= 0x005F) ||
        (op >= 0x0078 && op <= 0x007F) || (op >= 0x0088 && op <= 0x008F) || (op >= 0x00B0 && op <= 0x00CF) ||
        (op >= 0x8000 && op <= 0x80FF))
        return 0;
    if (op >= 0x0060 && op <= 0x0067) return 12;
    if (op >= 0x0068 && op <= 0x006F) return 4;
    // The 32-bit length goes out in an int64_t, so that even 0xFFFFFFFF stays positive and cannot
    // be taken for the -1 of a failure.
    if ((op >= 0x00D0 && op <= 0x00FE) || op >= 0x8100) return c.GetBE32();
    // The opcode's high byte is its data length in words: 0x0100 has 2 bytes and 0x0C00 has 24.
    if (op >= 0x0100 && op <= 0x7FFF) return 2 * int64_t(op >> 8);
    // Without a length the next opcode cannot be found, so the caller ends the play as damaged.
    return -1;
}

// The defaults describe a bit map, one bit and one component a pixel. ReadPixMapFields leaves them
// as they are when isPixMap is false, so that flag and rowBytes must be set before it is called.
struct PixMapInfo {
    uint16_t rowBytes = 0;
    PictRect bounds;
    uint16_t packType = 0;
    uint16_t pixelSize = 1;
    uint16_t cmpCount = 1;
    bool isPixMap = false;
};

// The pixel map (or bit map) after its row-bytes word.
void ReadPixMapFields(Cursor& c, PixMapInfo* map) {
    map->bounds = ReadRect(c);
    if (!map->isPixMap) return;
    c.Skip(2);  // version
    map->packType = c.GetBE16();
    c.Skip(4 + 8 + 2);  // pack size, resolutions, pixel type
    map->pixelSize = c.GetBE16();
    map->cmpCount = c.GetBE16();
    c.Skip(2 + 12);  // component size, plane bytes, table, reserved
}

// The size word is the number of entries less one: 255 means 256 entries and -1 none. Entries the
// table does not name keep the colour the caller put there, and of two with the same value the
// later wins.
bool ReadColourTable(Cursor& c, uint32_t table[256]) {
    c.Skip(4);
    const uint16_t flags = c.GetBE16();
    const int32_t size = int16_t(c.GetBE16());
    // This bound keeps the in-order index within the 256 entries; the other index is masked to 8
    // bits and cannot leave them either.
    if (size < -1 || size > 255 || c.Failed()) return false;
    for (int32_t i = 0; i <= size; ++i) {
        const uint16_t value = c.GetBE16();
        // Channels are 16 bits wide in the file and their high byte is kept.
        const uint8_t r = uint8_t(c.GetBE16() >> 8);
        const uint8_t g = uint8_t(c.GetBE16() >> 8);
        const uint8_t b = uint8_t(c.GetBE16() >> 8);
        // A device table lists its entries in order, whatever their values.
        const uint32_t index = (flags & 0x8000) ? uint32_t(i) : (value & 0xFF);
        table[index] = Argb(0xFF, r, g, b);
    }
    return c.Ok();
}

// One row of the pixel data: unpacked when the rows are short, else its
// packed count (a word past 250 row bytes) and PackBits runs (of words for
// 16-bit pixels). Answers false on a cut or damaged row.
bool ReadRow(Cursor& c, uint16_t rowBytes, size_t unpackedSize, bool packed, bool words,
             std::vector<uint8_t>* row) {
    // The row is cleared each time because the buffer is used again: pixels that a short packing
    // does not reach are then zero, not left over from the row above.
    row->assign(unpackedSize, 0);
    if (!packed) return c.GetBytes(row->data(), std::min<size_t>(unpackedSize, rowBytes)) &&
                        (rowBytes <= unpackedSize || c.Skip(rowBytes - unpackedSize));
    // The count's width depends on the row bytes, not on the unpacked size: 250 row bytes take a
    // one-byte count, 251 a two-byte one.
    const uint32_t count = rowBytes > 250 ? c.GetBE16() : c.Get8();
    if (!c.Need(count)) return false;
    const uint8_t* s = c.Here();
    const uint8_t* end = s + count;
    // The cursor passes the whole packed row before it is unpacked, so the next row starts in the
    // right place however the runs end.
    c.Skip(count);
    if (!words) {
        uint8_t* d = row->data();
        // The answer is not looked at: a run that does not fit ends the unpacking, and the rest of
        // the row stays zero.
        mac::UnpackBitsRow(&s, end, &d, row->data() + row->size(), int32_t(count));
        return true;
    }
    uint8_t* d = row->data();
    uint8_t* dEnd = d + row->size();
    while (s < end) {
        // The count byte is signed and counts words here: 2 means three literal words, or 6 bytes,
        // and -3 means the next word four times, or 8 bytes. -128 falls through both branches and
        // has no data.
        const int8_t n = int8_t(*s++);
        if (n >= 0) {
            const size_t bytes = size_t(n + 1) * 2;
            // A literal run that does not fit is dropped whole, while a repeat is cut to the room
            // left in the row.
            if (size_t(end - s) < bytes || size_t(dEnd - d) < bytes) break;
            std::memcpy(d, s, bytes);
            s += bytes;
            d += bytes;
        } else if (n != -128) {
            if (end - s < 2) break;
            for (int32_t k = 0; k < 1 - n && dEnd - d >= 2; ++k, d += 2) std::memcpy(d, s, 2);
            s += 2;
        }
    }
    return true;
}

// Whether the rows of a pixel opcode are packed: not when short, not for the
// unpacked opcodes, not for direct pixels stored plainly.
bool PackedRowsFor(const PixMapInfo& map, uint16_t op) {
    // DrawPixels asks this both for the smallest size a row can have and for how to read the rows;
    // the two uses must agree, or the size check would measure another layout than the one read.
    const bool direct = op == kOpDirectBitsRect || op == kOpDirectBitsRgn;
    return map.rowBytes >= 8 && op != kOpBitsRect && op != kOpBitsRgn &&
           !(direct && (map.packType == 1 || map.packType == 2));
}

// The parts come in a fixed order: base address for direct opcodes, map, colour table, the two
// rectangles, mode, region, rows. On success the cursor stands just after the last row, which is
// where PlayPict goes on, as these opcodes have no length of their own.
int32_t DrawPixels(Cursor& c, uint16_t op, PictSink& sink, int64_t maxPixels) {
    const bool direct = op == kOpDirectBitsRect || op == kOpDirectBitsRgn;
    if (direct) c.Skip(4);  // base address
    PixMapInfo map;
    map.rowBytes = c.GetBE16();
    // The flag has to be read before the next line masks it away.
    map.isPixMap = direct || (map.rowBytes & kPixMapFlag) != 0;
    map.rowBytes &= kRowBytesMask;
    ReadPixMapFields(c, &map);
    uint32_t table[256];
    // An index the colour table does not list is drawn opaque black. For a bit map this leaves 1
    // as black, and 0 is made white below.
    for (uint32_t& entry : table) entry = Argb(0xFF, 0, 0, 0);
    if (!map.isPixMap) {
        table[0] = Argb(0xFF, 0xFF, 0xFF, 0xFF);
    } else if (!direct && !ReadColourTable(c, table)) {
        return kPictDamaged;
    }
    const PictRect src = ReadRect(c);
    const PictRect dst = ReadRect(c);
    c.Skip(2);  // transfer mode
    if (op == kOpBitsRgn || op == kOpPackBitsRgn || op == kOpDirectBitsRgn) {
        const int32_t size = int16_t(c.GetBE16());
        // The region's size counts its own two bytes; the test for 2 comes first so that the
        // subtraction cannot go below zero before the cast to size_t.
        if (size < 2 || !c.Skip(size_t(size - 2))) return kPictDamaged;
    }
    if (c.Failed()) return kPictDamaged;
    const int32_t width = map.bounds.Width();
    const int32_t height = map.bounds.Height();
    if (width <= 0 || height <= 0) return kPictPlayed;
    if (width > kPictMaxSide || height > kPictMaxSide || int64_t(width) * height > maxPixels) return kPictTooLarge;
    const uint16_t bits = map.pixelSize;
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 32) return kPictDamaged;
    // Direct opcodes must have 16 or 32 bits a pixel and the indexed ones 8 or fewer, so the table
    // lookup below is not reached with direct pixels.
    if (direct != (bits >= 16)) return kPictDamaged;
    // The row bytes must hold the pixels, and the rows cannot outnumber the
    // bytes there are.
    if (uint64_t(map.rowBytes) * 8 < uint64_t(width) * bits && !(bits == 32 && map.packType == 2)) return kPictDamaged;
    // Nor may the rows claim more than the bytes there are could hold: a
    // packed row takes its count and two bytes for every 128 it gives.
    const uint64_t unpackedRow = bits == 32 && PackedRowsFor(map, op) ? uint64_t(width) * 4 : map.rowBytes;
    // With 300 row bytes a packed row needs at least 2 bytes of count and three runs of 2 bytes, 8
    // in all. A hundred such rows therefore need 800 bytes of picture.
    const uint64_t leastRow = PackedRowsFor(map, op) ? (map.rowBytes > 250 ? 2 : 1) + (unpackedRow + 127) / 128 * 2
                                                     : bits == 32 && map.packType == 2 ? uint64_t(width) * 3
                                                                                       : map.rowBytes;
    if (uint64_t(height) * leastRow > c.Remaining()) return kPictDamaged;
    PictPixels pixels;
    try {
        // The buffer is allocated after the size checks, so a few bytes of picture cannot ask for
        // a huge map.
        pixels.argb.assign(size_t(width) * size_t(height), 0);
    } catch (const std::bad_alloc&) {
        return kPictOutOfMemory;
    }
    pixels.width = width;
    pixels.height = height;
    const bool packedRows = PackedRowsFor(map, op);
    std::vector<uint8_t> row;
    for (int32_t y = 0; y < height; ++y) {
        uint32_t* d = &pixels.argb[size_t(y) * size_t(width)];
        if (bits == 32) {
            // Packing 0 is the default, by component.
            const bool planes = packedRows && (map.packType == 0 || map.packType == 4);
            // Packed 32-bit rows are read by component alone; other packings end the play. Rows
            // under 8 bytes count as unpacked and take the plain path whatever their packing.
            if (packedRows && !planes) return kPictDamaged;
            // These rows take exactly three bytes a pixel whatever the row-bytes word says, which
            // is why the row-bytes check above lets this case through.
            if (map.packType == 2 && !packedRows) {
                // Three bytes a pixel, not packed.
                if (!c.Need(size_t(width) * 3)) return kPictDamaged;
                for (int32_t x = 0; x < width; ++x)
                {
                    const uint8_t r = c.Get8();
                    const uint8_t g = c.Get8();
                    const uint8_t b = c.Get8();
                    d[x] = Argb(0xFF, r, g, b);
                }
                continue;
            }
            // A component count under 3 is read as three planes and one over 4 as four. The
            // unpacked row is width times planes, so three planes give less than the four bytes a
            // pixel that the row bytes stand for.
            const size_t planeCount = planes ? std::clamp<uint16_t>(map.cmpCount, 3, 4) : 4;
            if (!ReadRow(c, map.rowBytes, planes ? size_t(width) * planeCount : map.rowBytes, packedRows, false,
                         &row))
                return kPictDamaged;
            for (int32_t x = 0; x < width; ++x) {
                if (planes) {
                    const size_t w = size_t(width);
                    // Each plane holds one component for the whole row. With a width of 100 and
                    // four planes alpha starts at 0, red at 100, green at 200 and blue at 300;
                    // with three, red starts at 0 and alpha is 0xFF.
                    const size_t first = planeCount == 4 ? w : 0;
                    const uint8_t a = planeCount == 4 ? row[size_t(x)] : 0xFF;
                    d[x] = Argb(a, row[first + size_t(x)], row[first + w + size_t(x)],
                                    row[first + 2 * w + size_t(x)]);
                } else {
                    const uint8_t* p = &row[size_t(x) * 4];
                    // In plain rows the first of the four bytes is there in any case, but it
                    // counts as alpha only with four components; otherwise the pixel is opaque.
                    d[x] = Argb(map.cmpCount == 4 ? p[0] : 0xFF, p[1], p[2], p[3]);
                }
            }
        } else if (bits == 16) {
            if (!ReadRow(c, map.rowBytes, map.rowBytes, packedRows, map.packType == 0 || map.packType == 3, &row))
                return kPictDamaged;
            for (int32_t x = 0; x < width; ++x) {
                const uint16_t v = mac::LoadBE16(&row[size_t(x) * 2]);
                // Five bits are widened to eight by repeating their top bits below, so that 31
                // becomes 255 and not 248; 16 becomes 132. The pixel's top bit is dropped.
                auto five = [](uint32_t f) { return uint8_t((f << 3) | (f >> 2)); };
                d[x] = Argb(0xFF, five((v >> 10) & 31), five((v >> 5) & 31), five(v & 31));
            }
        } else {
            if (!ReadRow(c, map.rowBytes, map.rowBytes, packedRows, false, &row)) return kPictDamaged;
            const uint32_t mask = (1u << bits) - 1;
            for (int32_t x = 0; x < width; ++x) {
                const size_t bit = size_t(x) * bits;
                // The leftmost pixel sits in the highest bits. With 4 bits, x = 3 starts at bit
                // 12, so it is byte 1 shifted by 8 - 4 - 4 = 0, the low half; x = 2 is the same
                // byte shifted by 4.
                const uint32_t index = (row[bit / 8] >> (8 - bits - bit % 8)) & mask;
                d[x] = table[index];
            }
        }
    }
    // The sink is called once all rows are read, so a map with a cut row hands over nothing. It
    // gets the whole map; taking the `src` part is left to it.
    sink.Pixels(pixels, map.bounds, src, dst);
    return kPictPlayed;
}


// A polygon's points after its size word and bounds; false when they do
// not fit in its size.
bool ReadPolygon(Cursor& c, std::vector<PictPoint>* points) {
    // The size counts its own 2 bytes, the 8 of the bounds and 4 for each point: 22 means three
    // points.
    const int32_t size = int16_t(c.GetBE16());
    ReadRect(c);
    // The test against 10 stands before the cast to size_t, which would turn a negative difference
    // into a huge number.
    if (c.Failed() || size < 10 || (size - 10) % 4 != 0 || c.Remaining() < size_t(size - 10)) return false;
    points->clear();
    for (int32_t i = 0; i < (size - 10) / 4; ++i) {
        PictPoint p;
        p.v = int16_t(c.GetBE16());
        p.h = int16_t(c.GetBE16());
        points->push_back(p);
    }
    return !c.Failed();
}

// A region's boxes: its bounds alone, or its rows of inversion points (each
// row a v, then h pairs up to 0x7FFF; 0x7FFF ends the region), a row's spans
// the exclusive-or of every row above and at it. False for data that runs
// past its size, out of order or into too many boxes.
bool ReadRegion(Cursor& c, PictRect* bounds, std::vector<PictRect>* boxes) {
    // The cursor is left just after the bounds, not after the region: PlayPict goes back and skips
    // the whole by its size.
    const int32_t size = int16_t(c.GetBE16());
    *bounds = ReadRect(c);
    if (c.Failed() || size < 10 || c.Remaining() < size_t(size - 10)) return false;
    boxes->clear();
    // A size of 10 has room for the size and bounds alone, so the region is that rectangle; an
    // empty one gives no boxes.
    if (size == 10) {
        if (bounds->Width() > 0 && bounds->Height() > 0) boxes->push_back(*bounds);
        return true;
    }
    // The rows are read through a cursor of their own, so data without an end mark fails at the
    // region's size instead of reading on into the next opcode.
    Cursor data(std::span<const uint8_t>(c.Here(), size_t(size - 10)));
    constexpr uint16_t kEndMark = 0x7FFF;
    std::vector<int32_t> spans;  // the current row's inversion points, sorted
    // INT32_MIN lies below every 16-bit row and marks that no row has been read, so the first row
    // closes no boxes.
    int32_t rowTop = INT32_MIN;
    for (;;) {
        const uint16_t v = data.GetBE16();
        if (data.Failed()) return false;
        if (v == kEndMark) break;
        const int32_t y = int16_t(v);
        // A row may repeat the v of the one before: its points then toggle the same spans and no
        // box comes between them.
        if (y < rowTop) return false;
        // The spans so far hold from the last row to this one.
        if (rowTop != INT32_MIN && y > rowTop)
            for (size_t i = 0; i + 1 < spans.size(); i += 2) {
                if (boxes->size() >= kPictMostRegionBoxes) return false;
                boxes->push_back(PictRect{rowTop, spans[i], y, spans[i + 1]});
            }
        rowTop = y;
        // Each h toggles one edge. Row 0 with 0 and 10 gives the span 0 to 10; row 5 with 5 and 10
        // removes the 10 and adds 5, leaving 0 to 5; row 8 with 0 and 5 leaves nothing. The boxes,
        // as top, left, bottom, right, are {0, 0, 5, 10} and {5, 0, 8, 5}.
        for (;;) {
            const uint16_t h = data.GetBE16();
            if (data.Failed()) return false;
            if (h == kEndMark) break;
            const int32_t x = int16_t(h);
            // lower_bound finds either the equal point to remove or the place to insert, which
            // keeps the list sorted and free of duplicates; pairing the edges above depends on
            // both.
            const auto at = std::lower_bound(spans.begin(), spans.end(), x);
            if (at != spans.end() && *at == x)
                spans.erase(at);
            else
                spans.insert(at, x);
        }
    }
    return true;
}

bool IsPixelOpcode(uint16_t op) {
    // The range test relies on the four constants from 0x0098 to 0x009B being consecutive.
    return op == kOpBitsRect || op == kOpBitsRgn || (op >= kOpPackBitsRect && op <= kOpDirectBitsRgn);
}

uint8_t High(uint16_t channel) { return uint8_t(channel >> 8); }

// A plain pointer without a lock, shared by all plays in the process and read at each
// compressed-image opcode, so it has to be set before plays run on other threads.
CompressedImageHook gCompressedImageHook = nullptr;

}  // namespace

void SetCompressedImageHook(CompressedImageHook hook) { gCompressedImageHook = hook; }
CompressedImageHook GetCompressedImageHook() { return gCompressedImageHook; }

// Opcodes are walked one by one. Pixel opcodes go to DrawPixels, which moves the cursor itself;
// the others are read for the sink if it takes them, then the cursor goes back and SkipLength
// decides where the next opcode starts. The sink is called as the walk goes, so a picture that
// turns out damaged may already have drawn its earlier part.
int32_t PlayPict(std::span<const uint8_t> picture, bool hostHeader, int64_t maxPixels, PictSink& sink,
                 PictRect* frame) {
    if (picture.size() < kPictHeaderSize) return kPictDamaged;
    uint8_t header[kPictHeaderSize];
    std::memcpy(header, picture.data(), kPictHeaderSize);
    // Only the five header words may be in host order; the opcodes and their data are read
    // big-endian either way. The swap works on a copy, so the caller's bytes are not changed.
    if (hostHeader)
        for (size_t i = 0; i < kPictHeaderSize; i += 2) StoreBE16(header + i, LoadLE16(header + i));
    Cursor head(std::span<const uint8_t>(header, kPictHeaderSize));
    // The header's size word is passed over; the span's length bounds the reading.
    head.Skip(2);
    *frame = ReadRect(head);
    // This cursor covers the header too, so its position counts from the picture's start, which
    // the even-offset test below relies on.
    Cursor c(picture);
    c.Skip(kPictHeaderSize);
    // Version 1 has one-byte opcodes, so its version opcode is the byte 0x11 and then 0x01. In
    // version 2 opcodes are words and 0x0011 begins with a zero byte; it is walked in the loop
    // like any other.
    const bool version1 = picture.size() >= 12 && picture[10] == 0x11 && picture[11] == 0x01;
    if (version1) c.Skip(2);
    PictRect lastRect;
    // The text position, kept apart from penAt: lines do not move it and text does not move the
    // line's start.
    int32_t penH = 0, penV = 0;
    // Where lines go on from, and the shapes the "same" opcodes draw again.
    PictPoint penAt;
    int32_t ovalWidth = 0, ovalHeight = 0;
    std::vector<PictPoint> lastPolygon;
    PictRect lastRegionBounds;
    std::vector<PictRect> lastRegion;
    for (;;) {
        // Version 2 opcodes stand at even offsets.
        if (!version1 && (c.Position() & 1)) c.Skip(1);
        if (c.Remaining() < (version1 ? 1u : 2u)) return kPictDamaged;  // no end opcode: the picture is cut
        const uint16_t op = version1 ? c.Get8() : c.GetBE16();
        if (op == kOpEnd) return kPictPlayed;
        if (IsPixelOpcode(op)) {
            const int32_t result = DrawPixels(c, op, sink, maxPixels);
            // A pixel opcode that succeeds skips the rewind below, as SkipLength has no length for
            // it.
            if (result != kPictPlayed) return result;
            continue;
        }
        const size_t at = c.Position();
        // The opcodes a sink takes are read here; their lengths are still
        // walked from where they began, so one reading cannot run on.
        if (op >= 0x0030 && op <= 0x0034) {
            // The rectangle is shared by all the rectangle-based shapes, so a "same" oval may
            // reuse the one of an earlier rectangle or arc. Before any has been read it is all
            // zeros.
            lastRect = ReadRect(c);
            if (c.Failed()) return kPictDamaged;
            sink.Rectangle(PictVerb(op - 0x0030), lastRect);
        } else if (op >= 0x0038 && op <= 0x003C) {
            sink.Rectangle(PictVerb(op - 0x0038), lastRect);
        } else if (op == 0x0007) {
            // The file has v before h. Declarators are evaluated in order, so the two must not be
            // swapped.
            const int32_t v = int16_t(c.GetBE16()), h = int16_t(c.GetBE16());
            if (c.Failed()) return kPictDamaged;
            sink.PenSize(std::max(h, 0), std::max(v, 0));
        } else if (op == 0x000B) {
            ovalHeight = int16_t(c.GetBE16());
            ovalWidth = int16_t(c.GetBE16());
            if (c.Failed()) return kPictDamaged;
        } else if (op >= 0x0020 && op <= 0x0023) {
            // The long forms give v then h as words, the short ones h then v as signed bytes from
            // the start point. Opcode 0x0023 from h 10, v 20 with the bytes 0x05 and 0xFE draws to
            // h 15, v 18.
            PictPoint from = penAt;
            if (op == 0x0020 || op == 0x0022) {
                from.v = int16_t(c.GetBE16());
                from.h = int16_t(c.GetBE16());
            }
            PictPoint to;
            if (op == 0x0020 || op == 0x0021) {
                to.v = int16_t(c.GetBE16());
                to.h = int16_t(c.GetBE16());
            } else {
                to.h = from.h + int8_t(c.Get8());
                to.v = from.v + int8_t(c.Get8());
            }
            if (c.Failed()) return kPictDamaged;
            sink.Line(from, to);
            penAt = to;
        } else if ((op >= 0x0040 && op <= 0x0044) || (op >= 0x0050 && op <= 0x0054) ||
                   (op >= 0x0060 && op <= 0x0064)) {
            lastRect = ReadRect(c);
            // The low three bits are the verb: 0x0052 is an oval with verb 2, kErase. The ranges
            // tested above stop at 4, the last verb there is.
            const PictVerb verb = PictVerb(op & 0x07);
            if (op >= 0x0060) {
                const int32_t start = int16_t(c.GetBE16()), angle = int16_t(c.GetBE16());
                if (c.Failed()) return kPictDamaged;
                sink.Arc(verb, lastRect, start, angle);
            } else if (c.Failed()) {
                return kPictDamaged;
            } else if (op >= 0x0050) {
                sink.Oval(verb, lastRect);
            } else {
                sink.RoundRect(verb, lastRect, ovalWidth, ovalHeight);
            }
        } else if ((op >= 0x0048 && op <= 0x004C) || (op >= 0x0058 && op <= 0x005C)) {
            if (op >= 0x0058)
                sink.Oval(PictVerb(op & 0x07), lastRect);
            else
                sink.RoundRect(PictVerb(op & 0x07), lastRect, ovalWidth, ovalHeight);
        } else if (op >= 0x0068 && op <= 0x006C) {
            const int32_t start = int16_t(c.GetBE16()), angle = int16_t(c.GetBE16());
            if (c.Failed()) return kPictDamaged;
            sink.Arc(PictVerb(op & 0x07), lastRect, start, angle);
        } else if (op >= 0x0070 && op <= 0x0074) {
            if (!ReadPolygon(c, &lastPolygon)) return kPictDamaged;
            sink.Polygon(PictVerb(op & 0x07), lastPolygon);
        } else if (op >= 0x0078 && op <= 0x007C) {
            // The points of the last polygon read, or an empty list if there was none, which the
            // sink has to accept.
            sink.Polygon(PictVerb(op & 0x07), lastPolygon);
        } else if (op >= 0x0080 && op <= 0x0084) {
            if (!ReadRegion(c, &lastRegionBounds, &lastRegion)) return kPictDamaged;
            sink.Region(PictVerb(op & 0x07), lastRegionBounds, lastRegion);
        } else if (op >= 0x0088 && op <= 0x008C) {
            sink.Region(PictVerb(op & 0x07), lastRegionBounds, lastRegion);
        } else if (op == 0x001A || op == 0x001B) {
            const uint16_t r = c.GetBE16();
            const uint16_t g = c.GetBE16();
            const uint16_t b = c.GetBE16();
            if (c.Failed()) return kPictDamaged;
            if (op == 0x001A) sink.ForeColour(High(r), High(g), High(b));
            else sink.BackColour(High(r), High(g), High(b));
        } else if (op == 0x0001) {
            // A clip hands over its bounds alone; any rows of its region are passed by length
            // below.
            const int32_t size = int16_t(c.GetBE16());
            const PictRect clip = ReadRect(c);
            if (c.Failed() || size < 10) return kPictDamaged;
            sink.Clip(clip);
        } else if ((op == kPictOpCompressedImage || op == kPictOpUncompressedImage) && gCompressedImageHook) {
            const uint32_t length = c.GetBE32();
            // The length is checked before the span is made, so the hook cannot be given bytes
            // past the picture.
            if (c.Failed() || length > c.Remaining()) return kPictDamaged;
            PictPixels pixels;
            PictRect destination;
            if (gCompressedImageHook(op, std::span<const uint8_t>(c.Here(), length), maxPixels, &pixels,
                                     &destination) &&
                pixels.width > 0 && pixels.height > 0 &&
                pixels.argb.size() == size_t(pixels.width) * size_t(pixels.height))
                sink.Pixels(pixels, PictRect{0, 0, pixels.height, pixels.width},
                            PictRect{0, 0, pixels.height, pixels.width}, destination);
        } else if (op >= 0x0028 && op <= 0x002B) {
            // The relative forms add to the last text's start, not to its end: after 0x0028 at h
            // 20, v 50, opcode 0x002B with 10 and 12 draws at h 30, v 62.
            if (op == 0x0028) {
                penV = int16_t(c.GetBE16());
                penH = int16_t(c.GetBE16());
            } else if (op == 0x0029) {
                penH += int8_t(c.Get8());
            } else if (op == 0x002A) {
                penV += int8_t(c.Get8());
            } else {
                penH += int8_t(c.Get8());
                penV += int8_t(c.Get8());
            }
            const uint8_t count = c.Get8();
            if (c.Failed() || c.Remaining() < count) return kPictDamaged;
            // The view points into the picture's own bytes, so a sink that keeps the text beyond
            // the picture's life must copy it.
            sink.Text(penH, penV, std::string_view(reinterpret_cast<const char*>(c.Here()), count));
        }
        // Going back to the start of the data makes the step independent of how much a branch
        // above read: a polygon reader that stopped early or a clip read in part both end at the
        // opcode's stated length.
        c.MoveTo(at);
        const int64_t length = SkipLength(op, c, version1);
        // A negative length or one past the data: the picture is damaged.
        if (length < 0 || c.Failed() || !c.Skip(size_t(length))) return kPictDamaged;
    }
}

}  // namespace mac
