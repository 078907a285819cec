// The picture parsers and the PICT opcode scans (see PictParser.h).
#include "ui/pictures/PictParser.h"

#include <array>

#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/HandleLock.h"
#include "toolbox/streams/StreamErrors.h"
#include "toolbox/streams/VPtrStream.h"
#include "toolbox/streams/VStream.h"
#include "ui/pictures/VImageData.h"

namespace {

// Walks the opcodes of a PICT by reading a word, working out how much data follows it and skipping
// that. OpcodeDataLength does the working out, with a helper for each kind of data whose length
// lies inside it; VPictParser adds the bounds check and the searches, and the scans at the end run
// a parser over a picture in memory. They share the stream's position: a helper consumes what it
// must read and answers what is left to skip. The stream must be big-endian, which Open sees to,
// so Open comes before any search. The rest maps file types to formats and formats to parsers.
constexpr uint32_t FourCc(const char (&s)[5]) {
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
           uint32_t(uint8_t(s[3]));
}

// A negative count is refused, so a damaged length cannot move the stream backwards and make a
// scan loop.
bool Skip(VStream& stream, int32_t count) { return count >= 0 && stream.SetPosByOffset(count) == 0; }

// Sign-extends the word. ok is set to false on failure and never back to true, so several reads
// can share one flag and be tested once at the end.
int32_t Word(VStream& stream, bool* ok) {
    int16_t v = 0;
    if (stream.ReadWord(&v) != 0) *ok = false;
    return v;
}

// The count of a packed row: a word when the rows are longer than 250
// bytes, else an unsigned byte.
int32_t RowCount(VStream& stream, int32_t rowBytes, bool* ok) {
    // The cast undoes the sign extension: a count of 0x8001 is 32769, not negative.
    if (rowBytes > 250) return uint16_t(Word(stream, ok));
    uint8_t b = 0;
    if (stream.ReadByte(&b) != 0) *ok = false;
    return b;
}

// Skips `rows` packed rows; false on a failed read or skip.
bool SkipPackedRows(VStream& stream, int32_t rows, int32_t rowBytes) {
    for (int32_t r = 0; r < rows; ++r) {
        bool ok = true;
        const int32_t count = RowCount(stream, rowBytes, &ok);
        if (!ok || !Skip(stream, count)) return false;
    }
    return true;
}

// A colour table's head, then its entries.
bool SkipColourTable(VStream& stream) {
    bool ok = true;
    if (!Skip(stream, 6)) return false;
    // The stored number is the entry count less one: 255 means 256 entries, 2048 bytes to skip,
    // and -1 an empty table.
    const int32_t n = Word(stream, &ok);
    return ok && n >= -1 && Skip(stream, 8 * (n + 1));
}

// Called once the pixels are consumed, so the pad byte is all that can be left: 1 at an odd
// position, 0 at an even one. The error test also catches earlier skips whose result was not
// looked at.
int32_t PadAfterPixels(VStream& stream) {
    if (stream.GetError() != 0) return -1;
    return (stream.GetPos() & 1) ? 1 : 0;
}

int32_t PixelPatternLength(VStream& stream) {
    bool ok = true;
    const int32_t type = Word(stream, &ok);
    if (!ok) return -1;
    // This type has no pixel map, so its length is fixed.
    if (type == 2) return 14;
    if (!Skip(stream, 8)) return -1;
    // The pixel map: row bytes, bounds, then the rest of its 50 bytes.
    const int32_t rowBytes = Word(stream, &ok) & 0x3FFF;
    const int32_t top = Word(stream, &ok);
    Skip(stream, 2);
    const int32_t bottom = Word(stream, &ok);
    if (!ok || !Skip(stream, 50 - 8) || !SkipColourTable(stream)) return -1;
    const int32_t rows = bottom - top;
    if (rows < 0) return -1;
    // Short rows are unpacked, so their size is a plain product, left for the caller to skip.
    // Packed rows each tell their own size and have to be walked here, which leaves nothing.
    if (rowBytes < 8) return rowBytes * rows;
    return SkipPackedRows(stream, rows, rowBytes) ? 0 : -1;
}

int32_t PackedBitsLength(VStream& stream) {
    bool ok = true;
    // The mask drops the flag bits above the row bytes: 0x8008, a pixel map with rows of 8 bytes,
    // gives 8.
    const int32_t rowBytes = Word(stream, &ok) & 0x3FFF;
    Skip(stream, 4);  // top and left
    const int32_t bottom = Word(stream, &ok);
    Word(stream, &ok);  // right
    // The rest of the pixel map, its colour table, both rectangles, the mode.
    if (!ok || !Skip(stream, 36) || !SkipColourTable(stream) || !Skip(stream, 18)) return -1;
    if (bottom < 0) return -1;
    // Rows under 8 bytes carry no counts: 4 bytes by 10 rows is a skip of 40.
    if (rowBytes < 8) {
        if (!Skip(stream, rowBytes * bottom)) return -1;
    } else if (!SkipPackedRows(stream, bottom, rowBytes)) {
        return -1;
    }
    return PadAfterPixels(stream);
}

int32_t DirectBitsLength(VStream& stream) {
    bool ok = true;
    Skip(stream, 4);  // base address
    const int32_t rowBytes = Word(stream, &ok) & 0x3FFF;
    Skip(stream, 4);
    const int32_t bottom = Word(stream, &ok);
    const int32_t right = Word(stream, &ok);
    Skip(stream, 2);  // version
    const int32_t packType = Word(stream, &ok);
    // The 50 bytes are the remaining 32 of the pixel map, two rectangles of 8 and the mode word;
    // direct pixels have no colour table.
    if (!ok || !Skip(stream, 50) || bottom < 0 || right < 0) return -1;
    // Type 1 is unpacked 16-bit pixels, so 10 by 4 of them take 80 bytes. Type 4 has packed rows,
    // each with its count. For another type the length is not known, and -1 ends the scan.
    if (packType == 1) {
        if (!Skip(stream, right * bottom * 2)) return -1;
    } else if (packType == 4) {
        if (!SkipPackedRows(stream, bottom, rowBytes)) return -1;
    } else {
        return -1;
    }
    return PadAfterPixels(stream);
}

// skip is the number of bytes before the count byte. With the position at 21 after the count and a
// count of 4, the text ends at 25, so the answer is 5 and the next opcode is at 26.
int32_t TextLength(VStream& stream, int32_t skip) {
    if (!Skip(stream, skip)) return -1;
    uint8_t count = 0;
    if (stream.ReadByte(&count) != 0) return -1;
    // The pad brings the next opcode to an even offset.
    return count + ((stream.GetPos() + count) & 1);
}

// Lengths that follow from the opcode alone; nothing is read. They are all even, so no padding is
// added. An opcode not listed answers -1, which stops a scan, since the next opcode cannot be
// located.
int32_t FixedLength(uint16_t op) {
    switch (op) {
        case 0x0000: case 0x0017: case 0x0018: case 0x0019: case 0x001C: case 0x001E: return 0;
        case 0x0003: case 0x0004: case 0x0005: case 0x0008: case 0x000D: case 0x0011: case 0x0015: case 0x0016:
        case 0x0023: return 2;
        case 0x0006: case 0x0007: case 0x000B: case 0x000C: case 0x000E: case 0x000F: case 0x0021: return 4;
        case 0x001A: case 0x001B: case 0x001D: case 0x001F: case 0x0022: return 6;
        case 0x0002: case 0x0009: case 0x000A: case 0x0010: case 0x0020: return 8;
        case 0x002D: return 10;
        case 0x002E: return 8;
        case 0x00A0: return 2;
        case 0x00CF: return 0;
        case 0x0100: case 0x01FF: return 2;
        case 0x0200: return 4;
        case 0x02FF: return 2;
        case 0x0B00: return 0;
        case 0x0BFF: return 22;
        case 0x0C00: case 0x0C01: return 24;
        case 0x7F00: case 0x7FFF: return 254;
        default: break;
    }
    // Shapes with a rectangle of their own carry its 8 bytes; the forms that reuse the last
    // rectangle carry nothing.
    if (op >= 0x0030 && op <= 0x0037) return 8;
    if ((op >= 0x0038 && op <= 0x003F) || (op >= 0x0048 && op <= 0x004F) || (op >= 0x0058 && op <= 0x005F) ||
        (op >= 0x0078 && op <= 0x007F) || (op >= 0x0088 && op <= 0x008F) || (op >= 0x8000 && op <= 0x80FF))
        return 0;
    if ((op >= 0x0040 && op <= 0x0047) || (op >= 0x0050 && op <= 0x0057)) return 8;
    if ((op >= 0x0060 && op <= 0x0064) || op == 0x0067) return 12;
    if (op >= 0x0068 && op <= 0x006F) return 4;
    return -1;
}

}  // namespace

int32_t OpcodeDataLength(VStream& stream, int16_t opcode) {
    const uint16_t op = uint16_t(opcode);
    bool ok = true;
    // The size word counts itself: a rectangular clip says 10, of which 8 bytes are left.
    if (op == 0x0001 || (op >= 0x0070 && op <= 0x0077) || (op >= 0x0080 && op <= 0x0087)) {
        const int32_t size = Word(stream, &ok);
        return ok ? size - 2 : -1;
    }
    // Here the length word does not count itself, so it is answered as read.
    if ((op >= 0x0024 && op <= 0x0027) || op == 0x002F || (op >= 0x0092 && op <= 0x0097) ||
        (op >= 0x009C && op <= 0x009F) || op == 0x00A2 || op == 0x00AF) {
        const int32_t length = Word(stream, &ok);
        return ok ? length : -1;
    }
    // The comment's kind comes before its size.
    if (op == 0x00A1) {
        if (!Skip(stream, 2)) return -1;
        const int32_t size = Word(stream, &ok);
        return ok ? size : -1;
    }
    // A 32-bit length; one of 0x80000000 or more reads as negative and is refused by SkipData.
    if (op == 0x00D0 || op == 0x00FE || op == 0x8100 || op == 0x8201 || op == 0xFFFF) {
        int32_t length = 0;
        return stream.ReadLong(&length) == 0 ? length : -1;
    }
    switch (op) {
        case 0x0028: return TextLength(stream, 4);
        case 0x0029: case 0x002A: return TextLength(stream, 1);
        case 0x002B: return TextLength(stream, 2);
        case 0x002C: return TextLength(stream, 4);
        case 0x0012: case 0x0013: case 0x0014: return PixelPatternLength(stream);
        case 0x0098: return PackedBitsLength(stream);
        case 0x009A: return DirectBitsLength(stream);
        default: return FixedLength(op);
    }
}

// ---- the PICT parser

VPictParser::~VPictParser() { Close(); }

int16_t VPictParser::Open() {
    if (IsOpen()) return kStreamErrAlreadyOpen;
    if (!fStream) return kStreamErrMissing;
    const int16_t error = fStream->OpenReading();
    if (error == 0) {
        // The size doubles as the open flag, -1 meaning closed, and as the limit SkipData checks
        // against.
        fOpenSize = fStream->GetSize();
        int32_t streamOrder = 0, hostOrder = 0;
        fStream->GetByteOrder(&streamOrder, &hostOrder);
        fStream->SetByteOrder(kByteOrderBig, hostOrder);
    }
    return error;
}

void VPictParser::Close() {
    // Makes a second call harmless, so the destructor can close a parser that its user has closed
    // already. The stream has to outlive an open parser.
    if (!IsOpen()) return;
    fStream->CloseReading();
    fOpenSize = -1;
}

bool VPictParser::SkipData(int16_t opcode) {
    const int32_t length = OpcodeDataLength(*fStream, opcode);
    if (length < 0 || fStream->GetError() != 0) return false;
    const int32_t position = fStream->GetPos();
    // The position is taken after the length was read, as reading it moves the stream. Subtracting
    // avoids the overflow that position + length could meet: with 100 bytes and position 90, a
    // length of 12 is over the 10 left.
    if (position < 0 || length > fOpenSize - position) return false;
    return fStream->SetPosByOffset(length) == 0;
}

int32_t VPictParser::FindOpcode(int16_t opcode) {
    if (!IsOpen()) return -1;
    // Position 0 stands for a fresh search, so callers rewind with SetPos(0). From another
    // position the search carries on, which lets a caller call again until it gets -1.
    if (fStream->GetPos() == 0) fStream->SetPos(FirstOpcode());
    int32_t found = -1;
    for (;;) {
        int16_t word = 0;
        if (fStream->ReadWord(&word) != 0) break;
        if (word == opcode) {
            // Steps back over the word just read, so the answer is the offset of the opcode
            // itself. The search then goes on with the word after it.
            found = fStream->GetPos() - 2;
            continue;
        }
        // The end opcode has no known length, so SkipData would stop the search at it; it is
        // passed over and the search runs on until a read or a skip fails.
        if (word == kPictOpEnd) continue;
        if (!SkipData(word)) break;
    }
    return found;
}

bool VPictParser::ContainsAnyOpcode(std::span<const int16_t> opcodes) {
    if (opcodes.empty() || !IsOpen()) return false;
    // Unlike FindOpcode, this starts over on each call, wherever the stream stands.
    fStream->SetPos(FirstOpcode());
    int32_t streamOrder = 0, hostOrder = 0;
    fStream->GetByteOrder(&streamOrder, &hostOrder);
    fStream->SetByteOrder(kByteOrderBig, hostOrder);
    bool matched = false;
    for (;;) {
        int16_t word = 0;
        if (fStream->ReadWord(&word) != 0) break;
        bool listed = false;
        for (const int16_t op : opcodes) listed = listed || op == word;
        // Compared before any skipping, so a listed opcode needs no known length: OpcodeDataLength
        // answers -1 for 0x8200, and it is still found.
        if (listed) {
            matched = true;
            continue;
        }
        // After a match every following word is compared, unskipped.
        if (matched || word == kPictOpEnd) continue;
        if (!SkipData(word)) break;
    }
    return matched;
}

// Just the PICT parser can be opened; the others are made but answer kParserNotSupported from
// Open, so a caller has to test for null and for that error. The parser keeps the stream pointer
// and does not delete it.
VImageParser* NewImageParser(int32_t format, VStream* stream, bool hasFileHeader) {
    switch (format) {
        case kImageFormatPict:
        case kImageFormatQuickTime: return new VPictParser(stream, hasFileHeader);
        case kImageFormatEmf: return new VEmfParser(stream, hasFileHeader);
        case kImageFormatWmf: return new VWmfParser(stream, hasFileHeader);
        case kImageFormatDxf: return new VDxfParser(stream, hasFileHeader);
        case kImageFormatEpsf: return new VEpsfParser(stream, hasFileHeader);
        case kImageFormatBmp: return new VBmpParser(stream, hasFileHeader);
        case kImageFormatGif: return new VGifParser(stream, hasFileHeader);
        case kImageFormatPcx: return new VPcxParser(stream, hasFileHeader);
        case kImageFormatJpeg: return new VJpegParser(stream, hasFileHeader);
        case kImageFormatTiff: return new VTiffParser(stream, hasFileHeader);
        case kImageFormatPixels: return new VPixelParser(stream, hasFileHeader);
        default: return nullptr;
    }
}

int32_t ImageFormatOfFileType(uint32_t fileType) {
    struct Entry {
        uint32_t type;
        int32_t format;
    };
    static constexpr Entry kTypes[] = {
        {FourCc("PICT"), kImageFormatPict}, {FourCc("EMF "), kImageFormatEmf},  {FourCc("WMF "), kImageFormatWmf},
        {FourCc("DXF "), kImageFormatDxf},  {FourCc("EPSF"), kImageFormatEpsf}, {FourCc("BMP "), kImageFormatBmp},
        {FourCc("GIF "), kImageFormatGif},  {FourCc("PCX "), kImageFormatPcx},  {FourCc("JPEG"), kImageFormatJpeg},
        {FourCc("TIFF"), kImageFormatTiff}, {FourCc("QTIM"), kImageFormatQuickTime},
    };
    // Types compare as whole 32-bit values with the first character highest, 'PICT' being
    // 0x50494354. Case and the trailing space of a three-letter type count.
    for (const Entry& e : kTypes)
        if (e.type == fileType) return e.format;
    return 0;
}

// ---- the scans over whole pictures

bool CapPictComponentSize(Handle picture) {
    if (!picture || !mac::IsValidHandle(picture)) return false;
    // The lock keeps the block from moving while bytes and the stream point into it.
    mac::HandleLock lock(picture);
    uint8_t* bytes = lock.Data();
    const int32_t size = mac::GetHandleSize(picture);
    if (!bytes || size <= 0) return false;
    VPtrStream stream(bytes, size);
    VPictParser parser(&stream, false);
    if (parser.Open() != 0) return false;
    bool changed = false;
    // FindOpcode looks for one opcode at a time, so each gets its own pass from the start.
    for (const int16_t opcode : {kPictOpDirectBitsRect, kPictOpDirectBitsRgn}) {
        stream.SetPos(0);
        for (;;) {
            const int32_t p = parser.FindOpcode(opcode);
            if (p < 0) break;
            // The field is two bytes, so its second one must lie inside too: with 100 bytes, p =
            // 60 reaches byte 99 and is taken, p = 61 is not.
            if (p > 0 && p < size && p + kComponentSizeOffset + 1 < size) {
                const int16_t componentSize = int16_t(mac::LoadBE16(bytes + p + kComponentSizeOffset));
                if (componentSize > 8) {
                    // Written in place, so the picture keeps its size and the offsets found stay
                    // valid.
                    mac::StoreBE16(bytes + p + kComponentSizeOffset, 8);
                    changed = true;
                }
            }
        }
    }
    parser.Close();
    return changed;
}

bool PictHasOwnComment(std::span<const uint8_t> picture) {
    VPtrStream stream(picture.data(), int32_t(picture.size()));
    VPictParser parser(&stream, false);
    if (parser.Open() != 0) return false;
    bool found = false;
    for (;;) {
        const int32_t p = parser.FindOpcode(kPictOpLongComment);
        if (p <= 0) break;
        // FindOpcode has read on past the match, so the stream goes back to it; the first word
        // read below is the opcode itself.
        stream.SetPos(p);
        bool ok = true;
        Word(stream, &ok);
        const int32_t kind = Word(stream, &ok);
        const int32_t commentSize = Word(stream, &ok);
        if (!ok) break;
        if (kind == kOwnCommentKind) {
            int32_t code = 0;
            // The size is tested first, so a comment too short for the code is not read beyond its
            // end.
            if (commentSize >= 4 && stream.ReadLong(&code) == 0 && uint32_t(code) == kOwnCommentCode) {
                found = true;
                break;
            }
            // The code's 4 bytes are already read. For a size of 2 this is a skip of -2, which
            // Skip refuses, and the search ends.
            if (!Skip(stream, commentSize - 4)) break;
        } else if (!Skip(stream, commentSize)) {
            break;
        }
    }
    parser.Close();
    return found;
}

bool PictHasQuickTimeData(std::span<const uint8_t> picture) {
    VPtrStream stream(picture.data(), int32_t(picture.size()));
    VPictParser parser(&stream, false);
    if (parser.Open() != 0) return false;
    static constexpr std::array<int16_t, 2> kOpcodes = {kPictOpCompressedQuickTime, kPictOpUncompressedQuickTime};
    const bool found = parser.ContainsAnyOpcode(kOpcodes);
    parser.Close();
    return found;
}
