// ScrollRect over the current port's one-bit pixel map (see QuickDrawScroll.h).
#include "platform/toolbox/QuickDrawScroll.h"

#include <vector>

namespace mac {

namespace {

// Scrolls in two passes: the pixels are first copied to a byte-per-pixel buffer, then each target
// pixel is set from that copy, so overlapping source and target do not disturb each other. The
// uncovered part is worked out afterwards with region calls on the same clipped rectangle. The
// pixel helpers check no bounds and rely on that clipping.
bool ScrollPixelAt(const BitMap& bits, int32_t h, int32_t v) {
    const int32_t x = h - bits.bounds.left;
    const uint8_t byte = bits.baseAddr[(v - bits.bounds.top) * bits.rowBytes + (x >> 3)];
    return (byte & (0x80u >> (x & 7))) != 0;
}

void ScrollSetPixel(BitMap& bits, int32_t h, int32_t v, bool on) {
    const int32_t x = h - bits.bounds.left;
    uint8_t& byte = bits.baseAddr[(v - bits.bounds.top) * bits.rowBytes + (x >> 3)];
    const uint8_t mask = uint8_t(0x80u >> (x & 7));
    byte = on ? uint8_t(byte | mask) : uint8_t(byte & ~mask);
}

}  // namespace

void ScrollRect(const Rect& r, int16_t dh, int16_t dv, RgnHandle updateRgn) {
    GrafPort* port = GetPort();
    Rect area = r;
    BitMap* bits = port && port->portBits.baseAddr ? &port->portBits : nullptr;
    // Without a pixel map area stays r, so the uncovered part is still reported; a rectangle
    // wholly off the map becomes empty and ends both halves.
    if (bits && !SectRect(r, bits->bounds, &area)) area = Rect{};
    if (bits && !EmptyRect(area) && (dh != 0 || dv != 0)) {
        const int32_t width = area.right - area.left;
        const int32_t height = area.bottom - area.top;
        std::vector<uint8_t> before(size_t(width) * size_t(height));
        for (int32_t v = 0; v < height; ++v)
            for (int32_t h = 0; h < width; ++h)
                before[size_t(v * width + h)] = ScrollPixelAt(*bits, area.left + h, area.top + v) ? 1 : 0;
        for (int32_t v = 0; v < height; ++v)
            for (int32_t h = 0; h < width; ++h) {
                // Looks back from target to source: with dh = 3, column 3 takes column 0, while
                // columns 0 to 2 get a negative fromH and are cleared.
                const int32_t fromH = h - dh;
                const int32_t fromV = v - dv;
                const bool inside = fromH >= 0 && fromH < width && fromV >= 0 && fromV < height;
                ScrollSetPixel(*bits, area.left + h, area.top + v,
                               inside && before[size_t(fromV * width + fromH)] != 0);
            }
    }
    if (!updateRgn) return;
    SetEmptyRgn(updateRgn);
    if (EmptyRect(area)) return;
    Rect moved = area;
    OffsetRect(&moved, dh, dv);
    Rect kept;
    SectRect(moved, area, &kept);
    RgnHandle keptRgn = NewRgn();
    if (!keptRgn) return;
    // Starting from the whole area means a failed DiffRgn leaves too much to redraw, not too
    // little.
    RectRgn(updateRgn, area);
    RectRgn(keptRgn, kept);
    DiffRgn(updateRgn, keptRgn, updateRgn);
    DisposeRgn(keptRgn);
}

}  // namespace mac
