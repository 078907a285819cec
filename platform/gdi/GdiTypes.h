// The types, records and codes of the drawing layer's GDI-style interface:
// 32-bit object handles, the laid-out records other formats embed (region
// data, bitmap headers, palette entries, logical fonts), and the named codes
// of raster operations, modes, styles and device capabilities.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gdi {

// Objects are 32-bit ids (0 = none); the top byte names the kind, so one
// handle type serves every call that takes "an object".
using HGDIOBJ = uint32_t;
using HDC = HGDIOBJ;
using HPEN = HGDIOBJ;
using HBRUSH = HGDIOBJ;
using HFONT = HGDIOBJ;
using HBITMAP = HGDIOBJ;
using HRGN = HGDIOBJ;
using HPALETTE = HGDIOBJ;
using HENHMETAFILE = HGDIOBJ;

// 0x00BBGGRR; the flag bytes above name palette-relative colours.
using COLORREF = uint32_t;
inline constexpr COLORREF kInvalidColor = 0xFFFFFFFFu;
inline constexpr COLORREF kPaletteRgbFlag = 0x02000000u;
inline constexpr COLORREF kPaletteIndexFlag = 0x01000000u;
constexpr COLORREF Rgb(uint8_t red, uint8_t green, uint8_t blue) {
    return COLORREF(red) | (COLORREF(green) << 8) | (COLORREF(blue) << 16);
}
constexpr uint8_t RedOf(COLORREF c) { return uint8_t(c); }
constexpr uint8_t GreenOf(COLORREF c) { return uint8_t(c >> 8); }
constexpr uint8_t BlueOf(COLORREF c) { return uint8_t(c >> 16); }

// Object kinds (the handle's top byte and GetObjectType's answer).
enum class ObjectType : uint8_t {
    kNone = 0,
    kPen = 1,
    kBrush = 2,
    kDC = 3,
    kPalette = 5,
    kFont = 6,
    kBitmap = 7,
    kRegion = 8,
    kMemoryDC = 10,
    kEnhMetaDC = 12,
    kEnhMetaFile = 13,
};

struct Point {
    int32_t x = 0;
    int32_t y = 0;
};
struct Size {
    int32_t cx = 0;
    int32_t cy = 0;
};
// Right and bottom are outside the rectangle.
struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};
static_assert(sizeof(Rect) == 16);

// --- regions: the data form GetRegionData writes and ExtCreateRegion reads
struct RegionDataHeader {
    uint32_t size = 32;  // of this header
    uint32_t type = 1;   // rectangles
    uint32_t count = 0;
    uint32_t rectanglesSize = 0;  // count x 16
    Rect bounds;
};
static_assert(sizeof(RegionDataHeader) == 32);
inline constexpr uint32_t kRegionDataRectangles = 1;

// CombineRgn's modes and the shapes it answers.
inline constexpr int32_t kRgnAnd = 1;
inline constexpr int32_t kRgnOr = 2;
inline constexpr int32_t kRgnXor = 3;
inline constexpr int32_t kRgnDiff = 4;
inline constexpr int32_t kRgnCopy = 5;
inline constexpr int32_t kRegionError = 0;
inline constexpr int32_t kNullRegion = 1;
inline constexpr int32_t kSimpleRegion = 2;
inline constexpr int32_t kComplexRegion = 3;

// Polygon fill rules.
inline constexpr int32_t kAlternate = 1;
inline constexpr int32_t kWinding = 2;

// --- bitmaps
struct BitmapInfoHeader {
    uint32_t size = 40;
    int32_t width = 0;
    int32_t height = 0;  // negative: the first row is the top one
    uint16_t planes = 1;
    uint16_t bitCount = 0;
    uint32_t compression = 0;  // 0: uncompressed
    uint32_t sizeImage = 0;
    int32_t xPelsPerMeter = 0;
    int32_t yPelsPerMeter = 0;
    uint32_t clrUsed = 0;
    uint32_t clrImportant = 0;
};
static_assert(sizeof(BitmapInfoHeader) == 40);

struct RgbQuad {
    uint8_t blue = 0;
    uint8_t green = 0;
    uint8_t red = 0;
    uint8_t reserved = 0;
};
static_assert(sizeof(RgbQuad) == 4);

// A header followed by its colour table (clrUsed entries, or 2^bitCount for
// 8 bits and less when clrUsed is 0).
struct BitmapInfo {
    BitmapInfoHeader header;
    RgbQuad colors[1];
};

// What GetObject answers for a bitmap.
struct BitmapDescription {
    int32_t type = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t widthBytes = 0;
    uint16_t planes = 1;
    uint16_t bitsPixel = 0;
    void* bits = nullptr;  // a DIB section's pixels, else null
};

inline constexpr uint32_t kDibRgbColors = 0;
inline constexpr uint32_t kCreateBitmapInit = 4;  // CreateDIBitmap: fill from the bits

// --- palettes
struct PaletteEntry {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    uint8_t flags = 0;
};
static_assert(sizeof(PaletteEntry) == 4);
// A version word, a count word, then the entries.
struct LogPaletteHeader {
    uint16_t version = 0x300;
    uint16_t count = 0;
};
static_assert(sizeof(LogPaletteHeader) == 4);

// --- pens and brushes
inline constexpr uint32_t kPenSolid = 0;
inline constexpr uint32_t kPenNull = 5;
inline constexpr uint32_t kPenInsideFrame = 6;
inline constexpr uint32_t kPenStyleMask = 0x0F;
inline constexpr uint32_t kPenEndCapRound = 0x000;
inline constexpr uint32_t kPenEndCapSquare = 0x100;
inline constexpr uint32_t kPenEndCapFlat = 0x200;
inline constexpr uint32_t kPenEndCapMask = 0xF00;
inline constexpr uint32_t kPenJoinRound = 0x0000;
inline constexpr uint32_t kPenJoinBevel = 0x1000;
inline constexpr uint32_t kPenJoinMiter = 0x2000;
inline constexpr uint32_t kPenJoinMask = 0xF000;
inline constexpr uint32_t kPenGeometric = 0x10000;

inline constexpr uint32_t kBrushSolid = 0;
inline constexpr uint32_t kBrushNull = 1;
inline constexpr uint32_t kBrushHatched = 2;
inline constexpr uint32_t kBrushPattern = 3;

inline constexpr uint32_t kHatchHorizontal = 0;
inline constexpr uint32_t kHatchVertical = 1;
inline constexpr uint32_t kHatchForwardDiagonal = 2;
inline constexpr uint32_t kHatchBackwardDiagonal = 3;
inline constexpr uint32_t kHatchCross = 4;
inline constexpr uint32_t kHatchDiagonalCross = 5;

// A brush as ExtCreatePen takes it; `hatch` holds a pattern bitmap for
// kBrushPattern.
struct LogBrush {
    uint32_t style = kBrushSolid;
    COLORREF color = 0;
    uintptr_t hatch = 0;
};

// What GetObject answers for a pen.
struct PenDescription {
    uint32_t style = kPenSolid;
    int32_t width = 0;
    uint32_t brushStyle = kBrushSolid;
    COLORREF color = 0;
    uint32_t hatch = 0;
};

// --- stock objects (GetStockObject)
inline constexpr int32_t kWhiteBrush = 0;
inline constexpr int32_t kLightGrayBrush = 1;
inline constexpr int32_t kGrayBrush = 2;
inline constexpr int32_t kDarkGrayBrush = 3;
inline constexpr int32_t kBlackBrush = 4;
inline constexpr int32_t kNullBrush = 5;
inline constexpr int32_t kWhitePen = 6;
inline constexpr int32_t kBlackPen = 7;
inline constexpr int32_t kNullPen = 8;
inline constexpr int32_t kSystemFont = 13;
inline constexpr int32_t kDefaultPalette = 15;
inline constexpr int32_t kDefaultGuiFont = 17;
// The default palette of every context: twenty fixed colours.
inline constexpr int32_t kDefaultPaletteEntries = 20;

// --- mixes of pens and brushes with the destination (SetROP2)
inline constexpr int32_t kR2Black = 1;
inline constexpr int32_t kR2NotMergePen = 2;
inline constexpr int32_t kR2MaskNotPen = 3;
inline constexpr int32_t kR2NotCopyPen = 4;
inline constexpr int32_t kR2MaskPenNot = 5;
inline constexpr int32_t kR2Not = 6;
inline constexpr int32_t kR2XorPen = 7;
inline constexpr int32_t kR2NotMaskPen = 8;
inline constexpr int32_t kR2MaskPen = 9;
inline constexpr int32_t kR2NotXorPen = 10;
inline constexpr int32_t kR2Nop = 11;
inline constexpr int32_t kR2MergeNotPen = 12;
inline constexpr int32_t kR2CopyPen = 13;
inline constexpr int32_t kR2MergePenNot = 14;
inline constexpr int32_t kR2MergePen = 15;
inline constexpr int32_t kR2White = 16;

// --- raster operations of bit copies: the truth table in bits 16-23
inline constexpr uint32_t kSrcCopy = 0x00CC0020;
inline constexpr uint32_t kSrcPaint = 0x00EE0086;
inline constexpr uint32_t kSrcAnd = 0x008800C6;
inline constexpr uint32_t kSrcInvert = 0x00660046;
inline constexpr uint32_t kSrcErase = 0x00440328;
inline constexpr uint32_t kNotSrcCopy = 0x00330008;
inline constexpr uint32_t kNotSrcErase = 0x001100A6;
inline constexpr uint32_t kMergeCopy = 0x00C000CA;
inline constexpr uint32_t kMergePaint = 0x00BB0226;
inline constexpr uint32_t kPatCopy = 0x00F00021;
inline constexpr uint32_t kPatPaint = 0x00FB0A09;
inline constexpr uint32_t kPatInvert = 0x005A0049;
inline constexpr uint32_t kDstInvert = 0x00550009;
inline constexpr uint32_t kBlackness = 0x00000042;
inline constexpr uint32_t kWhiteness = 0x00FF0062;

// --- background modes, text alignment, stretch modes, map modes
inline constexpr int32_t kTransparent = 1;
inline constexpr int32_t kOpaque = 2;

inline constexpr uint32_t kTextAlignUpdateCp = 1;
inline constexpr uint32_t kTextAlignLeft = 0;
inline constexpr uint32_t kTextAlignRight = 2;
inline constexpr uint32_t kTextAlignCenter = 6;
inline constexpr uint32_t kTextAlignHorizontalMask = 6;
inline constexpr uint32_t kTextAlignTop = 0;
inline constexpr uint32_t kTextAlignBottom = 8;
inline constexpr uint32_t kTextAlignBaseline = 24;
inline constexpr uint32_t kTextAlignVerticalMask = 24;
inline constexpr uint32_t kGdiError = 0xFFFFFFFFu;

inline constexpr int32_t kStretchBlackOnWhite = 1;
inline constexpr int32_t kStretchWhiteOnBlack = 2;
inline constexpr int32_t kStretchColorOnColor = 3;

inline constexpr int32_t kMapText = 1;
inline constexpr int32_t kGraphicsCompatible = 1;
inline constexpr int32_t kGraphicsAdvanced = 2;

inline constexpr uint32_t kLayoutRightToLeft = 1;

// ExtTextOut's options.
inline constexpr uint32_t kTextOpaque = 2;
inline constexpr uint32_t kTextClipped = 4;

// ExtFloodFill's kinds.
inline constexpr uint32_t kFloodFillBorder = 0;
inline constexpr uint32_t kFloodFillSurface = 1;

// --- device capabilities (GetDeviceCaps)
inline constexpr int32_t kCapsTechnology = 2;
inline constexpr int32_t kCapsHorzSize = 4;  // millimetres
inline constexpr int32_t kCapsVertSize = 6;
inline constexpr int32_t kCapsHorzRes = 8;  // pixels
inline constexpr int32_t kCapsVertRes = 10;
inline constexpr int32_t kCapsBitsPixel = 12;
inline constexpr int32_t kCapsPlanes = 14;
inline constexpr int32_t kCapsNumColors = 24;
inline constexpr int32_t kCapsRasterCaps = 38;
inline constexpr int32_t kCapsLogPixelsX = 88;
inline constexpr int32_t kCapsLogPixelsY = 90;
inline constexpr int32_t kCapsSizePalette = 104;

inline constexpr int32_t kTechnologyRasterDisplay = 1;
inline constexpr int32_t kTechnologyRasterPrinter = 2;
inline constexpr int32_t kTechnologyMetafile = 5;
inline constexpr int32_t kRasterCapsPalette = 0x0100;

// What a device reports of itself; an information context is made from one.
struct DeviceMetrics {
    int32_t horzRes = 0;
    int32_t vertRes = 0;
    int32_t horzSizeMm = 0;
    int32_t vertSizeMm = 0;
    int32_t logPixelsX = 96;
    int32_t logPixelsY = 96;
    int32_t bitsPixel = 32;
    int32_t planes = 1;
    int32_t numColors = -1;  // -1: more than 256
    int32_t technology = kTechnologyRasterDisplay;
};

// --- fonts
inline constexpr int32_t kFaceNameUnits = 32;
struct LogFont {
    int32_t height = 0;  // negative: the em size in pixels; positive: the cell height
    int32_t width = 0;
    int32_t escapement = 0;  // tenths of a degree, counter-clockwise
    int32_t orientation = 0;
    int32_t weight = 400;
    uint8_t italic = 0;
    uint8_t underline = 0;
    uint8_t strikeOut = 0;
    uint8_t charSet = 0;
    uint8_t outPrecision = 0;
    uint8_t clipPrecision = 0;
    uint8_t quality = 0;
    uint8_t pitchAndFamily = 0;
    char16_t faceName[kFaceNameUnits] = {};
};
static_assert(sizeof(LogFont) == 92);
static_assert(offsetof(LogFont, faceName) == 28);
inline constexpr int32_t kWeightNormal = 400;
inline constexpr int32_t kWeightBold = 700;
inline constexpr uint8_t kSymbolCharSet = 2;

inline constexpr uint8_t kTextMetricTrueType = 0x04;
struct TextMetrics {
    int32_t height = 0;
    int32_t ascent = 0;
    int32_t descent = 0;
    int32_t internalLeading = 0;
    int32_t externalLeading = 0;
    int32_t aveCharWidth = 0;
    int32_t maxCharWidth = 0;
    int32_t weight = 0;
    uint8_t italic = 0;
    uint8_t underlined = 0;
    uint8_t pitchAndFamily = 0;
    uint8_t charSet = 0;
};

// DrawText's format bits.
inline constexpr uint32_t kDrawTextCenter = 0x1;
inline constexpr uint32_t kDrawTextRight = 0x2;
inline constexpr uint32_t kDrawTextVCenter = 0x4;
inline constexpr uint32_t kDrawTextBottom = 0x8;
inline constexpr uint32_t kDrawTextWordBreak = 0x10;
inline constexpr uint32_t kDrawTextSingleLine = 0x20;
inline constexpr uint32_t kDrawTextNoClip = 0x100;
inline constexpr uint32_t kDrawTextCalcRect = 0x400;
inline constexpr uint32_t kDrawTextNoPrefix = 0x800;
inline constexpr uint32_t kDrawTextEditControl = 0x2000;

// --- blending (AlphaBlend)
inline constexpr uint8_t kBlendSourceOver = 0;
inline constexpr uint8_t kBlendSourceAlpha = 1;
struct BlendFunction {
    uint8_t op = kBlendSourceOver;
    uint8_t flags = 0;
    uint8_t sourceConstantAlpha = 255;
    uint8_t alphaFormat = 0;  // kBlendSourceAlpha: the source has premultiplied alpha
};
static_assert(sizeof(BlendFunction) == 4);

}  // namespace gdi
