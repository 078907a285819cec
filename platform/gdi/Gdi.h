// The drawing layer's GDI-style interface: device contexts with their
// selected objects, pens, brushes, fonts, bitmaps and DIB sections,
// palettes, regions, the mixes and raster operations, bit copies, text, and
// enhanced metafiles recorded from a context. Contexts draw into the pixel
// maps of the toolbox layer's ports, into bitmaps, or into a metafile; an
// information context only measures. Every call answers failure instead of
// throwing, and nothing is drawn through a handle that names no object.
//
// Geometry is GDI's, aliased and exact: right and bottom edges are outside
// a shape, a shape drawn without a pen is one pixel smaller on those sides,
// a thin line leaves out its last point, patterns repeat every 8 pixels
// from the device's origin.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/gdi/GdiTypes.h"

namespace mac {
struct GrafPort;
}

namespace gdi {

// ---------------------------------------------------------------- objects

// The kind of object a handle names; kNone for 0 or a deleted handle.
ObjectType GetObjectType(HGDIOBJ object);
// False (nothing deleted) for a stock object, one selected into a context,
// or a handle that names nothing.
bool DeleteObject(HGDIOBJ object);
HGDIOBJ GetStockObject(int32_t which);

// Objects made and still alive (stock objects do not count), and objects
// made since the start; the painters keep both steady.
int32_t LiveObjectCount();
uint64_t CreatedObjectCount();

HPEN CreatePen(uint32_t style, int32_t width, COLORREF color);
// A geometric pen drawn with a brush (solid, null, hatched, or a pattern
// bitmap of which the 8 x 8 top-left pixels count).
HPEN ExtCreatePen(uint32_t style, int32_t width, const LogBrush& brush);
HBRUSH CreateSolidBrush(COLORREF color);
// CreateSolidBrush(color) then DeleteObject(old), one object made, without
// the table's work when old goes at once (a painter's colour change); old
// is kept and answered when no brush can be made.
HBRUSH RemakeSolidBrush(HBRUSH old, COLORREF color);
HBRUSH CreateHatchBrush(uint32_t hatch, COLORREF color);
// The top-left 8 x 8 pixels of the bitmap; a one-bit bitmap draws its 0
// bits in the context's text colour and its 1 bits in the back colour.
HBRUSH CreatePatternBrush(HBITMAP bitmap);
HFONT CreateFontIndirectW(const LogFont& font);
HPALETTE CreatePalette(const LogPaletteHeader& header, std::span<const PaletteEntry> entries);

// The description of an object into `out` (a LogFont, a BitmapDescription,
// a 16-bit entry count for a palette, a LogBrush, a PenDescription); answers the bytes
// written, or the bytes needed when out is null; 0 for no such object.
int32_t GetObject(HGDIOBJ object, int32_t size, void* out);
// The palette's entries from `start`; answers how many were copied, or the
// entry count when out is empty.
uint32_t GetPaletteEntries(HPALETTE palette, uint32_t start, std::span<PaletteEntry> out);
bool UnrealizeObject(HGDIOBJ object);

// ---------------------------------------------------------------- regions

HRGN CreateRectRgn(int32_t left, int32_t top, int32_t right, int32_t bottom);
HRGN CreateEllipticRgn(int32_t left, int32_t top, int32_t right, int32_t bottom);
HRGN CreateRoundRectRgn(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t ovalWidth,
                        int32_t ovalHeight);
HRGN CreatePolygonRgn(std::span<const Point> points, int32_t fillMode);
// A region from its data form (GetRegionData's): null when the header is
// not 32 bytes of type 1, the rectangles do not fit in `size`, or one of
// them has its edges the wrong way round.
HRGN ExtCreateRegion(const void* data, uint32_t size);
// Answers the bytes of the data form; writes it when it fits in `size`.
uint32_t GetRegionData(HRGN region, uint32_t size, void* out);
int32_t CombineRgn(HRGN destination, HRGN a, HRGN b, int32_t mode);
// The same with a rectangle as the second operand, without a region made
// for it; the destination's new box goes to `box` when it is given.
int32_t CombineRgnRect(HRGN destination, const Rect& rect, int32_t mode, Rect* box = nullptr);
bool SetRectRgn(HRGN region, int32_t left, int32_t top, int32_t right, int32_t bottom);
int32_t OffsetRgn(HRGN region, int32_t dx, int32_t dy);
int32_t GetRgnBox(HRGN region, Rect* box);
bool PtInRegion(HRGN region, int32_t x, int32_t y);
bool RectInRegion(HRGN region, const Rect& rect);
bool EqualRgn(HRGN a, HRGN b);

// ---------------------------------------------------------------- contexts

// A memory context like `like` (the screen for 0), with a one-pixel
// monochrome bitmap selected until another is.
HDC CreateCompatibleDC(HDC like);
// A context that measures only, with the device's metrics.
HDC CreateInformationContext(const DeviceMetrics& device);
bool DeleteDC(HDC dc);
// The screen's context (window 0), which draws nothing; its release.
HDC GetDC(uint32_t window);
int32_t ReleaseDC(uint32_t window, HDC dc);
// The screen as contexts report it: the toolbox layer's screen at 96 pixels
// an inch in true colour.
DeviceMetrics ScreenMetrics();

int32_t GetDeviceCaps(HDC dc, int32_t index);
// Selects a pen, brush, font or bitmap (memory contexts; one context at a
// time); answers what it replaced, or 0. A region is copied as the clip and
// the answer is the clip's shape.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
HGDIOBJ GetCurrentObject(HDC dc, ObjectType kind);
HPALETTE SelectPalette(HDC dc, HPALETTE palette, bool background);
// The entries mapped into the system palette: none on a true-colour device.
uint32_t RealizePalette(HDC dc);

COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF GetTextColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF GetBkColor(HDC dc);
int32_t SetBkMode(HDC dc, int32_t mode);
int32_t GetBkMode(HDC dc);
int32_t SetROP2(HDC dc, int32_t mix);
int32_t GetROP2(HDC dc);
uint32_t SetTextAlign(HDC dc, uint32_t align);
uint32_t GetTextAlign(HDC dc);
int32_t SetPolyFillMode(HDC dc, int32_t mode);
int32_t SetStretchBltMode(HDC dc, int32_t mode);
int32_t SetGraphicsMode(HDC dc, int32_t mode);
int32_t SetMapMode(HDC dc, int32_t mode);
uint32_t SetLayout(HDC dc, uint32_t layout);
uint32_t GetLayout(HDC dc);
bool SetBrushOrgEx(HDC dc, int32_t x, int32_t y, Point* previous);
// Pending drawing is done at once here; kept for callers that flush.
bool GdiFlush();

// Logical to device: (x - window origin) + viewport origin. Extents are
// kept and recorded, but one logical unit stays one device pixel.
bool SetViewportOrgEx(HDC dc, int32_t x, int32_t y, Point* previous);
bool GetViewportOrgEx(HDC dc, Point* out);
bool SetWindowOrgEx(HDC dc, int32_t x, int32_t y, Point* previous);
bool GetWindowOrgEx(HDC dc, Point* out);
bool SetWindowExtEx(HDC dc, int32_t cx, int32_t cy, Size* previous);
bool SetViewportExtEx(HDC dc, int32_t cx, int32_t cy, Size* previous);
bool MoveToEx(HDC dc, int32_t x, int32_t y, Point* previous);
bool GetCurrentPositionEx(HDC dc, Point* out);

// SaveDC answers the new depth (0 on failure); RestoreDC takes a depth or
// a negative count back from the top.
int32_t SaveDC(HDC dc);
bool RestoreDC(HDC dc, int32_t saved);

// --- clipping, in device coordinates unless the call takes logical ones
// A copy of the region becomes the clip; null removes it.
int32_t SelectClipRgn(HDC dc, HRGN region);
int32_t ExtSelectClipRgn(HDC dc, HRGN region, int32_t mode);
// 1 with the clip copied into `out`, 0 when the context has none, -1 on
// failure.
int32_t GetClipRgn(HDC dc, HRGN out);
int32_t IntersectClipRect(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom);
int32_t ExcludeClipRect(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom);
int32_t GetClipBox(HDC dc, Rect* out);  // logical
bool RectVisible(HDC dc, const Rect& rect);  // logical
bool PtVisible(HDC dc, int32_t x, int32_t y);

// ---------------------------------------------------------------- drawing
// Shapes take logical coordinates, are outlined with the pen and filled
// with the brush under the context's mix (SetROP2).

bool LineTo(HDC dc, int32_t x, int32_t y);
bool Polyline(HDC dc, std::span<const Point> points);
bool Polygon(HDC dc, std::span<const Point> points);
bool Rectangle(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom);
bool Ellipse(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom);
bool RoundRect(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t ovalWidth,
               int32_t ovalHeight);
// Counter-clockwise on the screen from the start radial to the end radial.
bool Arc(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t xStart, int32_t yStart,
         int32_t xEnd, int32_t yEnd);
bool Pie(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t xStart, int32_t yStart,
         int32_t xEnd, int32_t yEnd);
bool Chord(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t xStart, int32_t yStart,
           int32_t xEnd, int32_t yEnd);

// A path collects the lines and moves between BeginPath and EndPath; the
// stroke draws them with the pen, the fill closes each figure.
bool BeginPath(HDC dc);
bool EndPath(HDC dc);
bool AbortPath(HDC dc);
bool CloseFigure(HDC dc);
bool StrokePath(HDC dc);
bool FillPath(HDC dc);
bool StrokeAndFillPath(HDC dc);

// Copy-mode fills and frames with a given brush.
bool FillRect(HDC dc, const Rect& rect, HBRUSH brush);
// FillRect where the context mixes in the copy mode and does not record
// (the same pixels as a rectangle of the brush without a pen); false,
// doing nothing, elsewhere.
bool FillRectInCopyMode(HDC dc, const Rect& rect, HBRUSH brush);
bool FrameRect(HDC dc, const Rect& rect, HBRUSH brush);
bool InvertRect(HDC dc, const Rect& rect);
// Regions are in logical coordinates here.
bool FillRgn(HDC dc, HRGN region, HBRUSH brush);
bool PaintRgn(HDC dc, HRGN region);
bool InvertRgn(HDC dc, HRGN region);
// The region's edge, `width` pixels across and `height` down, in the brush.
bool FrameRgn(HDC dc, HRGN region, HBRUSH brush, int32_t width, int32_t height);

COLORREF GetPixel(HDC dc, int32_t x, int32_t y);
COLORREF SetPixel(HDC dc, int32_t x, int32_t y, COLORREF color);
// Surface fill: the 4-connected area of `color` from the point; border
// fill: up to the colour.
bool ExtFloodFill(HDC dc, int32_t x, int32_t y, COLORREF color, uint32_t kind);

// ---------------------------------------------------------------- bitmaps

// Rows of a device bitmap are 16-bit aligned. Bits may be null.
HBITMAP CreateBitmap(int32_t width, int32_t height, uint32_t planes, uint32_t bitsPerPixel, const void* bits);
HBITMAP CreateCompatibleBitmap(HDC dc, int32_t width, int32_t height);
// A device bitmap filled from DIB bits (with kCreateBitmapInit).
HBITMAP CreateDIBitmap(HDC dc, const BitmapInfoHeader& header, uint32_t init, const void* bits,
                       const BitmapInfo* info, uint32_t usage);
// Pixels the caller reaches through *bits, rows 32-bit aligned, in the
// header's depth (1, 2, 4, 8, 16, 24 or 32) and order.
HBITMAP CreateDIBSection(HDC dc, const BitmapInfo* info, uint32_t usage, void** bits);
// Copies the bitmap's rows into `out` as DIB rows of the header's depth
// (32 or 24 here); answers the rows copied.
int32_t GetDIBits(HDC dc, HBITMAP bitmap, uint32_t start, uint32_t lines, void* out, BitmapInfo* info,
                  uint32_t usage);

// `rop` is any raster operation; a copy from a monochrome source draws its
// 0 bits in the destination's text colour and its 1 bits in its back
// colour, a copy to one sets to 1 the source pixels of the source's back
// colour.
bool BitBlt(HDC destination, int32_t x, int32_t y, int32_t width, int32_t height, HDC source, int32_t sx,
            int32_t sy, uint32_t rop);
// Nearest-pixel scaling (the colour-on-colour mode, whatever mode is set);
// a negative size mirrors.
bool StretchBlt(HDC destination, int32_t x, int32_t y, int32_t width, int32_t height, HDC source, int32_t sx,
                int32_t sy, int32_t sourceWidth, int32_t sourceHeight, uint32_t rop);
bool PatBlt(HDC dc, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t rop);
bool StretchDIBits(HDC dc, int32_t x, int32_t y, int32_t width, int32_t height, int32_t sx, int32_t sy,
                   int32_t sourceWidth, int32_t sourceHeight, const void* bits, const BitmapInfo* info,
                   uint32_t usage, uint32_t rop);
// The blended copy: the source (premultiplied when it says it has alpha)
// over the destination, scaled by the constant alpha.
bool AlphaBlend(HDC destination, int32_t x, int32_t y, int32_t width, int32_t height, HDC source, int32_t sx,
                int32_t sy, int32_t sourceWidth, int32_t sourceHeight, BlendFunction blend);
// A copy that leaves out the source pixels of one colour.
bool TransparentBlt(HDC destination, int32_t x, int32_t y, int32_t width, int32_t height, HDC source,
                    int32_t sx, int32_t sy, int32_t sourceWidth, int32_t sourceHeight, COLORREF transparent);

// The image library's entry points by name ("AlphaBlend", "TransparentBlt")
// as a caller binds them; null for another name, and for every name while
// the test switch says the library is missing.
void* FindImageLibraryFunction(const char* name);
void SetImageLibraryMissing(bool missing);
using AlphaBlendProc = bool (*)(HDC, int32_t, int32_t, int32_t, int32_t, HDC, int32_t, int32_t, int32_t, int32_t,
                                BlendFunction);
using TransparentBltProc = bool (*)(HDC, int32_t, int32_t, int32_t, int32_t, HDC, int32_t, int32_t, int32_t,
                                    int32_t, COLORREF);

// ---------------------------------------------------------------- text
// Widths are whole pixels; characters outside the scripts that join or
// reorder are measured from a per-font cache that needs no font call once
// warm and allocates nothing.

bool GetTextExtentPoint32W(HDC dc, const char16_t* text, int32_t count, Size* out);
bool GetTextExtentPoint32A(HDC dc, const char* text, int32_t count, Size* out);
// How many characters fit in maxExtent (when fit is not null) and the
// extent after each character (when extents is not null).
bool GetTextExtentExPointW(HDC dc, const char16_t* text, int32_t count, int32_t maxExtent, int32_t* fit,
                           int32_t* extents, Size* out);
bool GetTextExtentExPointA(HDC dc, const char* text, int32_t count, int32_t maxExtent, int32_t* fit,
                           int32_t* extents, Size* out);
bool GetTextMetricsW(HDC dc, TextMetrics* out);
// At (x, y), or at the current position with kTextAlignUpdateCp, placed by
// the alignment; `advances`, when given, one per character.
bool ExtTextOutW(HDC dc, int32_t x, int32_t y, uint32_t options, const Rect* rect, const char16_t* text,
                 int32_t count, const int32_t* advances);
bool ExtTextOutA(HDC dc, int32_t x, int32_t y, uint32_t options, const Rect* rect, const char* text, int32_t count,
                 const int32_t* advances);
bool TextOutW(HDC dc, int32_t x, int32_t y, const char16_t* text, int32_t count);
// Lines broken at CR and LF and, with kDrawTextWordBreak, between words
// that pass the rectangle's width; kDrawTextCalcRect only measures, setting
// the rectangle's right and bottom. Answers the text's height.
int32_t DrawTextW(HDC dc, const char16_t* text, int32_t count, Rect* rect, uint32_t format);

// ---------------------------------------------------------------- metafiles

// A context recording into a new enhanced metafile in memory, for a frame
// in hundredths of a millimetre (null: the bounds drawn) of the reference
// device (0: the screen); the description is UTF-16 with its two zero
// units. Nothing is drawn into pixels.
HDC CreateEnhMetaFileW(HDC reference, const char16_t* fileName, const Rect* frame, const char16_t* description);
HENHMETAFILE CloseEnhMetaFile(HDC dc);
bool DeleteEnhMetaFile(HENHMETAFILE metafile);
// Answers the metafile's size; copies its bytes when they fit.
uint32_t GetEnhMetaFileBits(HENHMETAFILE metafile, uint32_t size, void* out);
// A metafile of those bytes, null when they do not start with a header.
HENHMETAFILE SetEnhMetaFileBits(uint32_t size, const void* bytes);

// ---------------------------------------------------------------- ports

// The context over the current port's pixels; pairs with
// ReleasePortDeviceContext. A port without pixels, and the process's own
// port, answer the layer's default context, which draws nowhere.
HDC GetPortDeviceContext();
void ReleasePortDeviceContext();
HDC GetLayerDefaultDeviceContext();
// A context over a given port's pixels, owned by the caller (DeleteDC);
// what is drawn is added to the port's damage.
HDC CreatePortContext(mac::GrafPort* port);

// Back to the state at load: every object deleted, counters at 0, the image
// library present.
void ResetGdi();

}  // namespace gdi
