// The painter's state: construction and attachment, looks and colours,
// patterns and modes, the objects made from them and their paired
// selections, origin, zoom and device scale, and the clip (see VPainter.h).
#include "ui/graphics/VPainter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/gdi/Gdi.h"
#include "platform/toolbox/ObjectRegistry.h"
#include "toolbox/system/VFontList.h"
#include "ui/graphics/PainterModule.h"
#include "ui/graphics/VFrameGeometry.h"
#include "ui/graphics/VLookHandler.h"
#include "ui/graphics/VRegion.h"
#include "ui/graphics/VShape.h"

namespace {

// A key that no pattern or pen state matches, so that the first setter
// after an attachment always stores a change.
constexpr Pattern8 kUnsetPattern{0x78, 0x56, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12};
constexpr gdi::COLORREF kUnsetColor = 0xFFFFFFFFu;
constexpr gdi::COLORREF kPaletteFlag = gdi::kPaletteRgbFlag;
// Baseline alignment with the current position updated.
constexpr uint32_t kPainterTextAlign = gdi::kTextAlignBaseline | gdi::kTextAlignUpdateCp;

constexpr Pattern8 kStandardPatterns[13] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88}, {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA},
    {0xDD, 0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD, 0x77}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0xFF},
    {0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88}, {0x88, 0x88, 0x88, 0xFF, 0x88, 0x88, 0x88, 0xFF},
    {0x08, 0x04, 0x02, 0x01, 0x80, 0x40, 0x20, 0x10}, {0x10, 0x20, 0x40, 0x80, 0x01, 0x02, 0x04, 0x08},
    {0x10, 0x28, 0x44, 0x82, 0x01, 0x82, 0x44, 0x28},
};

bool AllBytes(const Pattern8& p, uint8_t v) {
    for (uint8_t b : p)
        if (b != v) return false;
    return true;
}

// Rows of a pattern as the rows of a monochrome bitmap (16-bit rows),
// complemented: the set pattern bits become 0 bits, drawn in the text
// colour.
gdi::HBITMAP PatternBitmap(const Pattern8& p) {
    uint8_t rows[16] = {};
    for (size_t i = 0; i < 8; ++i) rows[2 * i] = uint8_t(~p[i]);
    return gdi::CreateBitmap(8, 8, 1, 1, rows);
}

inline uint64_t PatternWord(const Pattern8& p) {
    uint64_t word = 0;
    std::memcpy(&word, p.data(), sizeof word);
    return word;
}

// How MakeBrush reads a pattern.
enum class BrushKind { kSolid, kWhite, kHatch, kLightGray, kGray, kDarkGray, kPattern };

struct BrushRow {
    Pattern8 rows;
    BrushKind kind;
    uint32_t hatch;
};

constexpr BrushRow kBrushTable[] = {
    {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, BrushKind::kSolid, 0},
    {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, BrushKind::kWhite, 0},
    {{0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11}, BrushKind::kHatch, gdi::kHatchVertical},
    {{0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22}, BrushKind::kHatch, gdi::kHatchVertical},
    {{0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44}, BrushKind::kHatch, gdi::kHatchVertical},
    {{0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88}, BrushKind::kHatch, gdi::kHatchVertical},
    {{0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00}, BrushKind::kHatch, gdi::kHatchHorizontal},
    {{0x00, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00}, BrushKind::kHatch, gdi::kHatchHorizontal},
    {{0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00}, BrushKind::kHatch, gdi::kHatchHorizontal},
    {{0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0xFF}, BrushKind::kHatch, gdi::kHatchHorizontal},
    {{0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01}, BrushKind::kHatch, gdi::kHatchForwardDiagonal},
    {{0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80}, BrushKind::kHatch, gdi::kHatchBackwardDiagonal},
    {{0x01, 0x82, 0x44, 0x28, 0x10, 0x28, 0x44, 0x82}, BrushKind::kHatch, gdi::kHatchDiagonalCross},
    {{0x88, 0xFF, 0x88, 0x88, 0x88, 0xFF, 0x88, 0x88}, BrushKind::kHatch, gdi::kHatchCross},
    {{0x88, 0x88, 0xFF, 0x88, 0x88, 0x88, 0xFF, 0x88}, BrushKind::kHatch, gdi::kHatchCross},
    {{0xFF, 0x88, 0x88, 0x88, 0xFF, 0x88, 0x88, 0x88}, BrushKind::kHatch, gdi::kHatchCross},
    {{0x88, 0x88, 0x88, 0xFF, 0x88, 0x88, 0x88, 0xFF}, BrushKind::kHatch, gdi::kHatchCross},
    {{0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88}, BrushKind::kLightGray, 0},
    {{0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22}, BrushKind::kLightGray, 0},
    {{0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}, BrushKind::kGray, 0},
    {{0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA}, BrushKind::kGray, 0},
    {{0xDD, 0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD, 0x77}, BrushKind::kDarkGray, 0},
    {{0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD}, BrushKind::kDarkGray, 0},
};

// The pen and fall-back lines of the platforms without patterned pens.
bool DrawsPatternedLinesByPoints(int32_t version) { return version == 3 || version == 5; }

}  // namespace

// ---------------------------------------------------------------- construction

VPainter::VPainter() : VPainter(0, true) {}

VPainter::VPainter(gdi::HDC dc, bool restoresState) {
    fSerial = NextPainterSerial();
    fFramePattern = kUnsetPattern;
    fFrameColor = kUnsetColor;
    fLookId = -3;
    SetLook(-1);
    fRestoresState = restoresState;
    AttachDC(dc);
    if (fStateSaved) fBeginCount = 1;
}

VPainter::~VPainter() {
    delete fFontBuffer;
    fFontBuffer = nullptr;
    const gdi::HDC dc = fDC;
    ReleaseDC(true);
    while (fClipStack.GetCount() > 0)
        if (const gdi::HRGN r = gdi::HRGN(fClipStack.Pop())) gdi::DeleteObject(r);
    // A context that keeps the painter's objects selected (its state was
    // not saved) lets go of them first.
    if (gdi::GetObjectType(dc) != gdi::ObjectType::kNone) {
        if (fPen && gdi::GetCurrentObject(dc, gdi::ObjectType::kPen) == fPen)
            gdi::SelectObject(dc, gdi::GetStockObject(gdi::kBlackPen));
        const gdi::HGDIOBJ brush = gdi::GetCurrentObject(dc, gdi::ObjectType::kBrush);
        if (brush && (brush == fFillBrush || brush == fEraseBrush || brush == fFrameBrush))
            gdi::SelectObject(dc, gdi::GetStockObject(gdi::kWhiteBrush));
    }
    for (gdi::HGDIOBJ object : {fFrameBrush, fEraseBrush, fFillBrush, fPen})
        if (object) gdi::DeleteObject(object);
}

void VPainter::BeginBuffering(VFrameGeometry*) {}
void VPainter::FlushBufferRegion(const VRegion*, bool) {}
void VPainter::FlushBufferRect(const VRect*, bool) {}
void VPainter::FlushBuffer(bool) {}
void VPainter::EndBuffering() {}

void VPainter::AttachDC(gdi::HDC dc) {
    ReleaseDC(true);
    fDC = fOwnDC = dc;
    if (!dc) return;
    fPenPattern = fFillPattern = kUnsetPattern;
    fPenX = fPenXOffset = fPenY = 0;
    fTextAngle = 0;
    fPenDirty = fFillDirty = fEraseDirty = true;
    fFontDirty = kFontDirtyAll;
    fPenOption = 0;
    fAuxFlag = 0;
    fOrgX = fOrgY = 0;
    fZoomActive = false;
    fZoomX = fZoomY = 1.0;
    fPenMode = fTextMode = 0;
    fBackColor = fFillColor = fPenColor = fTextColor = kUnsetColor;
    fCopyBackColor = 0xFFFFFF;
    fCopyForeColor = 0;
    fFontStyle = 0;
    fFontSize = -1.0;
    fReferenceScaleX = fReferenceScaleY = 1.0;
    fPatternLineFallback = false;
    fTrueType = false;
    fSizeInPixels = false;
    fDeviceScaleActive = false;
    fDeviceScaleX = fDeviceScaleY = 1.0;
    fPreparedKind = kPreparedNothing;
    fTextRemainder = 0;
    LoadPaletteTable(dc);
    if (fRestoresState) {
        fSavedTextAlign = gdi::SetTextAlign(dc, kPainterTextAlign);
        fSavedBrush = gdi::SelectObject(dc, gdi::GetStockObject(gdi::kBlackBrush));
        fSavedPen = gdi::SelectObject(dc, gdi::GetStockObject(gdi::kBlackPen));
        fSavedFont = gdi::SelectObject(dc, gdi::GetStockObject(gdi::kSystemFont));
        fSavedTextColor = gdi::GetTextColor(dc);
        fSavedBackColor = gdi::GetBkColor(dc);
        gdi::GetViewportOrgEx(dc, &fSavedViewportOrigin);
        fStateSaved = true;
        SetDefaultState();
    }
}

void VPainter::ReleaseDC(bool detach) {
    if (fDC) {
        if (fRestoresState && fStateSaved) {
            gdi::GdiFlush();
            gdi::SetTextAlign(fDC, fSavedTextAlign);
            gdi::SetViewportOrgEx(fDC, fSavedViewportOrigin.x, fSavedViewportOrigin.y, nullptr);
            const gdi::HGDIOBJ brush = gdi::SelectObject(fDC, fSavedBrush);
            if (brush && brush == fFillBrush) {
                gdi::DeleteObject(fFillBrush);
                fFillBrush = 0;
            }
            const gdi::HGDIOBJ pen = gdi::SelectObject(fDC, fSavedPen);
            if (pen && pen == fPen) {
                gdi::DeleteObject(fPen);
                fPen = 0;
            }
            const gdi::HGDIOBJ font = gdi::SelectObject(fDC, fSavedFont);
            if (font && font != fSavedFont) gdi::DeleteObject(font);
            gdi::SetTextColor(fDC, fSavedTextColor);
            gdi::SetBkColor(fDC, fSavedBackColor);
            fStateSaved = false;
        }
        if (fPrintSession) DetachPrintSession();
    }
    if (fIconDC) {
        if (fIconDCPalette) gdi::SelectPalette(fIconDC, fIconDCPalette, false);
        gdi::DeleteDC(fIconDC);
        fIconDC = 0;
        fIconDCPalette = 0;
    }
    if (detach) fDC = fOwnDC = 0;
}

void VPainter::BeginDraw(gdi::HDC dc) {
    if (fBeginCount == 0 && !IsBuffering()) {
        fRestoresState = true;
        PushOrigin(-fOrgX, -fOrgY);
        AttachDC(dc ? dc : fDC);
    }
    ++fBeginCount;
}

void VPainter::EndDraw() {
    if (fBeginCount == 0) return;
    if (--fBeginCount == 0 && !IsBuffering()) {
        ReleaseDC(false);
        PopOrigin();
        fRestoresState = false;
    }
}

void VPainter::SetDefaultState() {
    if (!fDC) return;
    SetBackLookColor(0);
    SetFillLookColor(10);
    SetPenLookColor(10);
    SetTextLookColor(10);
    SetFillPattern(6);
    SetPenPattern(6);
    SetPenWidth(1.0);
    SetPenMode(kPenModeCopy);
    SetSystemFont(5);
    SetTextMode(1);
}

bool VPainter::ResetState() {
    fSavedObjects.Clear();
    fSavedFillObjects.Clear();
    fSavedPenObjects.Clear();
    fAuxFlagStack.Clear();
    fOriginStack.Clear();
    while (fClipStack.GetCount() > 0)
        if (const gdi::HRGN r = gdi::HRGN(fClipStack.Pop())) gdi::DeleteObject(r);
    if (fIconDC) {
        if (fIconDCPalette) gdi::SelectPalette(fIconDC, fIconDCPalette, false);
        gdi::DeleteDC(fIconDC);
        fIconDC = 0;
        fIconDCPalette = 0;
    }
    fTextPositionStack.Clear();
    fZoomStack.Clear();
    fOrgX = fOrgY = 0;
    fZoomX = fZoomY = 1.0;
    fZoomActive = false;
    fDeviceScaleX = fDeviceScaleY = 1.0;
    fDeviceScaleActive = false;
    fReferenceScaleX = fReferenceScaleY = 1.0;
    fTextRemainder = 0;
    fPenXOffset = 0;
    fTextAngle = 0;
    fAuxFlag = 0;
    fFontDirty = kFontDirtyAll;
    fPenDirty = fFillDirty = fEraseDirty = true;
    return true;
}

// ---------------------------------------------------------------- looks and colours

int16_t VPainter::SetLook(int16_t id) {
    const int16_t previous = fLookId;
    if (id <= -2) return previous;
    const int16_t selected = (id == 1 || id == 4 || id == 5) ? 4 : 6;
    if (selected != fLookId) {
        fLookId = selected;
        fLook = GetPainterLook(selected);
    }
    return previous;
}

gdi::COLORREF VPainter::GetLookColor(int16_t index) const { return fLook ? fLook->GetColor(index) : kNoLookColor; }

void VPainter::SetColorField(gdi::COLORREF* field, gdi::COLORREF c) {
    *field = c & 0xFFFFFFu;
    if (PaletteCount() > 0) *field |= kPaletteFlag;
}

void VPainter::SetLookColorField(gdi::COLORREF* field, int16_t index) {
    *field = GetLookColor(index);
    if (PaletteCount() > 0) *field |= kPaletteFlag;
}

void VPainter::SetPenColor(gdi::COLORREF c) {
    SetColorField(&fPenColor, c);
    fPenDirty = true;
}
void VPainter::SetFillColor(gdi::COLORREF c) {
    SetColorField(&fFillColor, c);
    fFillDirty = true;
}
void VPainter::SetBackColor(gdi::COLORREF c) {
    SetColorField(&fBackColor, c);
    fPenDirty = fFillDirty = fEraseDirty = true;
}
void VPainter::SetTextColor(gdi::COLORREF c) {
    SetColorField(&fTextColor, c);
    fPreparedKind = kPreparedNothing;
}
void VPainter::SetPenColorRGB(uint8_t r, uint8_t g, uint8_t b) { SetPenColor(gdi::Rgb(r, g, b)); }
void VPainter::SetFillColorRGB(uint8_t r, uint8_t g, uint8_t b) { SetFillColor(gdi::Rgb(r, g, b)); }
void VPainter::SetBackColorRGB(uint8_t r, uint8_t g, uint8_t b) { SetBackColor(gdi::Rgb(r, g, b)); }
void VPainter::SetTextColorRGB(uint8_t r, uint8_t g, uint8_t b) { SetTextColor(gdi::Rgb(r, g, b)); }
void VPainter::SetPenLookColor(int16_t index) {
    SetLookColorField(&fPenColor, index);
    fPenDirty = true;
}
void VPainter::SetFillLookColor(int16_t index) {
    SetLookColorField(&fFillColor, index);
    fFillDirty = true;
}
void VPainter::SetBackLookColor(int16_t index) {
    SetLookColorField(&fBackColor, index);
    fPenDirty = fFillDirty = fEraseDirty = true;
}
void VPainter::SetTextLookColor(int16_t index) {
    SetLookColorField(&fTextColor, index);
    fPreparedKind = kPreparedNothing;
}
void VPainter::SetCopyForeColor(gdi::COLORREF c) { SetColorField(&fCopyForeColor, c); }
void VPainter::SetCopyBackColor(gdi::COLORREF c) { SetColorField(&fCopyBackColor, c); }
void VPainter::SetCopyForeLookColor(int16_t index) { SetLookColorField(&fCopyForeColor, index); }
void VPainter::SetCopyBackLookColor(int16_t index) { SetLookColorField(&fCopyBackColor, index); }
void VPainter::SetCopyForeColorRGB(uint8_t r, uint8_t g, uint8_t b) { SetCopyForeColor(gdi::Rgb(r, g, b)); }
void VPainter::SetCopyBackColorRGB(uint8_t r, uint8_t g, uint8_t b) { SetCopyBackColor(gdi::Rgb(r, g, b)); }

void VPainter::GetTextColorRGB(uint8_t* r, uint8_t* g, uint8_t* b) const {
    *r = gdi::RedOf(fTextColor);
    *g = gdi::GreenOf(fTextColor);
    *b = gdi::BlueOf(fTextColor);
}

// ---------------------------------------------------------------- patterns and modes

void VPainter::GetStandardPattern(int16_t index, Pattern8& out) {
    if (index < 0 || index > 12) return;
    out = kStandardPatterns[index];
}

int16_t VPainter::SetPenPattern(int16_t index) {
    GetStandardPattern(index, fPenPattern);
    fPenDirty = true;
    return index;
}

int16_t VPainter::SetFillPattern(int16_t index) {
    GetStandardPattern(index, fFillPattern);
    fFillDirty = true;
    return index;
}

void VPainter::SetPenPatternBytes(const Pattern8& rows) {
    fPenPattern = rows;
    fPenDirty = true;
}

void VPainter::SetFillPatternBytes(const Pattern8& rows) {
    fFillPattern = rows;
    fFillDirty = true;
}

void VPainter::SetPenWidth(double width) {
    fPenWidth = width;
    fPenDirty = true;
}

int16_t VPainter::SetPenMode(int16_t mode) {
    const int16_t previous = fPenMode;
    fPenMode = mode;
    fPreparedKind = kPreparedNothing;
    return previous;
}

int16_t VPainter::SetTextMode(int16_t mode) {
    const int16_t previous = fTextMode;
    fTextMode = mode;
    return previous;
}

void VPainter::SetPenOption(uint8_t option) {
    fPenOption = option;
    fPenDirty = true;
}

// ---------------------------------------------------------------- objects

void VPainter::PrepareDC(uint16_t kind) {
    if (kind == fPreparedKind) return;
    fPreparedKind = kind;
    switch (kind) {
        case kPreparedPen:
        case kPreparedFill:
            switch (fPenMode) {
                case kPenModeCopy: gdi::SetROP2(fDC, gdi::kR2CopyPen); break;
                case kPenModeMask:
                case kPenModeMaskToo: gdi::SetROP2(fDC, gdi::kR2MaskPen); break;
                case kPenModeNotXor: gdi::SetROP2(fDC, gdi::kR2NotXorPen); break;
                default: break;
            }
            gdi::SetBkMode(fDC, gdi::kOpaque);
            gdi::SetBkColor(fDC, fBackColor);
            gdi::SetTextColor(fDC, kind == kPreparedPen ? fPenColor : fFillColor);
            break;
        case kPreparedErase:
            gdi::SetBkMode(fDC, gdi::kOpaque);
            gdi::SetROP2(fDC, gdi::kR2CopyPen);
            break;
        case kPreparedText:
            gdi::SetROP2(fDC, gdi::kR2CopyPen);
            if (fTextMode == 0) gdi::SetBkMode(fDC, gdi::kOpaque);
            if (fTextMode == 1 || fTextMode == 8) gdi::SetBkMode(fDC, gdi::kTransparent);
            gdi::SetBkColor(fDC, fBackColor);
            gdi::SetTextColor(fDC, fTextColor);
            break;
        default: break;
    }
}

gdi::HPEN VPainter::MakePen() {
    gdi::LogBrush brush{gdi::kBrushSolid, fPenColor, 0};
    gdi::HBITMAP pattern = 0;
    fPatternLineFallback = false;
    if (AllBytes(fPenPattern, 0xFF)) {
        brush.style = gdi::kBrushSolid;
    } else if (AllBytes(fPenPattern, 0x00)) {
        brush.style = gdi::kBrushNull;
    } else if (DrawsPatternedLinesByPoints(PainterSystemVersion())) {
        fPatternLineFallback = true;
    } else {
        pattern = PatternBitmap(fPenPattern);
        brush.style = gdi::kBrushPattern;
        brush.hatch = pattern;
    }
    const int32_t width = int32_t(std::trunc(((fDeviceScaleX + fDeviceScaleY) * 0.5) * ((fZoomX + fZoomY) * 0.5) *
                                             fPenWidth));
    const uint32_t style = gdi::kPenGeometric | gdi::kPenJoinMiter |
                           (fPenWidth < 2.0 ? gdi::kPenEndCapRound : gdi::kPenEndCapFlat);
    const gdi::HPEN pen = gdi::ExtCreatePen(style, width, brush);
    if (pattern) gdi::DeleteObject(pattern);
    if (fPreparedKind == kPreparedPen) gdi::SetTextColor(fDC, fPenColor);
    return pen;
}

gdi::HBRUSH VPainter::MakeBrush(const Pattern8& pattern, gdi::COLORREF color) {
    // A painter makes a brush at every change of colour: the rows compare
    // as one word each.
    const uint64_t rows = PatternWord(pattern);
    for (const BrushRow& row : kBrushTable) {
        if (PatternWord(row.rows) != rows) continue;
        switch (row.kind) {
            case BrushKind::kSolid: return gdi::CreateSolidBrush(color);
            case BrushKind::kWhite: return gdi::HBRUSH(gdi::GetStockObject(gdi::kWhiteBrush));
            case BrushKind::kHatch: return gdi::CreateHatchBrush(row.hatch, color);
            case BrushKind::kLightGray:
                if (fDeviceScaleActive) return gdi::HBRUSH(gdi::GetStockObject(gdi::kLightGrayBrush));
                break;
            case BrushKind::kGray:
                if (fDeviceScaleActive) return gdi::HBRUSH(gdi::GetStockObject(gdi::kGrayBrush));
                break;
            case BrushKind::kDarkGray:
                if (fDeviceScaleActive) return gdi::HBRUSH(gdi::GetStockObject(gdi::kDarkGrayBrush));
                break;
            case BrushKind::kPattern: break;
        }
        break;
    }
    const gdi::HBITMAP bitmap = PatternBitmap(pattern);
    const gdi::HBRUSH brush = gdi::CreatePatternBrush(bitmap);
    gdi::DeleteObject(bitmap);
    return brush;
}

void VPainter::SelectPen(bool withNullBrush) {
    if (fPenDirty) {
        if (const gdi::HPEN made = MakePen()) {
            if (fPen) gdi::DeleteObject(fPen);
            fPen = made;
        }
        fPenDirty = false;
    }
    fSavedPenObjects.Push(fPen ? int32_t(gdi::SelectObject(fDC, fPen)) : 0);
    PrepareDC(kPreparedPen);
    if (withNullBrush) fSavedObjects.Push(int32_t(gdi::SelectObject(fDC, gdi::GetStockObject(gdi::kNullBrush))));
}

void VPainter::RestorePen(bool alsoBrush) {
    if (const gdi::HGDIOBJ pen = gdi::HGDIOBJ(fSavedPenObjects.Pop())) gdi::SelectObject(fDC, pen);
    if (alsoBrush) gdi::SelectObject(fDC, gdi::HGDIOBJ(fSavedObjects.Pop()));
}

void VPainter::UpdateFillBrush() {
    if (!fFillDirty) return;
    fFillDirty = false;
    // A change of colour with the solid pattern, the most frequent: the old
    // brush gives its place to the new one.
    if (PatternWord(fFillPattern) == PatternWord(kBrushTable[0].rows)) {
        fFillBrush = gdi::RemakeSolidBrush(fFillBrush, fFillColor);
        if (fPreparedKind == kPreparedFill) gdi::SetTextColor(fDC, fFillColor);
        return;
    }
    if (const gdi::HBRUSH made = MakeBrush(fFillPattern, fFillColor)) {
        if (fFillBrush) gdi::DeleteObject(fFillBrush);
        fFillBrush = made;
        if (fPreparedKind == kPreparedFill) gdi::SetTextColor(fDC, fFillColor);
    }
}

void VPainter::SelectFill(bool withNullPen) {
    UpdateFillBrush();
    fSavedFillObjects.Push(fFillBrush ? int32_t(gdi::SelectObject(fDC, fFillBrush)) : 0);
    PrepareDC(kPreparedFill);
    if (withNullPen) fSavedObjects.Push(int32_t(gdi::SelectObject(fDC, gdi::GetStockObject(gdi::kNullPen))));
}

void VPainter::RestoreFill(bool alsoPen) {
    if (const gdi::HGDIOBJ brush = gdi::HGDIOBJ(fSavedFillObjects.Pop())) gdi::SelectObject(fDC, brush);
    if (alsoPen) gdi::SelectObject(fDC, gdi::HGDIOBJ(fSavedObjects.Pop()));
}

void VPainter::UpdateEraseBrush() {
    if (!fEraseDirty) return;
    fEraseBrush = gdi::RemakeSolidBrush(fEraseBrush, fBackColor);
    fEraseDirty = false;
}

void VPainter::SelectErase() {
    UpdateEraseBrush();
    PrepareDC(kPreparedErase);
    fSavedObjects.Push(int32_t(gdi::SelectObject(fDC, gdi::GetStockObject(gdi::kNullPen))));
    fSavedObjects.Push(int32_t(gdi::SelectObject(fDC, fEraseBrush)));
}

void VPainter::RestoreErase() {
    gdi::SelectObject(fDC, gdi::HGDIOBJ(fSavedObjects.Pop()));
    gdi::SelectObject(fDC, gdi::HGDIOBJ(fSavedObjects.Pop()));
}

// ---------------------------------------------------------------- coordinates

void VPainter::PushOrigin(int32_t dx, int32_t dy) {
    if (Scaled()) {
        dx = int32_t(std::trunc(dx * Kx()));
        dy = int32_t(std::trunc(dy * Ky()));
    }
    fOriginStack.Push(dx);
    fOriginStack.Push(dy);
    fOrgX += dx;
    fOrgY += dy;
}

void VPainter::PopOrigin() {
    const int32_t dy = fOriginStack.Pop();
    const int32_t dx = fOriginStack.Pop();
    fOrgX -= dx;
    fOrgY -= dy;
}

void VPainter::GetOrigin(int32_t* x, int32_t* y) const {
    int32_t bx = 0, by = 0;
    GetBufferOffset(&bx, &by);
    int32_t ox = fOrgX + bx, oy = fOrgY + by;
    if (Scaled()) {
        ox = int32_t(std::trunc(ox / Kx()));
        oy = int32_t(std::trunc(oy / Ky()));
    }
    if (x) *x = ox;
    if (y) *y = oy;
}

bool VPainter::PushZoom(double sx, double sy) {
    fZoomStack.Push(sx);
    fZoomStack.Push(sy);
    fZoomX *= sx;
    fZoomY *= sy;
    fOrgX = int32_t(std::trunc(fOrgX * sx));
    fOrgY = int32_t(std::trunc(fOrgY * sy));
    fZoomActive = fZoomX != 1.0 || fZoomY != 1.0;
    return fZoomActive;
}

bool VPainter::PopZoom() {
    const double sy = fZoomStack.Pop();
    const double sx = fZoomStack.Pop();
    if (sy != 0) fZoomY /= sy;
    if (sx != 0) fZoomX /= sx;
    fZoomActive = fZoomX != 1.0 || fZoomY != 1.0;
    return fZoomActive;
}

void VPainter::GetZoom(double* x, double* y) const {
    if (x) *x = fZoomX;
    if (y) *y = fZoomY;
}

void VPainter::SetDeviceScale(double sx, double sy) {
    fDeviceScaleX = sx;
    fDeviceScaleY = sy;
    fDeviceScaleActive = !(sx == 1.0 && sy == 1.0);
}

void VPainter::GetBufferOffset(int32_t* x, int32_t* y) const {
    // The window origin the buffering records hold, kept beside them so
    // that selections pushed over them do not hide it.
    const bool buffering = IsBuffering();
    if (x) *x = buffering ? fBufferOriginX : 0;
    if (y) *y = buffering ? fBufferOriginY : 0;
}

gdi::Rect VPainter::DeviceRectOf(const VRect& r) const {
    if (!Scaled()) {
        const int32_t left = r.GetX() + fOrgX, top = r.GetY() + fOrgY;
        return gdi::Rect{left, top, left + r.GetWidth(), top + r.GetHeight()};
    }
    const int32_t left = int32_t(std::trunc(r.GetX() * Kx() + fOrgX));
    const int32_t top = int32_t(std::trunc(r.GetY() * Ky() + fOrgY));
    return gdi::Rect{left, top, int32_t(std::trunc(r.GetWidth() * Kx() + left)),
                     int32_t(std::trunc(r.GetHeight() * Ky() + top))};
}

// ---------------------------------------------------------------- clipping

void VPainter::ApplyClip(gdi::HRGN region, bool intersect) {
    if (intersect) {
        gdi::ExtSelectClipRgn(fDC, region, gdi::kRgnAnd);
    } else {
        gdi::SelectClipRgn(fDC, region);
    }
}

void VPainter::SaveClip(bool excludeBox) {
    gdi::HRGN copy = gdi::CreateRectRgn(0, 0, 0, 0);
    if (gdi::GetClipRgn(fDC, copy) != 1) {
        gdi::DeleteObject(copy);
        copy = 0;
    } else if (excludeBox) {
        gdi::Rect box;
        gdi::GetRgnBox(copy, &box);
        gdi::ExcludeClipRect(fDC, box.left, box.top, box.right, box.bottom);
    }
    fClipStack.Push(int32_t(copy));
}

void VPainter::RestoreClip() {
    const gdi::HRGN region = gdi::HRGN(fClipStack.Pop());
    gdi::SelectClipRgn(fDC, region);
    if (region) gdi::DeleteObject(region);
}

void VPainter::SetClipRect(const VRect& r, bool intersect) {
    const gdi::Rect d = DeviceRectOf(r);
    if (intersect) {
        gdi::IntersectClipRect(fDC, d.left, d.top, d.right, d.bottom);
        return;
    }
    const gdi::HRGN region = gdi::CreateRectRgn(d.left, d.top, d.right, d.bottom);
    gdi::SelectClipRgn(fDC, region);
    gdi::DeleteObject(region);
}

void VPainter::SetClipRegion(const VRegion& region, bool intersect) {
    VRegion copy(region);
    if (Scaled()) {
        copy.SetPosition(int32_t(std::trunc(copy.GetX() * Kx())), int32_t(std::trunc(copy.GetY() * Ky())));
        copy.SetSize(int32_t(std::trunc(copy.GetWidth() * Kx())), int32_t(std::trunc(copy.GetHeight() * Ky())));
    }
    copy.SetPosition(copy.GetX() + fOrgX, copy.GetY() + fOrgY);
    ApplyClip(copy.GetRegion(), intersect);
}

void VPainter::SetDeviceClipRect(const VRect& r, bool intersect) {
    const gdi::Rect d{r.GetX(), r.GetY(), r.GetX() + r.GetWidth(), r.GetY() + r.GetHeight()};
    if (intersect) {
        gdi::IntersectClipRect(fDC, d.left, d.top, d.right, d.bottom);
        return;
    }
    const gdi::HRGN region = gdi::CreateRectRgn(d.left, d.top, d.right, d.bottom);
    gdi::SelectClipRgn(fDC, region);
    gdi::DeleteObject(region);
}

void VPainter::SetDeviceClipRegion(const VRegion& region, bool intersect) { ApplyClip(region.GetRegion(), intersect); }

void VPainter::ClipToFrame(VFrameGeometry* frame, const VRect* area, bool intersect) {
    if (!frame) return;
    int32_t fx = 0, fy = 0, bx = 0, by = 0;
    frame->GetWindowOrigin(&fx, &fy);
    GetBufferOffset(&bx, &by);
    gdi::Rect d;
    if (!area) {
        int32_t width = 0, height = 0;
        frame->GetFrameSize(&width, &height);
        if (!Scaled()) {
            d.left = fx - bx;
            d.top = fy - by;
            d.right = d.left + width;
            d.bottom = d.top + height;
        } else {
            d.left = int32_t(std::trunc(fx * Kx() - bx));
            d.right = int32_t(std::trunc(width * Kx() + d.left));
            d.top = int32_t(std::trunc(fy * Ky() - by));
            d.bottom = int32_t(std::trunc(height * Ky() + d.top));
        }
    } else {
        // A scrolled view's area is in its content's coordinates.
        int32_t ax = area->GetX(), ay = area->GetY();
        if (frame->IsScrolledView()) {
            int32_t sx = 0, sy = 0;
            frame->GetScrollPosition(&sx, &sy);
            ax -= sx;
            ay -= sy;
        }
        if (!Scaled()) {
            d.left = ax + fx - bx;
            d.top = ay + fy - by;
            d.right = d.left + area->GetWidth();
            d.bottom = d.top + area->GetHeight();
        } else {
            d.left = int32_t(std::trunc((ax + fx) * Kx() - bx));
            d.right = int32_t(std::trunc(area->GetWidth() * Kx() + d.left));
            d.top = int32_t(std::trunc((ay + fy) * Ky() - by));
            d.bottom = int32_t(std::trunc(area->GetHeight() * Ky() + d.top));
        }
    }
    if (intersect) {
        gdi::IntersectClipRect(fDC, d.left, d.top, d.right, d.bottom);
        return;
    }
    const gdi::HRGN region = gdi::CreateRectRgn(d.left, d.top, d.right, d.bottom);
    gdi::SelectClipRgn(fDC, region);
    gdi::DeleteObject(region);
}

void VPainter::ClipToFrameRegion(VFrameGeometry* frame, const VRegion& region, bool intersect) {
    if (!frame) return;
    int32_t fx = 0, fy = 0, bx = 0, by = 0;
    frame->GetWindowOrigin(&fx, &fy);
    GetBufferOffset(&bx, &by);
    if (frame->IsScrolledView()) {
        int32_t sx = 0, sy = 0;
        frame->GetScrollPosition(&sx, &sy);
        bx += sx;
        by += sy;
    }
    VRegion copy(region);
    if (!Scaled()) {
        copy.SetPosition(region.GetX() + fx - bx, region.GetY() + fy - by);
    } else {
        copy.SetPosition(int32_t(std::trunc((region.GetX() + fx) * Kx() - bx)),
                         int32_t(std::trunc((region.GetY() + fy) * Ky() - by)));
        copy.SetSize(int32_t(std::trunc(region.GetWidth() * Kx())), int32_t(std::trunc(region.GetHeight() * Ky())));
    }
    ApplyClip(copy.GetRegion(), intersect);
}

void VPainter::SelectClipRegion(const VRegion& region) { gdi::SelectClipRgn(fDC, region.GetRegion()); }

void VPainter::GetClipRegion(VRegion& out) const {
    const gdi::HRGN copy = gdi::CreateRectRgn(0, 0, 0, 0);
    if (gdi::GetClipRgn(fDC, copy) == 1) {
        out.SetRegion(copy, false);
    } else {
        out.CopyFrom(VRect(-32768, -32768, 65535, 65535));
    }
    gdi::DeleteObject(copy);
    out.UpdateBounds();
}

bool VPainter::ClipIntersectsRegion(const VRegion& region) const {
    const gdi::HRGN clip = gdi::CreateRectRgn(0, 0, 0, 0);
    bool meets = false;
    if (gdi::GetClipRgn(fDC, clip) == 1)
        meets = gdi::CombineRgn(clip, clip, region.GetRegion(), gdi::kRgnAnd) > gdi::kNullRegion;
    gdi::DeleteObject(clip);
    return meets;
}

bool VPainter::IsRectVisible(const VRect& r) const { return gdi::RectVisible(fDC, DeviceRectOf(r)); }

bool VPainter::IsDeviceRectVisible(const VRect& r) const {
    return gdi::RectVisible(fDC, gdi::Rect{r.GetX(), r.GetY(), r.GetX() + r.GetWidth(), r.GetY() + r.GetHeight()});
}

bool VPainter::IsFrameVisible(VFrameGeometry* frame) const {
    if (!frame) return false;
    int32_t fx = 0, fy = 0, bx = 0, by = 0, width = 0, height = 0;
    frame->GetWindowOrigin(&fx, &fy);
    frame->GetFrameSize(&width, &height);
    GetBufferOffset(&bx, &by);
    gdi::Rect d;
    if (!fZoomActive) {
        d = gdi::Rect{fx - bx, fy - by, fx - bx + width, fy - by + height};
    } else {
        d.left = int32_t(std::trunc(fx * fZoomX - bx));
        d.right = int32_t(std::trunc(width * fZoomX + d.left));
        d.top = int32_t(std::trunc(fy * fZoomY - by));
        d.bottom = int32_t(std::trunc(height * fZoomY + d.top));
    }
    return gdi::RectVisible(fDC, d);
}

// ---------------------------------------------------------------- other state

uint8_t VPainter::SetBlendAlpha(uint8_t alpha) {
    const uint8_t previous = fBlendAlpha;
    fBlendAlpha = alpha;
    return previous;
}

void VPainter::ExtendMaxX(double v) {
    if (v > fMaxX) fMaxX = v;
}

void VPainter::ExtendMaxY(double v) {
    if (v > fMaxY) fMaxY = v;
}

void VPainter::ClearMax() { fMaxX = fMaxY = 0; }

void VPainter::PushAuxFlag(uint8_t v) {
    fAuxFlagStack.Push(fAuxFlag);
    fAuxFlag = v;
}

void VPainter::ScrollRect(const VRect&, int32_t, int32_t) {}

// ---------------------------------------------------------------- font buffer

VFontBuffer::VFontBuffer(uint32_t serial, tagENUMLOGFONTA* record, uint16_t height, uint8_t fontStyle)
    : fontRecord(record), pixelHeight(height), style(fontStyle), painterSerial(serial) {
    isSymbol = record && record->charSet == gdi::kSymbolCharSet;
}

VFontBuffer::~VFontBuffer() {
    for (uint16_t* page : fPages) delete[] page;
}

uint16_t VFontBuffer::GetCharWidth(uint16_t c, VPainter& painter, gdi::HDC dc, double scale) {
    uint16_t*& page = fPages[c >> 8];
    if (!page) {
        page = new (std::nothrow) uint16_t[256];
        if (!page) return 0;
        for (int i = 0; i < 256; ++i) page[i] = kUnmeasured;
    }
    uint16_t& entry = page[c & 0xFF];
    if (entry == kUnmeasured) {
        painter.UpdateFont(kFontDirtyObject, scale);
        const char16_t unit = char16_t(c);
        gdi::Size size;
        entry = gdi::GetTextExtentPoint32W(dc, &unit, 1, &size) ? uint16_t(std::min(size.cx, 0xFFFE)) : 0;
    }
    return entry;
}
