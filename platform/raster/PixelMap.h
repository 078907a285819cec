// Colour pixel maps: 32-bit pixels in the byte order B, G, R, x (the order
// of device-independent bitmaps, of X TrueColor images and of pixman's
// x8r8g8b8), rows aligned to 16 bytes (or a lender's rows, when the map
// borrowed a window surface), at most kMaxPixelMapSide a side;
// and the few operations the drawing layer needs on them: fills, inversion
// and the blending of 8-bit glyph coverage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace raster {

inline constexpr int32_t kMaxPixelMapSide = 32767;
inline constexpr int32_t kRowAlignment = 16;
inline constexpr int32_t kBytesPerPixel = 4;

// A colour as a pixel holds it: 0x00RRGGBB, stored little-endian (B, G, R, x).
using Pixel = uint32_t;
inline constexpr Pixel MakePixel(uint8_t red, uint8_t green, uint8_t blue) {
    return (Pixel(red) << 16) | (Pixel(green) << 8) | Pixel(blue);
}
inline constexpr uint8_t RedOf(Pixel p) { return uint8_t(p >> 16); }
inline constexpr uint8_t GreenOf(Pixel p) { return uint8_t(p >> 8); }
inline constexpr uint8_t BlueOf(Pixel p) { return uint8_t(p); }

// Half-open rectangle in the map's own coordinates.
struct Box {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    bool IsEmpty() const { return right <= left || bottom <= top; }
};
Box Intersect(const Box& a, const Box& b);
Box Union(const Box& a, const Box& b);

// The row length in bytes of a map `width` pixels wide.
int32_t RowBytesFor(int32_t width);

class PixelMap {
public:
    PixelMap() = default;
    PixelMap(PixelMap&&) noexcept;
    PixelMap& operator=(PixelMap&&) noexcept;
    PixelMap(const PixelMap&) = delete;
    PixelMap& operator=(const PixelMap&) = delete;
    ~PixelMap();

    // A map of width x height, every pixel `fill`. False (the map left as
    // it was) for a side below 0 or above kMaxPixelMapSide, or no memory.
    bool Allocate(int32_t width, int32_t height, Pixel fill);
    // The new size keeps the pixels of the overlap; the rest is `fill`.
    // False, the map unchanged, where Allocate would fail.
    bool Resize(int32_t width, int32_t height, Pixel fill);
    // Forgets the pixels (freeing them unless they are borrowed).
    void Release();

    // Moves the pixels into memory of the same size that the caller owns
    // (a window surface, whose rows are `rowBytes` long): the map draws
    // there from then on and never frees it. False, nothing changed, for an
    // empty map or rows too short. A resize moves them back into the map's
    // own memory.
    bool Borrow(uint8_t* data, int32_t rowBytes);
    // Back into memory of the map's own; false, the map released, when no
    // memory is left.
    bool GiveBack();
    bool IsBorrowed() const { return fBorrowed; }

    int32_t Width() const { return fWidth; }
    int32_t Height() const { return fHeight; }
    int32_t RowBytes() const { return fRowBytes; }
    Box Bounds() const { return Box{0, 0, fWidth, fHeight}; }
    uint8_t* Data() { return fData; }
    const uint8_t* Data() const { return fData; }
    std::span<const uint8_t> Bytes() const { return {fData, size_t(fRowBytes) * size_t(fHeight)}; }
    Pixel* Row(int32_t y) { return reinterpret_cast<Pixel*>(fData + size_t(y) * size_t(fRowBytes)); }
    const Pixel* Row(int32_t y) const {
        return reinterpret_cast<const Pixel*>(fData + size_t(y) * size_t(fRowBytes));
    }
    // The colour at a point (its fourth byte left out); 0 outside the map.
    Pixel PixelAt(int32_t x, int32_t y) const;

    // The operations below clip to the map and do nothing on an empty one.
    void Fill(const Box& box, Pixel colour);
    void Invert(const Box& box);
    // Blends a glyph's coverage (one byte a pixel, `pitch` bytes a row)
    // with its top-left at (x, y): colour over the pixels in proportion.
    void BlendCoverage(int32_t x, int32_t y, std::span<const uint8_t> coverage, int32_t width, int32_t height,
                       int32_t pitch, Pixel colour);
    // Inverts the pixels whose coverage is at least half.
    void XorCoverage(int32_t x, int32_t y, std::span<const uint8_t> coverage, int32_t width, int32_t height,
                     int32_t pitch);
    // Copies the box of another map to (x, y) of this one.
    void CopyFrom(const PixelMap& source, const Box& box, int32_t x, int32_t y);

private:
    uint8_t* fData = nullptr;
    int32_t fWidth = 0;
    int32_t fHeight = 0;
    int32_t fRowBytes = 0;
    bool fBorrowed = false;
};

}  // namespace raster
