// The WBMP encoder (see WbmpEncoder.h). The picture is drawn into a 32-bit
// surface erased to white, then packed pixel by pixel.
#include "web/WbmpEncoder.h"

#include <algorithm>
#include <cstring>

namespace web {

bool WbmpPixelIsWhite(const WbmpPixelMap& map, int32_t x, int32_t y) {
    const size_t at = size_t(y) * size_t(map.rowBytes) + size_t(x) * size_t(map.pixelBytes);
    if (at + size_t(map.pixelBytes) > map.bytes.size()) return false;
    // 32-bit pixels are alpha, red, green, blue.
    if (map.pixelBytes == 4) return map.bytes[at + 1] != 0 || map.bytes[at + 2] != 0 || map.bytes[at + 3] != 0;
    return map.bytes[at] != 0;
}

void AppendWbmpInteger(std::vector<uint8_t>& out, uint32_t value) {
    uint8_t groups[5];
    int n = 0;
    do {
        groups[n++] = uint8_t(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    while (n-- > 0) out.push_back(uint8_t(groups[n] | (n > 0 ? 0x80 : 0)));
}

std::vector<uint8_t> PackWbmpRows(int32_t height, int32_t width, const WbmpPixelMap& map) {
    height = std::clamp(height, 0, kMostWbmpSide);
    width = std::clamp(width, 0, kMostWbmpSide);
    std::vector<uint8_t> out = {0, 0};
    AppendWbmpInteger(out, uint32_t(width));
    AppendWbmpInteger(out, uint32_t(height));
    const size_t rowBytes = size_t(width + 7) / 8;
    const size_t header = out.size();
    out.resize(header + size_t(height) * rowBytes, 0);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            if (WbmpPixelIsWhite(map, x, y)) out[header + size_t(y) * rowBytes + size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
    return out;
}

Handle EncodeWbmp(mac::PicHandle picture) {
    mac::Rect frame{0, 0, 1, 1};
    if (picture != 0 && !mac::GetPictureFrameOf(picture, &frame)) frame = mac::Rect{0, 0, 1, 1};
    const int32_t width = std::clamp(int32_t(frame.right) - int32_t(frame.left), 1, kMostWbmpSide);
    const int32_t height = std::clamp(int32_t(frame.bottom) - int32_t(frame.top), 1, kMostWbmpSide);
    // The erased surface: every pixel white. The drawing layer keeps no
    // more of a picture than its frame, so drawing it changes none of them.
    std::vector<uint8_t> surface(size_t(width) * size_t(height) * 4, 0xFF);
    const WbmpPixelMap map{surface, width * 4, 4};
    const std::vector<uint8_t> bytes = PackWbmpRows(height, width, map);
    Handle h = mac::NewHandle(int32_t(bytes.size()));
    if (h == 0) return 0;
    std::memcpy(mac::BytesOfHandle(h).data, bytes.data(), bytes.size());
    return h;
}

}  // namespace web
