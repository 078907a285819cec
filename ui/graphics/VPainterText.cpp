// The painter's font and text: the font state, the drawing layer's fonts
// and the font buffer made from it, measuring, the pen position, drawing
// at the pen and in a box (one line cut with an ellipsis, or wrapped at
// spaces from the text's cumulative widths), and the print reference that
// spaces screen text as the printer will.
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/toolbox/MacRoman.h"
#include "toolbox/strings/VString.h"
#include "toolbox/system/VFontList.h"
#include "toolbox/system/VSystem.h"
#include "toolbox/system/memory/VMemoryMgr.h"
#include "ui/graphics/PainterModule.h"
#include "ui/graphics/VLookHandler.h"
#include "ui/graphics/VPainter.h"
#include "ui/graphics/VPrintReference.h"
#include "ui/graphics/VShape.h"

namespace {

constexpr int32_t kStackUnits = 128;
constexpr char16_t kEllipsis = 0x2026;
// An ellipsis this narrow or narrower is drawn as three full stops.
constexpr int32_t kNarrowEllipsis = 4;
constexpr double kPointsPerInch = 72.0;
constexpr int32_t kMeasureExtent = 10000;

// Text as UTF-16 for the drawing layer: the string's own units, or Mac
// Roman converted into a buffer on the stack (or, for 128 units and more,
// of the memory manager).
class UnicodeText {
public:
    // Unicode text is borrowed, not copied, so the caller's characters must outlive this object. A
    // negative length counts as 0.
    UnicodeText(const void* text, int32_t length, int32_t charset) : fLength(std::max(length, 0)) {
        if (charset == kPainterUnicode) {
            fUnits = static_cast<const char16_t*>(text);
            return;
        }
        char16_t* out = fStack;
        if (fLength >= kStackUnits) {
            // If there is no memory the text becomes empty, and callers see a Length of 0 instead
            // of an error.
            fHeap = static_cast<char16_t*>(DefaultMemoryMgr()->NewPointer(uint32_t(fLength) * 2));
            if (!fHeap) {
                fLength = 0;
                fUnits = fStack;
                return;
            }
            out = fHeap;
        }
        const auto* bytes = static_cast<const uint8_t*>(text);
        for (int32_t i = 0; i < fLength; ++i) {
            // Mac Roman goes through its table; other bytes keep their value, so 0xE9 becomes
            // U+00E9. A character beyond 16 bits becomes a question mark, which keeps one unit per
            // byte and the length unchanged.
            const char32_t c = charset == kPainterMacRoman ? mac::MacRomanToUnicode(bytes[i]) : char32_t(bytes[i]);
            out[i] = c > 0xFFFF ? u'?' : char16_t(c);
        }
        fUnits = out;
    }
    ~UnicodeText() {
        if (fHeap) DefaultMemoryMgr()->DisposePointer(fHeap);
    }
    // fUnits may point into this object's own fStack, and fHeap is freed by the destructor, so a
    // copy would point at the wrong buffer or free the block twice.
    UnicodeText(const UnicodeText&) = delete;
    UnicodeText& operator=(const UnicodeText&) = delete;
    const char16_t* Units() const { return fUnits; }
    int32_t Length() const { return fLength; }

private:
    const char16_t* fUnits = nullptr;
    int32_t fLength;
    char16_t fStack[kStackUnits];
    char16_t* fHeap = nullptr;
};

// The characters of a string, locked while this lives.
class StringChars {
public:
    // The string is held by reference and unlocked in the destructor, so it must outlive this
    // object. A character set that is neither Unicode nor ANSI is read as Mac Roman.
    explicit StringChars(const VString& s) : fString(s), fChars(s.LockBuffer()), fLength(s.GetLength()) {
        const int32_t set = s.GetCharSet();
        fCharset = set == kCharSetUnicode ? kPainterUnicode : set == kCharSetAnsi ? kPainterAnsi : kPainterMacRoman;
    }
    ~StringChars() { fString.UnlockBuffer(); }
    StringChars(const StringChars&) = delete;
    StringChars& operator=(const StringChars&) = delete;
    const void* Chars() const { return fChars; }
    int32_t Length() const { return fLength; }
    int32_t Charset() const { return fCharset; }

private:
    const VString& fString;
    const void* fChars;
    int32_t fLength;
    int32_t fCharset = kPainterUnicode;
};

// The face name of a font record as the drawing layer takes it.
void FaceNameOf(const tagENUMLOGFONTA* record, gdi::LogFont* log) {
    // The loop leaves the last unit of the name alone. Without a record the name is empty, and GDI
    // then picks a face from the other fields of the LogFont.
    for (int32_t i = 0; i < gdi::kFaceNameUnits - 1; ++i) {
        const uint8_t c = record ? uint8_t(record->faceName[i]) : 0;
        log->faceName[i] = char16_t(c);
        if (!c) break;
    }
}

}  // namespace

// ---------------------------------------------------------------- font state

void VPainter::SetFontName(const VString& name) {
    // An unchanged name leaves fFontDirty alone, so setting the same font before every draw does
    // not rebuild it.
    if (fFontName.CompareStrings(name, false) == 0 && fFontName.GetLength() == name.GetLength()) return;
    fFontName.CopyFrom(name);
    fFontDirty = kFontDirtyAll;
}

void VPainter::GetFontName(VString& out) const { out.CopyFrom(fFontName); }

void VPainter::SetFontSize(double size, bool inPixels) {
    if (size == fFontSize && inPixels == fSizeInPixels) return;
    fFontSize = size;
    fSizeInPixels = inPixels;
    fFontDirty = kFontDirtyAll;
}

void VPainter::SetFontStyle(uint8_t style) {
    fFontStyle = style;
    fFontDirty = kFontDirtyAll;
}

void VPainter::ClearFontStyle() {
    if (fFontStyle == 0) return;
    fFontStyle = 0;
    fFontDirty = kFontDirtyAll;
}

namespace {

// Marks the font stale on a real change alone: turning bold on twice costs one rebuild. The seven
// setters below all go through here.
void SetStyleBit(uint8_t* style, uint16_t* dirty, uint8_t bit, bool on) {
    const uint8_t next = on ? uint8_t(*style | bit) : uint8_t(*style & ~bit);
    if (next == *style) return;
    *style = next;
    *dirty = kFontDirtyAll;
}

}  // namespace

void VPainter::SetBold(bool on) { SetStyleBit(&fFontStyle, &fFontDirty, kFontBold, on); }
void VPainter::SetItalic(bool on) { SetStyleBit(&fFontStyle, &fFontDirty, kFontItalic, on); }
void VPainter::SetUnderline(bool on) { SetStyleBit(&fFontStyle, &fFontDirty, kFontUnderline, on); }
void VPainter::SetOutline(bool on) { SetStyleBit(&fFontStyle, &fFontDirty, kFontOutline, on); }
void VPainter::SetShadow(bool on) { SetStyleBit(&fFontStyle, &fFontDirty, kFontShadow, on); }
void VPainter::SetCondense(bool on) { SetStyleBit(&fFontStyle, &fFontDirty, kFontCondense, on); }
void VPainter::SetExtend(bool on) { SetStyleBit(&fFontStyle, &fFontDirty, kFontExtend, on); }

void VPainter::SetTextAngle(float degrees) {
    fTextAngle = degrees;
    fFontDirty = kFontDirtyAll;
}

void VPainter::SetSystemFont(int16_t kind) {
    VStr<80> name;
    int16_t size = 0;
    bool bold = false, italic = false;
    // Without a look handler, or when it has no answer, the font is 8 point MS Sans Serif. All the
    // values are set again, since the handler may have written some of them before giving up.
    if (!fLook || !fLook->GetSystemFont(fDC, kind, name, size, bold, italic)) {
        name.FromCString("MS Sans Serif", kCharSetAnsi);
        size = 8;
        bold = italic = false;
    }
    SetFontName(name);
    SetFontSize(size, false);
    // Underline, outline and the other bits of the previous font are cleared first, because only
    // bold and italic are set afterwards.
    ClearFontStyle();
    SetBold(bold);
    SetItalic(italic);
}

// ---------------------------------------------------------------- fonts and metrics

void VPainter::MakeFontBuffer(double scale) {
    tagENUMLOGFONTA* record = FindFont(fFontName, true);
    // During a print session the height comes from the printer's resolution, so the widths cached
    // in this buffer are the printer's.
    const gdi::HDC measuring = (fPrintSession && fReferenceDC) ? fReferenceDC : fDC;
    // At 96 pixels per inch, 10 points give 96 x 10 / 72 + 0.5 = 13.83, stored as 13. A size in
    // pixels is only scaled. The clamp below keeps a negative or huge size within the 16 bits of
    // the height.
    const double height = fSizeInPixels
                              ? scale * fFontSize
                              : gdi::GetDeviceCaps(measuring, gdi::kCapsLogPixelsY) * fFontSize / kPointsPerInch * scale + 0.5;
    delete fFontBuffer;
    fFontBuffer = new VFontBuffer(fSerial, record, uint16_t(std::clamp(height, 0.0, 65535.0)), fFontStyle);
}

gdi::HFONT VPainter::GetCurrentFontObject() const { return gdi::GetCurrentObject(fDC, gdi::ObjectType::kFont); }

// Brings the font up to date in three stages, each with its own bit in fFontDirty: the font
// buffer, the GDI font, the metrics. A caller names the stage it needs, and stale stages beyond
// that wait for a later call. With nothing stale this costs little, so the measuring and drawing
// methods call it every time.
void VPainter::UpdateFont(uint32_t need, double scale) {
    bool reselectReference = false;
    if (fPrintSession && fPrintSession->SetCurrentPainter(this)) {
        const gdi::HDC context = fPrintSession->GetInformationContext();
        if (context != fReferenceDC) {
            // The font made for the old context is replaced there by a stock font before it is
            // deleted, as GDI won't delete a selected font.
            if (fReferenceFont) {
                if (fReferenceDC) gdi::SelectObject(fReferenceDC, gdi::GetStockObject(gdi::kSystemFont));
                gdi::DeleteObject(fReferenceFont);
                fReferenceFont = 0;
            }
            fReferenceDC = context;
            if (fReferenceDC && fDC) {
                // Printer pixels for each pixel of this painter: 600 against 96 per inch gives
                // 6.25. Measured printer widths are divided by this.
                fReferenceScaleX = double(gdi::GetDeviceCaps(fReferenceDC, gdi::kCapsLogPixelsX)) /
                                   gdi::GetDeviceCaps(fDC, gdi::kCapsLogPixelsX);
                fReferenceScaleY = double(gdi::GetDeviceCaps(fReferenceDC, gdi::kCapsLogPixelsY)) /
                                   gdi::GetDeviceCaps(fDC, gdi::kCapsLogPixelsY);
            }
            fFontDirty = kFontDirtyAll;
        } else {
            // The context is the same one, but another painter may have selected its own font
            // there. Ours is selected again at the end, even if nothing was stale.
            reselectReference = true;
        }
    }
    if (fFontDirty != 0 || reselectReference) {
        // Each stage rests on the one before: metrics are read from the selected font, and the
        // font is made from the buffer's record. Asking for metrics therefore asks for all three,
        // and the order of these two tests matters.
        if (need & kFontDirtyMetrics) need |= kFontDirtyObject;
        if (need & kFontDirtyObject) need |= kFontDirtyBuffer;
        if ((fFontDirty & kFontDirtyBuffer) && (need & kFontDirtyBuffer)) {
            MakeFontBuffer(scale);
            fFontDirty &= uint16_t(~kFontDirtyBuffer);
        }
        if ((fFontDirty & kFontDirtyObject) && (need & kFontDirtyObject) && fFontBuffer) {
            gdi::LogFont log;
            const tagENUMLOGFONTA* record = fFontBuffer->fontRecord;
            // GDI takes angles in tenths of a degree, so 45.5 degrees becomes 455.
            log.escapement = log.orientation = int32_t(std::trunc(fTextAngle * 10.0));
            log.weight = (fFontStyle & kFontBold) ? gdi::kWeightBold : gdi::kWeightNormal;
            log.italic = (fFontStyle & kFontItalic) ? 1 : 0;
            log.underline = (fFontStyle & kFontUnderline) ? 1 : 0;
            log.width = 0;
            if (record) {
                log.strikeOut = record->strikeOut;
                log.charSet = record->charSet;
                log.pitchAndFamily = record->pitchAndFamily;
            }
            FaceNameOf(record, &log);
            if (fPrintSession && fReferenceDC) {
                // A negative height asks for the character height rather than the cell height. For
                // 10 points at 600 per inch it is -83. The scale is left out here, and MeasureText
                // applies it to the width afterwards.
                log.height = fSizeInPixels ? -int32_t(std::trunc(fFontSize))
                                           : -int32_t(std::trunc(gdi::GetDeviceCaps(fReferenceDC, gdi::kCapsLogPixelsY) *
                                                                     fFontSize * (1.0 / kPointsPerInch) +
                                                                 0.5));
                if (const gdi::HFONT made = gdi::CreateFontIndirectW(log)) {
                    const gdi::HGDIOBJ replaced = gdi::SelectObject(fReferenceDC, made);
                    if (fReferenceFont && replaced == fReferenceFont) gdi::DeleteObject(fReferenceFont);
                    fReferenceFont = made;
                }
            }
            log.height = fSizeInPixels ? -int32_t(std::trunc(fFontSize))
                                       : -int32_t(std::trunc(gdi::GetDeviceCaps(fDC, gdi::kCapsLogPixelsY) * fFontSize *
                                                                 (1.0 / kPointsPerInch) * scale +
                                                             0.5));
            if (const gdi::HFONT made = gdi::CreateFontIndirectW(log)) {
                // The font replaced is the painter's previous one and is deleted, unless it is
                // fSavedFont, which must survive to be selected back.
                const gdi::HGDIOBJ replaced = gdi::SelectObject(fDC, made);
                if (replaced && replaced != fSavedFont) gdi::DeleteObject(replaced);
            }
            fFontDirty &= uint16_t(~kFontDirtyObject);
        }
        if ((need & kFontDirtyMetrics) && fFontBuffer) {
            // An ascent of 0 or less means the buffer has not been measured yet. MakeFontBuffer
            // makes a new buffer, so a changed font is measured again.
            if (fFontBuffer->ascent <= 0) {
                gdi::TextMetrics m;
                if (gdi::GetTextMetricsW(fDC, &m)) {
                    fTrueType = (m.pitchAndFamily & gdi::kTextMetricTrueType) != 0;
                    // The external leading is counted into the ascent and comes out of the leading
                    // again. With ascent 12, descent 3, external leading 1 and height 15 the
                    // buffer holds 13, 3 and -1: GetLineHeight gives 15 and GetAscentPlusDescent
                    // 16.
                    double ascent = m.ascent + m.externalLeading;
                    double descent = m.descent;
                    double leading = m.height - m.descent - ascent;
                    if (Scaled()) {
                        const double k = fDeviceScaleY * fZoomY;
                        ascent = std::trunc(ascent / k);
                        descent = std::trunc(descent / k);
                        leading = std::trunc(leading / k);
                    }
                    fFontBuffer->ascent = int16_t(std::trunc(ascent * (1.0 / scale)));
                    fFontBuffer->descent = int16_t(std::trunc(descent * (1.0 / scale)));
                    fFontBuffer->leading = int16_t(leading);
                }
            }
            fFontDirty &= uint16_t(~kFontDirtyMetrics);
        }
    }
    if (reselectReference && fReferenceFont) gdi::SelectObject(fReferenceDC, fReferenceFont);
    if (fFontBuffer) fFontBuffer->lastUse = VSystem::GetTicks();
}

void VPainter::PrepareText(double scale) {
    UpdateFont(kFontDirtyObject, scale);
    PrepareDC(kPreparedText);
}

int32_t VPainter::GetLineHeight() {
    UpdateFont(kFontDirtyMetrics, 1.0);
    return fFontBuffer ? fFontBuffer->ascent + fFontBuffer->descent + fFontBuffer->leading : 0;
}

int16_t VPainter::GetFontAscent() {
    UpdateFont(kFontDirtyMetrics, 1.0);
    return fFontBuffer ? fFontBuffer->ascent : 0;
}

int16_t VPainter::GetFontDescent() {
    UpdateFont(kFontDirtyMetrics, 1.0);
    return fFontBuffer ? fFontBuffer->descent : 0;
}

int16_t VPainter::GetFontLeading() {
    UpdateFont(kFontDirtyMetrics, 1.0);
    return fFontBuffer ? fFontBuffer->leading : 0;
}

int32_t VPainter::GetAscentPlusDescent() {
    UpdateFont(kFontDirtyMetrics, 1.0);
    return fFontBuffer ? fFontBuffer->ascent + fFontBuffer->descent : 0;
}

bool VPainter::IsSymbolFont() {
    UpdateFont(kFontDirtyAll, 1.0);
    return fFontBuffer && fFontBuffer->isSymbol;
}

// ---------------------------------------------------------------- measuring

double VPainter::MeasureText(const void* text, int32_t length, int32_t charset, double scale) {
    // Empty or missing text is 0 wide, and the font is not touched.
    if (length < 1 || !text) return 0;
    UpdateFont(kFontDirtyObject, scale);
    const gdi::HDC measuring = fReferenceDC ? fReferenceDC : fDC;
    gdi::Size size;
    // ANSI bytes go to GDI as they are, so the font's own code page applies instead of a
    // conversion here.
    if (charset == kPainterAnsi) {
        gdi::GetTextExtentPoint32A(measuring, static_cast<const char*>(text), length, &size);
    } else {
        const UnicodeText units(text, length, charset);
        gdi::GetTextExtentPoint32W(measuring, units.Units(), units.Length(), &size);
    }
    double width = size.cx;
    // The reference font was made at the printer's resolution without the scale: 625 printer
    // pixels at a ratio of 6.25 and scale 1 are 100 here. Otherwise just the device scale is taken
    // out, and the zoom stays in the result.
    if (fReferenceDC) {
        width = width / fReferenceScaleX * scale;
    } else if (fDeviceScaleActive) {
        width /= fDeviceScaleX;
    }
    return width;
}

float VPainter::GetStringWidth(const VString& text) {
    const StringChars chars(text);
    return float(MeasureText(chars.Chars(), chars.Length(), chars.Charset(), 1.0));
}

double VPainter::GetCharWidth(int32_t c, int32_t charset) {
    if (charset == kPainterUnicode) {
        const char16_t unit = char16_t(c);
        return MeasureText(&unit, 1, charset, 1.0);
    }
    const uint8_t byte = uint8_t(c);
    return MeasureText(&byte, 1, charset, 1.0);
}

// Uses the widths cached in the font buffer, so it asks for the buffer stage alone. Under a print
// session the widths are the printer's and are brought back by the reference ratio.
double VPainter::GetCharWidthW(uint16_t c, double scale) {
    UpdateFont(kFontDirtyBuffer, scale);
    if (!fFontBuffer) return 0;
    if (fPrintSession) {
        const gdi::HDC dc = fReferenceDC ? fReferenceDC : fDC;
        return fFontBuffer->GetCharWidth(c, *this, dc, scale) / fReferenceScaleX;
    }
    const double width = fFontBuffer->GetCharWidth(c, *this, fDC, scale);
    return fDeviceScaleActive ? width / fDeviceScaleX : width;
}

void VPainter::GetCharWidths(const uint16_t* text, int32_t* out, int32_t count, gdi::HDC dc) {
    UpdateFont(kFontDirtyBuffer, 1.0);
    // Widths come as the given context measures them, with no scale taken out. Without a font
    // buffer every width is 0.
    for (int32_t i = 0; i < count; ++i) out[i] = fFontBuffer ? fFontBuffer->GetCharWidth(text[i], *this, dc, 1.0) : 0;
}

// With fixedWidth, width is the input at which lines are wrapped, and only the height is returned.
// Otherwise width is an output and lines break just where the text itself breaks. Empty text
// succeeds with height 0; false means that GDI could not measure it.
bool VPainter::MeasureTextBlock(const VString* text, int32_t* width, int32_t* height, bool fixedWidth) {
    if (!fixedWidth) *width = 0;
    *height = 0;
    if (!text || text->GetLength() == 0) return true;
    UpdateFont(kFontDirtyAll, 1.0);
    PrepareText(1.0);
    // The text stays in UTF-16: no script is lost to a narrow code page.
    const StringChars chars(*text);
    const UnicodeText units(chars.Chars(), chars.Length(), chars.Charset());
    gdi::Rect box{fOrgX, fOrgY, fOrgX + (fixedWidth ? *width : kMeasureExtent), fOrgY + kMeasureExtent};
    const uint32_t format = gdi::kDrawTextCalcRect | gdi::kDrawTextNoPrefix | gdi::kDrawTextEditControl |
                            (fixedWidth ? gdi::kDrawTextWordBreak : 0);
    // DrawTextW works from the box only with default alignment. With the update flag set it would
    // start at the current position, so the flags are cleared for this call and then put back.
    const uint32_t align = gdi::SetTextAlign(fDC, 0);
    const int32_t drawn = gdi::DrawTextW(fDC, units.Units(), units.Length(), &box, format);
    gdi::SetTextAlign(fDC, align);
    if (drawn == 0 && units.Length() > 0) return false;
    int32_t h = box.bottom - box.top, w = box.right - box.left;
    if (fDeviceScaleActive) {
        h = int32_t(std::trunc(h / fDeviceScaleY));
        w = int32_t(std::trunc(w / fDeviceScaleX));
    }
    *height = h;
    if (!fixedWidth) *width = w;
    return true;
}

// ---------------------------------------------------------------- pen position

void VPainter::MoveTo(double x, double y, bool resetRun) {
    const double previousY = fPenY;
    if (Scaled()) {
        // The pen is kept in device pixels, so positions are multiplied on the way in and
        // GetPenPosition divides them on the way out.
        fPenX = x * fDeviceScaleX * fZoomX;
        fPenY = y * fDeviceScaleY * fZoomY;
    } else {
        fPenX = x;
        fPenY = y;
    }
    // The remainder is the part of a pixel that rounding left over along a run of text. It means
    // nothing on another line, so with a print reference a change of y drops it.
    if (resetRun || (fReferenceDC && fPenY != previousY)) fTextRemainder = 0;
}

void VPainter::MoveBy(double dx, double dy) {
    if (Scaled()) {
        fPenX += std::trunc(dx * Kx());
        fPenY += std::trunc(dy * Ky());
        return;
    }
    // The pen stays on whole pixels and the rest is carried. From 10 with remainder 0.3, a move of
    // 2.4 gives 12.7: the pen goes to 13 and keeps -0.3. Another 2.4 gives 15.1, so the pen is at
    // 15, with no error built up.
    const double v = fTextRemainder + fPenX + dx;
    fPenX = std::trunc(v + 0.5);
    fTextRemainder = float(v - fPenX);
    fPenY += dy;
}

void VPainter::MoveByX(float dx) {
    if (Scaled()) {
        fPenX += std::trunc(dx * Kx());
        return;
    }
    const double v = fTextRemainder + fPenX + dx;
    fPenX = std::trunc(v + 0.5);
    fTextRemainder = float(v - fPenX);
}

void VPainter::GetPenPosition(double* x, double* y) const {
    double px = fPenX + fPenXOffset, py = fPenY;
    if (Scaled()) {
        px /= Kx();
        py /= Ky();
    }
    if (x) *x = px;
    if (y) *y = py;
}

void VPainter::PushTextPosition() {
    fTextPositionStack.Push(fTextRemainder);
    fTextPositionStack.Push(fPenX);
    fTextPositionStack.Push(fPenY);
    fTextPositionStack.Push(fPenXOffset);
}

void VPainter::PopTextPosition() {
    // Pops in the reverse order of PushTextPosition; the two lists must be changed together.
    fPenXOffset = fTextPositionStack.Pop();
    fPenY = fTextPositionStack.Pop();
    fPenX = fTextPositionStack.Pop();
    fTextRemainder = float(fTextPositionStack.Pop());
}

// ---------------------------------------------------------------- drawing

namespace {

// UTF-16 as Windows ANSI for the platforms that record no wide text.
char AnsiOf(char16_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return char(c);
    static constexpr char16_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                           0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                           0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                           0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    // The index is the byte less 0x80: U+2026 is at index 5 and becomes 0x85. A character found
    // nowhere becomes a question mark.
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == c) return char(0x80 + i);
    return '?';
}

bool RecordsTextAsAnsi(int32_t version) { return version == 3 || version == 5; }

}  // namespace

void VPainter::DrawChars(const void* text, int32_t length, int32_t charset, double scale) {
    if (!fDC || length < 1 || !text) return;
    bool ansi = charset == kPainterAnsi;
    // ANSI text needs no conversion, so an empty text is converted instead and units is not read
    // on that path.
    const UnicodeText converted(text, ansi ? 0 : length, ansi ? kPainterUnicode : charset);
    const char16_t* units = converted.Units();
    int32_t count = ansi ? length : converted.Length();
    const char* bytes = ansi ? static_cast<const char*>(text) : nullptr;
    // Declared out here because bytes points into it until the text is drawn.
    std::vector<char> narrow;
    if (!ansi && IsPictureRecorder() && RecordsTextAsAnsi(PainterSystemVersion())) {
        narrow.resize(size_t(count));
        for (int32_t i = 0; i < count; ++i) narrow[size_t(i)] = AnsiOf(units[i]);
        bytes = narrow.data();
        ansi = true;
    }
    PrepareText(scale);
    // The text calls below pass 0, 0: with the update flag set GDI starts at the current position
    // and leaves it at the end of the text, from where the pen is read back.
    gdi::MoveToEx(fDC, int32_t(std::trunc(fOrgX + fPenX)), int32_t(std::trunc(fOrgY + fPenY)), nullptr);
    if (!fReferenceDC || !fFontBuffer) {
        if (ansi) {
            gdi::ExtTextOutA(fDC, 0, 0, 0, nullptr, bytes, count, nullptr);
        } else {
            gdi::ExtTextOutW(fDC, 0, 0, 0, nullptr, units, count, nullptr);
        }
    } else {
        // The advances follow the printer: its widths, nudged halfway toward
        // the screen's where they differ, the remainder carried on.
        std::vector<char16_t> wide;
        if (ansi) {
            wide.resize(size_t(count));
            for (int32_t i = 0; i < count; ++i) wide[size_t(i)] = char16_t(uint8_t(bytes[i]));
            units = wide.data();
        }
        std::vector<int32_t> screen(static_cast<size_t>(count)), dx(static_cast<size_t>(count));
        gdi::GetTextExtentExPointW(fDC, units, count, 0, nullptr, screen.data(), nullptr);
        // Turns running totals into single widths: 5, 12, 18 become 5, 7, 6. It has to go from the
        // end, so that the total subtracted is still a total.
        for (int32_t i = count - 1; i > 0; --i) screen[size_t(i)] -= screen[size_t(i - 1)];
        double accumulator = fTextRemainder;
        int64_t sum = 0;
        for (int32_t i = 0; i < count; ++i) {
            // Each advance is rounded against the sum so far, not alone. Three widths of 5.4 give
            // advances of 5, 6 and 5, and 0.2 is left for the next run, so text drawn in pieces
            // stays in step with the printer.
            accumulator += fFontBuffer->GetCharWidth(units[i], *this, fReferenceDC, scale) * scale / fReferenceScaleX;
            dx[size_t(i)] = int32_t(std::trunc(accumulator + 0.5 - double(sum)));
            sum += dx[size_t(i)];
        }
        for (int32_t i = 0; i + 1 < count; ++i) {
            if (dx[size_t(i)] == screen[size_t(i)]) continue;
            // What one character gains, the next one loses, so the total and the remainder still
            // hold. With a screen width of 9 and an advance of 6, half is 1: this one becomes 7
            // and the next gives up 1. A difference of 1 halves to 0 and changes nothing.
            const int32_t half = (screen[size_t(i)] - dx[size_t(i)]) / 2;
            dx[size_t(i)] += half;
            dx[size_t(i + 1)] -= half;
        }
        fTextRemainder = float(accumulator - double(sum));
        gdi::ExtTextOutW(fDC, 0, 0, 0, nullptr, units, count, dx.data());
    }
    gdi::Point at;
    gdi::GetCurrentPositionEx(fDC, &at);
    fPenX = at.x - fOrgX;
    fPenY = at.y - fOrgY;
}

void VPainter::DrawString(const VString& text) {
    const StringChars chars(text);
    DrawChars(chars.Chars(), chars.Length(), chars.Charset(), 1.0);
}

void VPainter::DrawTextInRect(const VString* text, int16_t hAlign, int16_t vAlign, const VRect& r, bool oneLine) {
    DrawTextInRect(text, hAlign, vAlign, r.GetX(), r.GetY(), r.GetWidth(), r.GetHeight(), oneLine);
}

void VPainter::DrawTextInRect(const VString* text, int16_t hAlign, int16_t vAlign, int32_t x, int32_t y,
                              int32_t width, int32_t height, bool oneLine) {
    if (!fDC || width < 1 || height < 1 || !text || text->GetLength() == 0) return;
    UpdateFont(kFontDirtyAll, 1.0);
    PrepareText(1.0);
    const StringChars chars(*text);
    const UnicodeText converted(chars.Chars(), chars.Length(), chars.Charset());
    const char16_t* units = converted.Units();
    const int32_t count = converted.Length();
    int32_t textWidth = int32_t(std::trunc(MeasureText(units, count, kPainterUnicode, 1.0)));
    int32_t lineHeight = GetLineHeight();
    int32_t ascent = fFontBuffer ? fFontBuffer->ascent : 0;
    // A printer's scale applies here, the zoom alone does not.
    const bool printer = fDeviceScaleActive;
    if (printer) {
        // The measured width, line height and ascent came back with the device scale taken out, so
        // they are multiplied again along with the box.
        x = int32_t(std::trunc(x * Kx()));
        width = int32_t(std::trunc(width * Kx()));
        textWidth = int32_t(std::trunc(textWidth * Kx()));
        y = int32_t(std::trunc(y * Ky()));
        height = int32_t(std::trunc(height * Ky()));
        lineHeight = int32_t(std::trunc(lineHeight * Ky()));
        ascent = int32_t(std::trunc(ascent * Ky()));
    }
    // 1 and 3 both centre and 2 means the right or bottom edge; any other value is left or top.
    const bool centreH = hAlign == 1 || hAlign == 3, rightH = hAlign == 2;
    const bool centreV = vAlign == 1 || vAlign == 3, bottomV = vAlign == 2;
    if (oneLine) {
        int32_t shown = count;
        const char16_t* ellipsis = nullptr;
        int32_t ellipsisLength = 0;
        int32_t drawn = textWidth;
        // Text exactly as wide as the box is cut too, since the test includes equality.
        if (textWidth >= width) {
            static const char16_t kStops[3] = {u'.', u'.', u'.'};
            ellipsis = &kEllipsis;
            ellipsisLength = 1;
            double ellipsisWidth = MeasureText(&kEllipsis, 1, kPainterUnicode, 1.0);
            if (ellipsisWidth <= kNarrowEllipsis) {
                ellipsis = kStops;
                ellipsisLength = 3;
                ellipsisWidth = MeasureText(kStops, 3, kPainterUnicode, 1.0);
            }
            if (printer) ellipsisWidth = std::trunc(ellipsisWidth * Kx());
            // The characters that fit before it, by the cached widths.
            const double room = width - ellipsisWidth;
            double sum = 0;
            shown = 0;
            // In a box 50 wide with an ellipsis of 12 the room is 38, so three characters of 10
            // fit and the fourth would reach 40. If the ellipsis alone is too wide the room is
            // negative, and it is drawn with no characters before it.
            while (shown < count) {
                double w = fFontBuffer ? fFontBuffer->GetCharWidth(units[shown], *this, fDC, 1.0) : 0;
                if (printer) w *= Kx();
                if (sum + w > room) break;
                sum += w;
                ++shown;
            }
            // Cut text counts as filling the box, so centring and right alignment both start it at
            // the left edge.
            drawn = width;
        }
        int32_t start = x + fOrgX + 1;
        if (centreH) start = x + fOrgX + ((width - drawn) >> 1);
        if (rightH) start = x + fOrgX + width - drawn;
        int32_t top = y + fOrgY;
        if (centreV) top = y + fOrgY + ((height - lineHeight) >> 1);
        if (bottomV) top = y + fOrgY + height - lineHeight;
        // With the update flag the second call carries on where the first one ended, which puts
        // the ellipsis right behind the last character shown.
        const uint32_t align = gdi::SetTextAlign(fDC, gdi::kTextAlignBaseline | gdi::kTextAlignUpdateCp);
        gdi::MoveToEx(fDC, start, top + ascent, nullptr);
        gdi::ExtTextOutW(fDC, 0, 0, 0, nullptr, units, shown, nullptr);
        if (ellipsis) gdi::ExtTextOutW(fDC, 0, 0, 0, nullptr, ellipsis, ellipsisLength, nullptr);
        gdi::SetTextAlign(fDC, align);
        return;
    }
    // Wrapped at spaces, each line's width from the text's cumulative widths.
    uint32_t lineAlign = gdi::kTextAlignBaseline | gdi::kTextAlignLeft;
    int32_t referenceX = x + fOrgX;
    if (centreH) {
        lineAlign = gdi::kTextAlignBaseline | gdi::kTextAlignCenter;
        referenceX = x + fOrgX + width / 2;
    } else if (rightH) {
        lineAlign = gdi::kTextAlignBaseline | gdi::kTextAlignRight;
        referenceX = x + fOrgX + width;
    }
    const gdi::Rect clip{x + fOrgX, y + fOrgY, x + fOrgX + width, y + fOrgY + height};
    int32_t block = lineHeight;
    // An estimate used for vertical placing alone: 250 of text in a width of 100 counts as 3
    // lines. Breaking at words can take more lines than this. A box no taller than two lines is
    // placed as if it held one.
    if (height > 2 * lineHeight && textWidth > width) block = (textWidth / width + 1) * lineHeight;
    block = std::min(block, height);
    int32_t top = y + fOrgY;
    if (centreV && block < height) top += (height - block) / 2;
    if (bottomV) top = y + fOrgY + height - block;
    int32_t baseline = top + ascent;
    const int32_t savedMode = gdi::SetBkMode(fDC, gdi::kTransparent);
    const uint32_t savedAlign = gdi::SetTextAlign(fDC, lineAlign);
    std::vector<int32_t> extents(static_cast<size_t>(count));
    gdi::GetTextExtentExPointW(fDC, units, count, 0, nullptr, extents.data(), nullptr);
    // The total width before character i, so the width of any piece is a difference of two totals
    // and no line has to be measured again.
    const auto extentBefore = [&](int32_t i) -> int64_t { return i > 0 ? extents[size_t(i - 1)] : 0; };
    const double k = printer ? Kx() : 1.0;
    int32_t start = 0;
    while (start < count) {
        const double remaining = (extents[size_t(count - 1)] - extentBefore(start)) * k;
        int32_t end = count;
        if (remaining > width) {
            int32_t lineBreak = -1;
            // Remembers the last space that still fits. The break comes after the space, so it
            // stays on the line it ends and counts in that line's width. When no space fits, end
            // stays at count and the rest goes out as one clipped line. Either way end is beyond
            // start, so the outer loop finishes.
            for (int32_t i = start; i < count; ++i) {
                if (units[i] != u' ') continue;
                if ((extents[size_t(i)] - extentBefore(start)) * k > width) break;
                lineBreak = i + 1;
            }
            if (lineBreak > start) end = lineBreak;
        }
        gdi::ExtTextOutW(fDC, referenceX, baseline, gdi::kTextClipped, &clip, units + start, end - start, nullptr);
        baseline += lineHeight;
        start = end;
    }
    gdi::SetTextAlign(fDC, savedAlign);
    gdi::SetBkMode(fDC, savedMode);
}

// ---------------------------------------------------------------- print reference

void VPainter::AttachPrintSession(VPrintReference* session) {
    // A painter with its own device scale takes no print reference, and attaching the same session
    // again changes nothing, so the text remainder survives.
    if (fDeviceScaleActive || session == fPrintSession) return;
    // The old session's font is let go through the old context, so this has to come before the
    // members below are overwritten.
    DetachPrintSession();
    fPrintSession = session;
    fReferenceDC = session ? session->GetInformationContext() : 0;
    fReferenceFont = 0;
    fTextRemainder = 0;
    if (fReferenceDC && fDC) {
        fReferenceScaleX =
            double(gdi::GetDeviceCaps(fReferenceDC, gdi::kCapsLogPixelsX)) / gdi::GetDeviceCaps(fDC, gdi::kCapsLogPixelsX);
        fReferenceScaleY =
            double(gdi::GetDeviceCaps(fReferenceDC, gdi::kCapsLogPixelsY)) / gdi::GetDeviceCaps(fDC, gdi::kCapsLogPixelsY);
    }
    // Both the painter's font and the reference font are made again at the next UpdateFont.
    fFontDirty = kFontDirtyAll;
}

void VPainter::DetachPrintSession() {
    if (!fPrintSession) return;
    // If another painter is current, the context holds that painter's font, which must stay
    // selected. Otherwise ours is taken out first, so it can be deleted.
    if (fPrintSession->GetCurrentPainter() == this && fReferenceDC)
        gdi::SelectObject(fReferenceDC, gdi::GetStockObject(gdi::kSystemFont));
    if (fReferenceFont) gdi::DeleteObject(fReferenceFont);
    fReferenceFont = 0;
    if (fPrintSession->GetCurrentPainter() == this) fPrintSession->SetCurrentPainter(nullptr);
    fPrintSession = nullptr;
    fReferenceDC = 0;
    fTextRemainder = 0;
    // Ratios of 1 leave widths unchanged in code that still divides by them.
    fReferenceScaleX = fReferenceScaleY = 1.0;
    fFontDirty = kFontDirtyAll;
}
