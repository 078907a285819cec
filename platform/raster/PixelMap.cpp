// Colour pixel maps (see PixelMap.h): fills and coverage blending through
// pixman, inversion and copies by rows.
#include "platform/raster/PixelMap.h"

#include <pixman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace raster {

namespace {

// pixman takes its strides in 32-bit units and its mask rows 4-byte aligned.
int32_t StrideInPixels(const PixelMap& map) { return map.RowBytes() / kBytesPerPixel; }

// The image only refers to the map's memory, so unreferencing it frees no pixels. This call takes
// the stride in bytes, unlike pixman_fill, which counts 32-bit units.
pixman_image_t* WrapMap(PixelMap& map) {
    return pixman_image_create_bits(PIXMAN_x8r8g8b8, map.Width(), map.Height(),
                                    reinterpret_cast<uint32_t*>(map.Data()), map.RowBytes());
}

pixman_color_t PixmanColour(Pixel colour) {
    // Multiplying by 0x101 repeats the byte, which maps the 8-bit range exactly onto 16 bits: 0x80
    // becomes 0x8080 and 0xFF becomes 0xFFFF.
    const auto widen = [](uint8_t c) { return uint16_t(c * 0x101); };
    return pixman_color_t{widen(RedOf(colour)), widen(GreenOf(colour)), widen(BlueOf(colour)), 0xFFFF};
}

}  // namespace

Box Intersect(const Box& a, const Box& b) {
    Box r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    // Boxes that do not meet would give inverted edges; they are reduced to the zero box.
    if (r.IsEmpty()) return Box{};
    return r;
}

Box Union(const Box& a, const Box& b) {
    // An empty box adds nothing, wherever it lies; taking its edges into the minimum and maximum
    // would stretch the result.
    if (a.IsEmpty()) return b;
    if (b.IsEmpty()) return a;
    return Box{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
               std::max(a.bottom, b.bottom)};
}

int32_t RowBytesFor(int32_t width) {
    const int32_t bytes = std::max(width, 0) * kBytesPerPixel;
    // Rounds up to the alignment: 5 pixels are 20 bytes and take a row of 32.
    return (bytes + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
}

PixelMap::PixelMap(PixelMap&& other) noexcept { *this = std::move(other); }

PixelMap& PixelMap::operator=(PixelMap&& other) noexcept {
    if (this != &other) {
        // After the release this map holds only defaults, so the swaps leave the other map empty
        // and carry the borrowed mark along with the pointer it describes.
        Release();
        std::swap(fData, other.fData);
        std::swap(fWidth, other.fWidth);
        std::swap(fHeight, other.fHeight);
        std::swap(fRowBytes, other.fRowBytes);
        std::swap(fBorrowed, other.fBorrowed);
    }
    return *this;
}

PixelMap::~PixelMap() { Release(); }

void PixelMap::Release() {
    if (!fBorrowed) std::free(fData);
    fData = nullptr;
    fWidth = fHeight = fRowBytes = 0;
    fBorrowed = false;
}

bool PixelMap::Borrow(uint8_t* data, int32_t rowBytes) {
    // Rows must hold whole pixels because the stride is also passed to pixman in 32-bit units.
    if (!data || !fData || rowBytes < fWidth * kBytesPerPixel || rowBytes % kBytesPerPixel != 0) return false;
    // The copy runs while fData and fRowBytes still describe the old memory, which is freed only
    // afterwards. Source and target strides may differ, hence row by row.
    for (int32_t y = 0; y < fHeight; ++y)
        std::memcpy(data + size_t(y) * size_t(rowBytes), Row(y), size_t(fWidth) * kBytesPerPixel);
    if (!fBorrowed) std::free(fData);
    fData = data;
    fRowBytes = rowBytes;
    fBorrowed = true;
    return true;
}

bool PixelMap::GiveBack() {
    if (!fBorrowed) return true;
    PixelMap own;
    if (!own.Allocate(fWidth, fHeight, 0)) {
        Release();
        return false;
    }
    // Copies out of the lender's memory, so that memory must still be valid when GiveBack is
    // called.
    own.CopyFrom(*this, Bounds(), 0, 0);
    *this = std::move(own);
    return true;
}

bool PixelMap::Allocate(int32_t width, int32_t height, Pixel fill) {
    if (width < 0 || height < 0 || width > kMaxPixelMapSide || height > kMaxPixelMapSide) return false;
    const int32_t rowBytes = RowBytesFor(width);
    const size_t size = size_t(rowBytes) * size_t(height);
    uint8_t* data = nullptr;
    // With a side of 0 there is no memory to get: fData stays null, the sides are recorded and the
    // call succeeds.
    if (size > 0) {
        data = static_cast<uint8_t*>(std::aligned_alloc(kRowAlignment, size));
        if (!data) return false;
    }
    // The old pixels go only once the new memory is there, which keeps the map intact on failure.
    // A borrowed map stops being borrowed here.
    Release();
    fData = data;
    fWidth = width;
    fHeight = height;
    fRowBytes = rowBytes;
    Fill(Bounds(), fill);
    return true;
}

bool PixelMap::Resize(int32_t width, int32_t height, Pixel fill) {
    PixelMap next;
    if (!next.Allocate(width, height, fill)) return false;
    // The new map is already filled, so the copy, clipped to both maps, overwrites just the
    // overlap.
    next.CopyFrom(*this, Bounds(), 0, 0);
    *this = std::move(next);
    return true;
}

Pixel PixelMap::PixelAt(int32_t x, int32_t y) const {
    if (x < 0 || y < 0 || x >= fWidth || y >= fHeight) return 0;
    return Row(y)[x] & 0x00FFFFFFu;  // the fourth byte is not part of the colour
}

void PixelMap::Fill(const Box& box, Pixel colour) {
    const Box b = Intersect(box, Bounds());
    if (b.IsEmpty() || !fData) return;
    pixman_fill(reinterpret_cast<uint32_t*>(fData), StrideInPixels(*this), 32, b.left, b.top, b.right - b.left,
                b.bottom - b.top, colour);
}

void PixelMap::Invert(const Box& box) {
    const Box b = Intersect(box, Bounds());
    if (b.IsEmpty() || !fData) return;
    for (int32_t y = b.top; y < b.bottom; ++y) {
        Pixel* row = Row(y);
        for (int32_t x = b.left; x < b.right; ++x) row[x] ^= 0x00FFFFFFu;
    }
}

void PixelMap::BlendCoverage(int32_t x, int32_t y, std::span<const uint8_t> coverage, int32_t width, int32_t height,
                             int32_t pitch, Pixel colour) {
    if (!fData || width <= 0 || height <= 0 || pitch < width) return;
    // The last row needs no padding: width 5, height 3 and pitch 8 require 8 * 2 + 5 = 21 bytes.
    if (coverage.size() < size_t(pitch) * size_t(height - 1) + size_t(width)) return;
    const Box b = Intersect(Box{x, y, x + width, y + height}, Bounds());
    if (b.IsEmpty()) return;
    // The mask's rows must be 4-byte aligned for pixman.
    const int32_t maskPitch = (width + 3) / 4 * 4;
    std::vector<uint32_t> mask(size_t(maskPitch / 4) * size_t(height));
    auto* maskBytes = reinterpret_cast<uint8_t*>(mask.data());
    for (int32_t row = 0; row < height; ++row)
        std::memcpy(maskBytes + size_t(row) * size_t(maskPitch), coverage.data() + size_t(row) * size_t(pitch),
                    size_t(width));
    pixman_image_t* destination = WrapMap(*this);
    pixman_image_t* maskImage = pixman_image_create_bits(PIXMAN_a8, width, height, mask.data(), maskPitch);
    const pixman_color_t c = PixmanColour(colour);
    pixman_image_t* source = pixman_image_create_solid_fill(&c);
    if (destination && maskImage && source) {
        // The mask offset skips the glyph columns and rows cut off by the map's edge: with x = -3,
        // b.left is 0 and reading starts at mask column 3.
        pixman_image_composite32(PIXMAN_OP_OVER, source, maskImage, destination, 0, 0, b.left - x, b.top - y, b.left,
                                 b.top, b.right - b.left, b.bottom - b.top);
    }
    if (source) pixman_image_unref(source);
    if (maskImage) pixman_image_unref(maskImage);
    if (destination) pixman_image_unref(destination);
}

void PixelMap::XorCoverage(int32_t x, int32_t y, std::span<const uint8_t> coverage, int32_t width, int32_t height,
                           int32_t pitch) {
    if (!fData || width <= 0 || height <= 0 || pitch < width) return;
    if (coverage.size() < size_t(pitch) * size_t(height - 1) + size_t(width)) return;
    const Box b = Intersect(Box{x, y, x + width, y + height}, Bounds());
    for (int32_t py = b.top; py < b.bottom; ++py) {
        Pixel* row = Row(py);
        const uint8_t* cover = coverage.data() + size_t(py - y) * size_t(pitch);
        for (int32_t px = b.left; px < b.right; ++px) {
            // There is no blending here: coverage 127 leaves the pixel alone and 128 flips its
            // three colour bytes. Drawing the same coverage twice restores the pixels.
            if (cover[px - x] >= 128) row[px] ^= 0x00FFFFFFu;
        }
    }
}

void PixelMap::CopyFrom(const PixelMap& source, const Box& box, int32_t x, int32_t y) {
    Box from = Intersect(box, source.Bounds());
    if (from.IsEmpty() || !fData || !source.fData) return;
    const Box to = Intersect(Box{x, y, x + (from.right - from.left), y + (from.bottom - from.top)}, Bounds());
    if (to.IsEmpty()) return;
    // Whatever clipping took off the left or top of the target is skipped in the source too: with
    // x = -2, to.left is 0 and from.left moves 2 to the right.
    from.left += to.left - x;
    from.top += to.top - y;
    const size_t bytes = size_t(to.right - to.left) * kBytesPerPixel;
    for (int32_t row = 0; row < to.bottom - to.top; ++row)
        std::memmove(Row(to.top + row) + to.left, source.Row(from.top + row) + from.left, bytes);
}

}  // namespace raster
