// The shapes a played PICT draws (rectangles, round rectangles, ovals, arcs,
// polygons, regions and lines with the pen's size), turned into spans of
// pixels in picture coordinates within the frame and the clip. A sink that
// draws somewhere (an image, a port) takes the spans; every sink then draws
// the same pixels for the same picture.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/toolbox/PictPlayback.h"

namespace mac {

// What a span is drawn in.
enum class PictInk : uint8_t { kFore, kBack, kInvert };

class PictShapeSink : public PictSink {
public:
    explicit PictShapeSink(const PictRect& frame) : fFrame(frame), fClip(frame) {}

    void Rectangle(PictVerb verb, const PictRect& r) override;
    void PenSize(int32_t width, int32_t height) override;
    // Every point of the line (Bresenham) stamps the pen; a wide pen sweeps
    // the hull of its two ends, filled at once.
    void Line(const PictPoint& from, const PictPoint& to) override;
    void RoundRect(PictVerb verb, const PictRect& r, int32_t ovalWidth, int32_t ovalHeight) override;
    void Oval(PictVerb verb, const PictRect& r) override;
    void Arc(PictVerb verb, const PictRect& r, int32_t startAngle, int32_t arcAngle) override;
    // Filled by the pixel centres' crossings, even-odd; framed by its lines.
    void Polygon(PictVerb verb, const std::vector<PictPoint>& points) override;
    void Region(PictVerb verb, const PictRect& bounds, const std::vector<PictRect>& boxes) override;
    void Clip(const PictRect& clip) override { fClip = clip; }

protected:
    // Pixels x0 to x1 (excluded) of row y, inside the frame and the clip.
    virtual void Span(int32_t y, int32_t x0, int32_t x1, PictInk ink) = 0;
    // The part of a rectangle inside the frame and the clip.
    PictRect Visible(const PictRect& r) const;
    const PictRect& Frame() const { return fFrame; }

private:
    template <typename Covered>
    void Spans(const PictRect& area, PictInk ink, Covered covered);
    template <typename Inside>
    void Shape(PictVerb verb, const PictRect& r, Inside inside);
    std::vector<PictPoint> SweptPen(const PictPoint& a, const PictPoint& b) const;
    void Stamp(int32_t x, int32_t y);

    PictRect fFrame;
    PictRect fClip;
    int32_t fPenWidth = 1;
    int32_t fPenHeight = 1;
};

}  // namespace mac
