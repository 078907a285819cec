// The picture parsers: one a format, made by the format a file's type
// names. Only the PICT parser works: it walks the opcodes of a version 2
// PICT to find opcodes, to cap the component size of direct pixel maps and
// to tell whether a picture carries our own comment or compressed images.
// A length read as negative or beyond the data ends a scan.
#pragma once

#include <cstdint>
#include <span>

#include "platform/toolbox/Memory.h"
#include "toolbox/objects/VObject.h"

class VImageData;
class VStream;

// Format codes no data class holds, known by parsers and file types.
inline constexpr int32_t kImageFormatDxf = 4;
inline constexpr int32_t kImageFormatEpsf = 5;
inline constexpr int32_t kImageFormatBmp = 100;
inline constexpr int32_t kImageFormatGif = 101;
inline constexpr int32_t kImageFormatPcx = 102;
inline constexpr int32_t kImageFormatJpeg = 103;
inline constexpr int32_t kImageFormatTiff = 104;
inline constexpr int32_t kImageFormatPng = 107;
inline constexpr int32_t kImageFormatPhotoshop = 108;

// The answer of a parser that does no work.
inline constexpr int16_t kParserNotSupported = -2;
// The size of a PICT file's leading header.
inline constexpr int32_t kPictFileHeaderBytes = 512;
// The offset of the first opcode of a version 2 PICT held in memory.
inline constexpr int32_t kPictFirstOpcode = 10;

// PICT opcodes the scans look for.
inline constexpr int16_t kPictOpEnd = 0x00FF;
inline constexpr int16_t kPictOpLongComment = 0x00A1;
inline constexpr int16_t kPictOpDirectBitsRect = 0x009A;
inline constexpr int16_t kPictOpDirectBitsRgn = 0x009B;
inline constexpr int16_t kPictOpCompressedQuickTime = int16_t(0x8200);
inline constexpr int16_t kPictOpUncompressedQuickTime = int16_t(0x8201);
// Our own long comment: kind 100, then these four characters.
inline constexpr int16_t kOwnCommentKind = 100;
inline constexpr uint32_t kOwnCommentCode = 0x51373035;  // 'Q705'
// The component size field of a direct pixel map, from its opcode word.
inline constexpr int32_t kComponentSizeOffset = 38;

class VImageParser : public VObject {
public:
    VImageParser(VStream* stream, bool hasFileHeader) : fStream(stream), fHasFileHeader(hasFileHeader) {}

    virtual int32_t GetInfo() { return 0; }
    virtual VImageData* ParseAsPict() { return nullptr; }
    virtual VImageData* ParseAsImage() { return nullptr; }
    virtual int16_t Open() { return kParserNotSupported; }
    virtual void Close() {}

protected:
    VStream* fStream;
    bool fHasFileHeader;
};

class VPictParser : public VImageParser {
public:
    using VImageParser::VImageParser;
    ~VPictParser() override;

    // 202 when already open; else the stream's opening error, the stream
    // set to big-endian order.
    int16_t Open() override;
    void Close() override;
    bool IsOpen() const { return fOpenSize >= 0; }

    // The position of the last match of the opcode from where the stream
    // stands (the first opcode when it stands at 0); -1 for none.
    int32_t FindOpcode(int16_t opcode);
    // Whether any of the opcodes occurs, from the first opcode on.
    bool ContainsAnyOpcode(std::span<const int16_t> opcodes);

private:
    int32_t FirstOpcode() const { return fHasFileHeader ? kPictFileHeaderBytes + kPictFirstOpcode : kPictFirstOpcode; }
    // Skips an opcode's data; false (the scan ends) for a length that is
    // unknown, negative or past the data.
    bool SkipData(int16_t opcode);

    int32_t fOpenSize = -1;
};

// The parsers of the other formats report "not supported".
#define Q7_PLACEHOLDER_PARSER(name) \
    class name : public VImageParser { \
    public: \
        using VImageParser::VImageParser; \
    }
Q7_PLACEHOLDER_PARSER(VEmfParser);
Q7_PLACEHOLDER_PARSER(VWmfParser);
Q7_PLACEHOLDER_PARSER(VDxfParser);
Q7_PLACEHOLDER_PARSER(VEpsfParser);
Q7_PLACEHOLDER_PARSER(VBmpParser);
Q7_PLACEHOLDER_PARSER(VGifParser);
Q7_PLACEHOLDER_PARSER(VPcxParser);
Q7_PLACEHOLDER_PARSER(VJpegParser);
Q7_PLACEHOLDER_PARSER(VTiffParser);
Q7_PLACEHOLDER_PARSER(VPixelParser);
#undef Q7_PLACEHOLDER_PARSER

// A new parser for the format (the caller's), none for a code without one.
VImageParser* NewImageParser(int32_t format, VStream* stream, bool hasFileHeader);
// The format code of a file's four-character type; 0 for none.
int32_t ImageFormatOfFileType(uint32_t fileType);

// The number of bytes that follow an opcode, after those it read itself to
// know; -1 when the opcode's length is not known or cannot be read.
int32_t OpcodeDataLength(VStream& stream, int16_t opcode);

// Caps the component size of direct pixel maps at 8; true when the
// picture (a toolbox PICT) changed. The handle's state is kept.
bool CapPictComponentSize(Handle picture);
// Whether the PICT bytes (header in any order) hold our own long comment,
// or QuickTime image opcodes.
bool PictHasOwnComment(std::span<const uint8_t> picture);
bool PictHasQuickTimeData(std::span<const uint8_t> picture);
