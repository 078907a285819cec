// One-bit Wireless Bitmaps (WBMP type 0) of pictures, for pages sent to
// wireless devices: a two-byte header, the width and height as multi-byte
// integers (seven bits a byte, most significant first), then the rows, each
// padded to whole bytes, the first pixel in the top bit; 1 is white. Both
// sides are kept to 255 pixels.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/toolbox/Memory.h"
#include "platform/toolbox/QuickDrawPorts.h"

namespace web {

inline constexpr int32_t kMostWbmpSide = 255;

// Pixels of a map, rowBytes apart, pixelBytes each.
struct WbmpPixelMap {
    std::span<const uint8_t> bytes;
    int32_t rowBytes = 0;
    int32_t pixelBytes = 4;
};
// A pixel is white: for 32-bit pixels when its red, green and blue bytes
// are not all 0, for others when its byte is not 0.
bool WbmpPixelIsWhite(const WbmpPixelMap& map, int32_t x, int32_t y);

// The multi-byte integer of the format.
void AppendWbmpInteger(std::vector<uint8_t>& out, uint32_t value);
// The header and height rows of width pixels, each pixel's bit set when the
// map says white; sides above 255 are cut.
std::vector<uint8_t> PackWbmpRows(int32_t height, int32_t width, const WbmpPixelMap& map);
// The picture drawn on white at its frame's size (1 by 1 without a
// picture) as a WBMP in a new handle; 0 when memory fails.
Handle EncodeWbmp(mac::PicHandle picture);

}  // namespace web
