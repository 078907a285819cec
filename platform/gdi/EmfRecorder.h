// The recording side of a metafile context: what each call on it appends
// to an enhanced metafile in memory, in libuemf's record layouts, the
// objects it has made in the metafile's table, and the bounds drawn. Only
// the layer's files include this.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/gdi/GdiInternal.h"

namespace gdi::detail {

class EmfRecorder {
public:
    EmfRecorder(const DeviceMetrics& reference, const Rect* frame, std::u16string description);
    EmfRecorder(const EmfRecorder&) = delete;
    EmfRecorder& operator=(const EmfRecorder&) = delete;
    ~EmfRecorder();

    // A record libuemf made (null is ignored: it could not make it); freed.
    void Append(char* record);
    // Bytes of a record laid out here; its size is padded to 4.
    void AppendBytes(std::span<const uint8_t> record);
    // Device pixels drawn: the header's bounds grow.
    void Bound(const Rect& device);

    // The object made in the metafile on first use (stock objects by their
    // stock number), then selected.
    void Select(HGDIOBJ object);
    void SelectPalette(HPALETTE palette);
    // A deleted object leaves the metafile's table.
    void ObjectDeleted(HGDIOBJ object);

    // --- records of the calls
    void SetTextColor(COLORREF color);
    void SetBkColor(COLORREF color);
    void SetBkMode(int32_t mode);
    void SetRop2(int32_t mix);
    void SetTextAlign(uint32_t align);
    void SetPolyFillMode(int32_t mode);
    void SetStretchBltMode(int32_t mode);
    void SetMapMode(int32_t mode);
    void SetLayout(uint32_t layout);
    void SetBrushOrg(Point p);
    void SetViewportOrg(Point p);
    void SetWindowOrg(Point p);
    void SetWindowExt(Size s);
    void SetViewportExt(Size s);
    void MoveTo(Point p);
    void LineTo(Point p);
    void SaveDC();
    void RestoreDC(int32_t relative);
    void BeginPath();
    void EndPath();
    void AbortPath();
    void CloseFigure();
    void StrokePath(const Rect& bounds);
    void FillPath(const Rect& bounds);
    void StrokeAndFillPath(const Rect& bounds);
    void Rectangle(const Rect& box);
    void Ellipse(const Rect& box);
    void RoundRect(const Rect& box, Size corner);
    void Arc(const Rect& box, Point start, Point end);
    void Pie(const Rect& box, Point start, Point end);
    void Chord(const Rect& box, Point start, Point end);
    void Polygon(std::span<const Point> points, const Rect& bounds);
    void Polyline(std::span<const Point> points, const Rect& bounds);
    void SetPixel(Point p, COLORREF color);
    void FloodFill(Point p, COLORREF color, uint32_t kind);
    // Region records carry the region in logical coordinates.
    void FillRegion(const Region& region, HBRUSH brush);
    void FrameRegion(const Region& region, HBRUSH brush, Size stroke);
    void InvertRegion(const Region& region);
    void PaintRegion(const Region& region);
    // The clip: a region (device coordinates) with a mode, none to remove.
    void SelectClip(const Region* region, int32_t mode);
    void IntersectClip(const Rect& rect);
    void ExcludeClip(const Rect& rect);
    // Bit copies with their source's pixels as a 32-bit top-down DIB (none
    // for the operations without a source).
    void BitBlt(const Rect& bounds, Point dest, Size size, Point src, Size srcSize, uint32_t rop,
                std::span<const uint32_t> pixels, Size pixelsSize, COLORREF sourceBack);
    void AlphaBlend(const Rect& bounds, Point dest, Size size, Point src, Size srcSize, BlendFunction blend,
                    std::span<const uint32_t> pixels, Size pixelsSize);
    void TransparentBlt(const Rect& bounds, Point dest, Size size, Point src, Size srcSize, COLORREF transparent,
                        std::span<const uint32_t> pixels, Size pixelsSize);
    void TextOut(const Rect& bounds, Point reference, uint32_t options, const Rect* rect,
                 std::span<const char16_t> text, std::span<const int32_t> advances);

    // The metafile's bytes: the end record written, the header completed.
    std::vector<uint8_t> Finish();

private:
    uint32_t IndexFor(HGDIOBJ object);
    uint32_t Create(HGDIOBJ object);
    uint32_t FreeIndex();

    std::vector<uint8_t> fBytes;
    uint32_t fRecords = 0;
    std::vector<HGDIOBJ> fTable;  // index -> object; 0 is unused and free
    bool fHasBounds = false;
    Rect fBounds;
    bool fFrameGiven = false;
    Rect fFrame;
    DeviceMetrics fReference;
};

// The stock number of a stock object, -1 for others.
int32_t StockNumberOf(HGDIOBJ object);

}  // namespace gdi::detail
