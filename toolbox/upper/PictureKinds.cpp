// The picture-format number tables.
#include "toolbox/upper/PictureKinds.h"

#include "platform/toolbox/FourCharCode.h"

namespace {

using mac::FourCharCode;

// Translates between picture-kind numbers and four-character codes by scanning two fixed tables,
// one searched by code and the other by kind. The tables spell some formats differently, so
// neither can stand in for the other.
struct CodeKind {
    uint32_t code;
    int32_t kind;
};

// PNG and Photoshop have numbers but no code here: their data is recognised
// by content, not by a code.
constexpr CodeKind kCodes[] = {
    {FourCharCode("PICT"), kPictureKindPICT},      {FourCharCode("EMF "), kPictureKindEMF},
    {FourCharCode("WMF "), kPictureKindWMF},       {FourCharCode("DXF "), kPictureKindDXF},
    {FourCharCode("EPSF"), kPictureKindEPSF},      {FourCharCode("BMP "), kPictureKindBMP},
    {FourCharCode("GIF "), kPictureKindGIF},       {FourCharCode("PCX "), kPictureKindPCX},
    {FourCharCode("JPEG"), kPictureKindJPEG},      {FourCharCode("TIFF"), kPictureKindTIFF},
    {FourCharCode("QTIM"), kPictureKindQuickTime},
};

// Kinds without a row here, such as EMF or PCX, make ImporterTypeFromKind answer 0.
constexpr CodeKind kImporterTypes[] = {
    {FourCharCode("PICT"), kPictureKindPICT},      {FourCharCode("BMPf"), kPictureKindBMP},
    {FourCharCode("GIFf"), kPictureKindGIF},       {FourCharCode("JPEG"), kPictureKindJPEG},
    {FourCharCode("TIFF"), kPictureKindTIFF},      {FourCharCode("PNGf"), kPictureKindPNG},
    {FourCharCode("8BPS"), kPictureKindPhotoshop},
};

}  // namespace

// The trailing space is part of a code: 'GIF ' matches, 'GIFf' gives kPictureKindUnknown.
int32_t PictureKindFromCode(int32_t code) {
    for (const CodeKind& row : kCodes) {
        if (row.code == uint32_t(code)) return row.kind;
    }
    return kPictureKindUnknown;
}

// Not the inverse of PictureKindFromCode: 'BMP ' gives kPictureKindBMP there, which comes back
// from here as 'BMPf'.
int32_t ImporterTypeFromKind(int32_t kind) {
    for (const CodeKind& row : kImporterTypes) {
        if (row.kind == kind) return int32_t(row.code);
    }
    return 0;
}
