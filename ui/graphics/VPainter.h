// The painter: the drawing context through which the interface draws. It
// wraps one device context of the drawing layer and keeps its own state on
// top of it (pen, fill and back colours and 8 x 8 patterns, pen width and
// mode, text colour and mode, the font, an origin, a zoom, a printer's
// device scale, saved clips and the current look), making the layer's pens,
// brushes and fonts only when a drawing needs them and the state changed.
// Every temporary selection into the context is paired with its restore, so
// the context and the layer's object counter come back to where they were.
// The kinds of painter (screen, printer, off-screen, measuring, recorder)
// are in VPainterKinds.h.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/gdi/GdiTypes.h"
#include "toolbox/containers/VStack.h"
#include "toolbox/objects/VObject.h"
#include "toolbox/strings/VUniString.h"

class VFrameGeometry;
class VIcon;
class VLookHandler;
class VOval;
class VPainter;
class VPolygon;
class VPrintReference;
class VRect;
class VRegion;
class VRoundRect;
class VLine;
struct tagENUMLOGFONTA;

// An 8 x 8 pattern: one byte a row from the top, bit 7 the left pixel, a
// set bit a pen or fill pixel.
using Pattern8 = std::array<uint8_t, 8>;

// Character sets of text handed to a painter.
inline constexpr int32_t kPainterMacRoman = 0;
inline constexpr int32_t kPainterAnsi = 1;
inline constexpr int32_t kPainterUnicode = 2;

// Style bits of a painter's font; only bold, italic and underline reach
// the drawing layer's font.
inline constexpr uint8_t kFontBold = 0x01;
inline constexpr uint8_t kFontItalic = 0x02;
inline constexpr uint8_t kFontUnderline = 0x04;
inline constexpr uint8_t kFontOutline = 0x08;
inline constexpr uint8_t kFontShadow = 0x10;
inline constexpr uint8_t kFontCondense = 0x20;
inline constexpr uint8_t kFontExtend = 0x40;

// What PrepareDC prepares the context for.
inline constexpr uint16_t kPreparedNothing = 0;
inline constexpr uint16_t kPreparedPen = 1;
inline constexpr uint16_t kPreparedFill = 2;
inline constexpr uint16_t kPreparedErase = 3;
inline constexpr uint16_t kPreparedText = 4;

// Appearances of DrawIcon.
inline constexpr int32_t kIconNormal = 0;
inline constexpr int32_t kIconDisabled = 1;
inline constexpr int32_t kIconEmbossed = 2;
inline constexpr int32_t kIconSilhouette = 3;

// Modes of CopyToPainter: each a raster operation (PainterCopyOperation),
// but 10, a blend with the source painter's constant alpha; any other mode
// is the raster operation's code itself.
inline constexpr int32_t kCopySource = 0;
inline constexpr int32_t kCopyOr = 1;
inline constexpr int32_t kCopyXor = 2;
inline constexpr int32_t kCopyErase = 3;
inline constexpr int32_t kCopyNotSource = 4;
inline constexpr int32_t kCopyMergePaint = 5;
inline constexpr int32_t kCopyNotErase = 7;
inline constexpr int32_t kCopyAnd = 9;
inline constexpr int32_t kCopyBlended = 10;
uint32_t PainterCopyOperation(int32_t mode);

// Each colour byte trunc(c1 x alpha / 255 + c2 x (255 - alpha) / 255); c1
// itself over white when keepOverWhite.
gdi::COLORREF BlendColors(gdi::COLORREF c1, gdi::COLORREF c2, uint8_t alpha, bool keepOverWhite);

// The font buffer's dirty bits.
inline constexpr uint16_t kFontDirtyBuffer = 1;
inline constexpr uint16_t kFontDirtyObject = 2;
inline constexpr uint16_t kFontDirtyMetrics = 4;
inline constexpr uint16_t kFontDirtyAll = 7;

// Pen modes.
inline constexpr int16_t kPenModeCopy = 0;
inline constexpr int16_t kPenModeMask = 1;
inline constexpr int16_t kPenModeNotXor = 2;
inline constexpr int16_t kPenModeMaskToo = 8;

// The widths and metrics of one font of one painter: the widths of single
// characters in 256 pages of 256 (0xFFFF unmeasured), made on first use.
class VFontBuffer : public VObject {
public:
    static constexpr uint16_t kUnmeasured = 0xFFFF;

    VFontBuffer(uint32_t painterSerial, tagENUMLOGFONTA* record, uint16_t pixelHeight, uint8_t style);
    ~VFontBuffer() override;
    VFontBuffer(const VFontBuffer&) = delete;
    VFontBuffer& operator=(const VFontBuffer&) = delete;

    // The device width of c measured on dc; 0 when its page cannot be made.
    uint16_t GetCharWidth(uint16_t c, VPainter& painter, gdi::HDC dc, double scale);

    uint32_t lastUse = 0;
    tagENUMLOGFONTA* fontRecord = nullptr;
    uint16_t pixelHeight = 0;
    uint8_t style = 0;
    int16_t ascent = -1;
    int16_t descent = -1;
    int16_t leading = -1;
    bool isSymbol = false;
    uint32_t painterSerial = 0;

private:
    std::array<uint16_t*, 256> fPages{};
};

class VPainter : public VObject {
public:
    VPainter();
    VPainter(gdi::HDC dc, bool restoresState);
    ~VPainter() override;
    VPainter(const VPainter&) = delete;
    VPainter& operator=(const VPainter&) = delete;

    // --- the kinds' operations (VPainterKinds.h); here they do nothing
    virtual void BeginBuffering(VFrameGeometry* frame);
    virtual void FlushBufferRegion(const VRegion* region, bool keep);
    virtual void FlushBufferRect(const VRect* area, bool keep);
    virtual void FlushBuffer(bool keep);
    virtual bool ResetState();
    virtual void EndBuffering();
    virtual bool IsPictureRecorder() const { return false; }
    virtual int32_t IsPrinterPainter() const { return 0; }
    virtual int32_t GetBufferWidth() const { return 0; }
    virtual int32_t GetBufferHeight() const { return 0; }

    // --- attachment
    void AttachDC(gdi::HDC dc);
    void ReleaseDC(bool detach);
    void BeginDraw(gdi::HDC dc);
    void EndDraw();
    void SetDefaultState();
    gdi::HDC GetDC() const { return fDC; }
    gdi::HDC GetOwnDC() const { return fOwnDC; }
    uint32_t GetSerial() const { return fSerial; }
    uint32_t GetBeginCount() const { return fBeginCount; }

    // --- looks and colours
    int16_t SetLook(int16_t id);
    int16_t GetLook() const { return fLookId; }
    VLookHandler* GetLookHandler() const { return fLook; }
    gdi::COLORREF GetLookColor(int16_t index) const;
    void SetPenColor(gdi::COLORREF c);
    void SetFillColor(gdi::COLORREF c);
    void SetBackColor(gdi::COLORREF c);
    void SetTextColor(gdi::COLORREF c);
    void SetPenColorRGB(uint8_t r, uint8_t g, uint8_t b);
    void SetFillColorRGB(uint8_t r, uint8_t g, uint8_t b);
    void SetBackColorRGB(uint8_t r, uint8_t g, uint8_t b);
    void SetTextColorRGB(uint8_t r, uint8_t g, uint8_t b);
    void SetPenLookColor(int16_t index);
    void SetFillLookColor(int16_t index);
    void SetBackLookColor(int16_t index);
    void SetTextLookColor(int16_t index);
    void SetCopyForeColor(gdi::COLORREF c);
    void SetCopyBackColor(gdi::COLORREF c);
    void SetCopyForeLookColor(int16_t index);
    void SetCopyBackLookColor(int16_t index);
    void SetCopyForeColorRGB(uint8_t r, uint8_t g, uint8_t b);
    void SetCopyBackColorRGB(uint8_t r, uint8_t g, uint8_t b);
    gdi::COLORREF GetPenColor() const { return fPenColor & 0x2FFFFFFu; }
    gdi::COLORREF GetFillColor() const { return fFillColor & 0xFFFFFFu; }
    gdi::COLORREF GetBackColor() const { return fBackColor & 0xFFFFFFu; }
    gdi::COLORREF GetTextColor() const { return fTextColor; }
    gdi::COLORREF GetCopyForeColor() const { return fCopyForeColor; }
    gdi::COLORREF GetCopyBackColor() const { return fCopyBackColor; }
    void GetTextColorRGB(uint8_t* r, uint8_t* g, uint8_t* b) const;

    // --- patterns, widths and modes
    int16_t SetPenPattern(int16_t index);
    int16_t SetFillPattern(int16_t index);
    void SetPenPatternBytes(const Pattern8& rows);
    void SetFillPatternBytes(const Pattern8& rows);
    void GetPenPattern(Pattern8& out) const { out = fPenPattern; }
    void GetFillPattern(Pattern8& out) const { out = fFillPattern; }
    // Indexes outside 0 to 12 leave out unchanged.
    static void GetStandardPattern(int16_t index, Pattern8& out);
    void SetPenWidth(double width);
    double GetPenWidth() const { return fPenWidth; }
    int16_t SetPenMode(int16_t mode);
    int16_t GetPenMode() const { return fPenMode; }
    int16_t SetTextMode(int16_t mode);
    int16_t GetTextMode() const { return fTextMode; }
    void SetPenOption(uint8_t option);

    // --- the layer's objects made from the state
    void PrepareDC(uint16_t kind);
    void SelectPen(bool withNullBrush);
    void RestorePen(bool alsoBrush);
    void SelectFill(bool withNullPen);
    void RestoreFill(bool alsoPen);
    void SelectErase();
    void RestoreErase();
    gdi::HPEN MakePen();
    gdi::HBRUSH MakeBrush(const Pattern8& pattern, gdi::COLORREF color);

    // --- coordinates
    void PushOrigin(int32_t dx, int32_t dy);
    void PopOrigin();
    void GetOrigin(int32_t* x, int32_t* y) const;
    bool PushZoom(double sx, double sy);
    bool PopZoom();
    void GetZoom(double* x, double* y) const;
    void SetDeviceScale(double sx, double sy);
    bool IsBuffering() const { return fDC != fOwnDC; }
    void GetBufferOffset(int32_t* x, int32_t* y) const;

    // --- clipping
    void SaveClip(bool excludeBox);
    void RestoreClip();
    void SetClipRect(const VRect& r, bool intersect);
    void SetClipRegion(const VRegion& region, bool intersect);
    void SetDeviceClipRect(const VRect& r, bool intersect);
    void SetDeviceClipRegion(const VRegion& region, bool intersect);
    void ClipToFrame(VFrameGeometry* frame, const VRect* area, bool intersect);
    void ClipToFrameRegion(VFrameGeometry* frame, const VRegion& region, bool intersect);
    void SelectClipRegion(const VRegion& region);
    void GetClipRegion(VRegion& out) const;
    bool ClipIntersectsRegion(const VRegion& region) const;
    bool IsRectVisible(const VRect& r) const;
    bool IsDeviceRectVisible(const VRect& r) const;
    bool IsFrameVisible(VFrameGeometry* frame) const;

    // --- other state
    uint8_t SetBlendAlpha(uint8_t alpha);
    uint8_t GetBlendAlpha() const { return fBlendAlpha; }
    void ExtendMaxX(double v);
    void ExtendMaxY(double v);
    void ClearMax();
    double GetMaxX() const { return fMaxX; }
    double GetMaxY() const { return fMaxY; }
    void PushAuxFlag(uint8_t v);
    uint8_t GetAuxFlag() const { return fAuxFlag; }
    // Moves nothing: scrolling redraws instead.
    void ScrollRect(const VRect& area, int32_t dx, int32_t dy);

    // --- fonts (VPainterText.cpp)
    void SetFontName(const VString& name);
    void GetFontName(VString& out) const;
    void SetFontSize(double size, bool inPixels);
    double GetFontSize() const { return fFontSize; }
    bool IsFontSizeInPixels() const { return fSizeInPixels; }
    void SetFontStyle(uint8_t style);
    void GetFontStyle(uint8_t* out) const { *out = fFontStyle; }
    void ClearFontStyle();
    void SetBold(bool on);
    void SetItalic(bool on);
    void SetUnderline(bool on);
    void SetOutline(bool on);
    void SetShadow(bool on);
    void SetCondense(bool on);
    void SetExtend(bool on);
    bool IsBold() const { return fFontStyle & kFontBold; }
    bool IsItalic() const { return fFontStyle & kFontItalic; }
    bool IsUnderline() const { return fFontStyle & kFontUnderline; }
    bool IsOutline() const { return fFontStyle & kFontOutline; }
    bool IsShadow() const { return fFontStyle & kFontShadow; }
    bool IsCondense() const { return fFontStyle & kFontCondense; }
    bool IsExtend() const { return fFontStyle & kFontExtend; }
    void MarkFontDirty() { fFontDirty = kFontDirtyAll; }
    uint16_t GetFontDirty() const { return fFontDirty; }
    void SetTextAngle(float degrees);
    float GetTextAngle() const { return fTextAngle; }
    bool HasTextAngle() const { return fTextAngle != 0; }
    bool IsTextAngleMinus90() const { return fTextAngle == -90; }
    bool IsTextAngle90() const { return fTextAngle == 90; }
    bool IsTextAngle180() const { return fTextAngle == 180; }
    bool IsTextHorizontal() const { return fTextAngle == 0 || fTextAngle == 180; }
    void SetSystemFont(int16_t kind);

    void UpdateFont(uint32_t need, double scale);
    void PrepareText(double scale);
    void MakeFontBuffer(double scale);
    VFontBuffer* GetFontBuffer() const { return fFontBuffer; }
    // The font made last, as the layer holds it (for witnesses).
    gdi::HFONT GetCurrentFontObject() const;
    int32_t GetLineHeight();
    int16_t GetFontAscent();
    int16_t GetFontDescent();
    int16_t GetFontLeading();
    int32_t GetAscentPlusDescent();
    bool IsSymbolFont();
    bool IsTrueType() const { return fTrueType; }

    double MeasureText(const void* text, int32_t length, int32_t charset, double scale);
    float GetStringWidth(const VString& text);
    double GetCharWidth(int32_t c, int32_t charset);
    double GetCharWidthW(uint16_t c, double scale);
    void GetCharWidths(const uint16_t* text, int32_t* out, int32_t count, gdi::HDC dc);
    bool MeasureTextBlock(const VString* text, int32_t* width, int32_t* height, bool fixedWidth);

    void MoveTo(double x, double y, bool resetRun);
    void MoveBy(double dx, double dy);
    void MoveByX(float dx);
    void GetPenPosition(double* x, double* y) const;
    void PushTextPosition();
    void PopTextPosition();

    void DrawChars(const void* text, int32_t length, int32_t charset, double scale);
    void DrawString(const VString& text);
    void DrawTextInRect(const VString* text, int16_t hAlign, int16_t vAlign, int32_t x, int32_t y, int32_t width,
                        int32_t height, bool oneLine);
    void DrawTextInRect(const VString* text, int16_t hAlign, int16_t vAlign, const VRect& r, bool oneLine);

    void AttachPrintSession(VPrintReference* session);
    void DetachPrintSession();
    VPrintReference* GetPrintSession() const { return fPrintSession; }
    double GetReferenceScaleX() const { return fReferenceScaleX; }

    // --- drawing (VPainterDrawing.cpp)
    void DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void DrawLineDelta(int32_t x, int32_t y, int32_t dx, int32_t dy);
    void DrawLine2Rel(int32_t x, int32_t y, int32_t dx1, int32_t dy1, int32_t dx2, int32_t dy2);
    void DrawPolyline3(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3);
    void PaintRect(int32_t x, int32_t y, int32_t width, int32_t height);
    void PaintRect(const VRect& r);
    void EraseRect(int32_t x, int32_t y, int32_t width, int32_t height);
    void EraseRect(const VRect& r);
    void FrameRect(const VRect& r);
    void FrameRect(int32_t x, int32_t y, int32_t width, int32_t height);
    void FillFrameRect(int32_t x, int32_t y, int32_t width, int32_t height);
    void FillFrameRect(const VRect& r);
    void FillFrameOval(const VOval& oval);
    void PaintRectChecker(const VRect& r);
    void InvertRect(int32_t x, int32_t y, int32_t width, int32_t height);
    void InvertRect(const VRect& r);
    void InvertRegion(const VRegion& region);
    void FrameRegion(const VRegion& region);
    void DrawThemeElement(int32_t kind, int32_t state, int32_t x, int32_t y, int32_t width, int32_t height,
                          const VString* title, intptr_t param);
    void PaintOval(const VOval& oval);
    void PaintOval(int32_t x, int32_t y, int32_t width, int32_t height);
    void EraseOval(const VOval& oval);
    void FrameOval(const VOval& oval);
    void FrameOval(int32_t x, int32_t y, int32_t width, int32_t height);
    void PaintRoundRect(const VRoundRect& r);
    void EraseRoundRect(const VRoundRect& r);
    void FrameRoundRect(const VRoundRect& r);
    void FillFrameRoundRect(const VRoundRect& r);
    void PaintRegion(const VRegion& region);
    void EraseRegion(const VRegion& region);
    void PaintPolygon(const VPolygon& polygon);
    void ErasePolygon(const VPolygon& polygon);
    void FillFramePolygon(const VPolygon& polygon);
    void InvertPolygon(const VPolygon& polygon);
    void FrameLine(const VLine& line);
    void FrameRectXor(int32_t x, int32_t y, int32_t width, int32_t height);
    void FrameRegionXor(const VRegion& region);
    gdi::COLORREF GetPixel(int32_t x, int32_t y);
    void SetPixel(int32_t x, int32_t y, gdi::COLORREF color);
    void FloodFill(int32_t x, int32_t y, gdi::COLORREF color, int32_t unused);

    // --- icons, copies and blends (VPainterBitmaps.cpp)
    // Normal draws the icon through its mask; disabled its shape in look
    // colour 21; embossed the same over a white copy one pixel right and
    // below; silhouette the shape in white. An icon whose bitmaps cannot be
    // made draws nothing and answers false.
    bool DrawIcon(VIcon& icon, int32_t mode);
    void DrawIconDisabled(VIcon& icon) { DrawIcon(icon, kIconDisabled); }
    void DrawIconEmbossed(VIcon& icon) { DrawIcon(icon, kIconEmbossed); }
    void DrawIconSilhouette(VIcon& icon) { DrawIcon(icon, kIconSilhouette); }
    void DrawGrowIcon(int32_t x, int32_t y);
    // Painter rectangles moved by each painter's origin, not zoomed; equal
    // sizes copy, others stretch.
    void CopyToPainter(const VRect& srcRect, VPainter& dest, const VRect& destRect, int32_t mode);
    // Into the port of the frame's window within the frame's visible
    // region, destRect in the frame's coordinates; modes 0 to 5 and 7 as
    // above, any other the raster operation's code. Nothing for a frame
    // unseen or in no window.
    void CopyToFrame(const VRect& srcRect, VFrameGeometry* frame, const VRect& destRect, int32_t mode);
    // This painter is the destination's: the source copied but where white.
    bool TransparentCopy(gdi::HDC dest, int32_t dx, int32_t dy, int32_t width, int32_t height, gdi::HDC src,
                         int32_t sx, int32_t sy);
    void PaintRectBlended(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t alpha, int16_t lookColor);
    void PaintRectBlended(const VRect& r, uint8_t alpha, int16_t lookColor);
    // A new bitmap of the same description and pixels; 0 for none.
    static gdi::HBITMAP CopyBitmap(gdi::HBITMAP bitmap);

protected:
    // The kinds reach the state they build on.
    friend class VScreenPainter;
    friend class VPrinterPainter;
    friend class VOffscreenPainter;
    friend class VComputingPainter;
    friend class VPictureRecorder;

    bool Scaled() const { return fZoomActive || fDeviceScaleActive; }
    double Kx() const { return fDeviceScaleActive ? fDeviceScaleX * fZoomX : fZoomX; }
    double Ky() const { return fDeviceScaleActive ? fDeviceScaleY * fZoomY : fZoomY; }
    // The two point forms of the drawing operations.
    int32_t OffsetX(int32_t x) const;
    int32_t OffsetY(int32_t y) const;
    int32_t CornerX(int32_t x) const;
    int32_t CornerY(int32_t y) const;
    // The box of FrameRect's form and of PaintRect's (one more right and below).
    gdi::Rect FrameBox(int32_t x, int32_t y, int32_t width, int32_t height) const;
    gdi::Rect PaintBox(int32_t x, int32_t y, int32_t width, int32_t height) const;
    // The fill and erase brushes made again when their state changed.
    void UpdateFillBrush();
    void UpdateEraseBrush();
    // Paints a device box (outside edges one past, as PaintBox gives it)
    // with a brush straight through the layer when that draws the same
    // pixels as selecting the brush and a null pen would; false otherwise.
    bool PaintBoxDirectly(const gdi::Rect& box, gdi::HBRUSH brush);
    // A device rectangle of a painter rectangle (clipping's form).
    gdi::Rect DeviceRectOf(const VRect& r) const;
    // Lines through device points with the selected pen; the last end is
    // extended where the pen or the platform asks for it.
    void DeviceLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void DevicePath(const gdi::Point* points, int32_t count);
    void PaintRegionWith(const VRegion& region, bool erase);
    void PolygonWith(const VPolygon& polygon, int32_t how);
    void SetColorField(gdi::COLORREF* field, gdi::COLORREF c);
    void SetLookColorField(gdi::COLORREF* field, int16_t index);
    void ApplyClip(gdi::HRGN region, bool intersect);

    uint32_t fBeginCount = 0;
    bool fStateSaved = false;
    uint32_t fSerial = 0;
    gdi::HDC fDC = 0;
    gdi::HDC fOwnDC = 0;
    int16_t fLookId = -3;
    VLookHandler* fLook = nullptr;
    VLongStack fSavedObjects;
    VLongStack fSavedFillObjects;
    VLongStack fSavedPenObjects;
    VByteStack fAuxFlagStack;
    VLongStack fOriginStack;
    VLongStack fClipStack;
    VRealStack fTextPositionStack;
    bool fSizeInPixels = false;
    VRealStack fZoomStack;
    uint8_t fPenOption = 0;
    bool fRestoresState = true;
    double fPenWidth = 1.0;
    gdi::COLORREF fPenColor = 0;
    Pattern8 fPenPattern{};
    double fMaxX = 0;
    double fMaxY = 0;
    bool fPatternLineFallback = false;
    Pattern8 fFillPattern{};
    gdi::COLORREF fFillColor = 0;
    gdi::COLORREF fBackColor = 0;
    gdi::COLORREF fTextColor = 0;
    gdi::COLORREF fCopyForeColor = 0;
    gdi::COLORREF fCopyBackColor = 0xFFFFFF;
    int16_t fPenMode = 0;
    int16_t fTextMode = 0;
    VStr<80> fFontName;
    bool fTrueType = false;
    uint8_t fFontStyle = 0;
    double fFontSize = -1.0;
    VPrintReference* fPrintSession = nullptr;
    gdi::HDC fReferenceDC = 0;
    gdi::HFONT fReferenceFont = 0;
    double fReferenceScaleX = 1.0;
    double fReferenceScaleY = 1.0;
    VFontBuffer* fFontBuffer = nullptr;
    uint16_t fFontDirty = kFontDirtyAll;
    double fPenX = 0;
    double fPenXOffset = 0;
    double fPenY = 0;
    float fTextAngle = 0;
    uint8_t fAuxFlag = 0;
    bool fZoomActive = false;
    double fZoomX = 1.0;
    double fZoomY = 1.0;
    int32_t fOrgX = 0;
    int32_t fOrgY = 0;
    bool fDeviceScaleActive = false;
    double fDeviceScaleX = 1.0;
    double fDeviceScaleY = 1.0;
    bool fPenDirty = true;
    bool fFillDirty = true;
    bool fEraseDirty = true;
    gdi::HBRUSH fFrameBrush = 0;
    Pattern8 fFramePattern{};
    gdi::COLORREF fFrameColor = 0xFFFFFFFFu;
    gdi::HBRUSH fEraseBrush = 0;
    uint16_t fPreparedKind = kPreparedNothing;
    uint32_t fSavedTextAlign = 0;
    float fTextRemainder = 0;
    gdi::HDC fIconDC = 0;
    gdi::HPALETTE fIconDCPalette = 0;
    gdi::HGDIOBJ fSavedBrush = 0;
    gdi::HGDIOBJ fSavedPen = 0;
    gdi::HGDIOBJ fSavedFont = 0;
    gdi::COLORREF fSavedTextColor = 0;
    gdi::COLORREF fSavedBackColor = 0;
    gdi::HBRUSH fFillBrush = 0;
    gdi::HPEN fPen = 0;
    gdi::Point fSavedViewportOrigin;
    uint8_t fBlendAlpha = 0;
    // The buffered frame's window origin while buffering.
    int32_t fBufferOriginX = 0;
    int32_t fBufferOriginY = 0;
};

// The painters made so far (every construction takes the next number).
uint32_t NextPainterSerial();
