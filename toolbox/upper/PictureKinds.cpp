// The picture-format number tables.
#include "toolbox/upper/PictureKinds.h"

namespace {

constexpr int32_t Code(const char (&c)[5]) {
    return int32_t((uint32_t(uint8_t(c[0])) << 24) | (uint32_t(uint8_t(c[1])) << 16) |
                   (uint32_t(uint8_t(c[2])) << 8) | uint32_t(uint8_t(c[3])));
}

struct CodeKind {
    int32_t code;
    int32_t kind;
};

// PNG and Photoshop have numbers but no code here: their data is recognised
// by content, not by a code.
constexpr CodeKind kCodes[] = {
    {Code("PICT"), kPictureKindPICT}, {Code("EMF "), kPictureKindEMF},
    {Code("WMF "), kPictureKindWMF},  {Code("DXF "), kPictureKindDXF},
    {Code("EPSF"), kPictureKindEPSF}, {Code("BMP "), kPictureKindBMP},
    {Code("GIF "), kPictureKindGIF},  {Code("PCX "), kPictureKindPCX},
    {Code("JPEG"), kPictureKindJPEG}, {Code("TIFF"), kPictureKindTIFF},
    {Code("QTIM"), kPictureKindQuickTime},
};

constexpr CodeKind kImporterTypes[] = {
    {Code("PICT"), kPictureKindPICT}, {Code("BMPf"), kPictureKindBMP},
    {Code("GIFf"), kPictureKindGIF},  {Code("JPEG"), kPictureKindJPEG},
    {Code("TIFF"), kPictureKindTIFF}, {Code("PNGf"), kPictureKindPNG},
    {Code("8BPS"), kPictureKindPhotoshop},
};

}  // namespace

int32_t PictureKindFromCode(int32_t code) {
    for (const CodeKind& row : kCodes) {
        if (row.code == code) return row.kind;
    }
    return kPictureKindUnknown;
}

int32_t ImporterTypeFromKind(int32_t kind) {
    for (const CodeKind& row : kImporterTypes) {
        if (row.kind == kind) return row.code;
    }
    return 0;
}
