// The WBMP encoder (see WbmpEncoder.h). The picture is played into a
// 32-bit surface erased to white, then packed pixel by pixel.
#include "web/WbmpEncoder.h"

#include "platform/media/MediaLayer.h"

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

namespace {

// The picture's header is kept in host order in its handle; the player
// reads it big-endian.
constexpr size_t kPictHeaderSize = 10;

// The picture played into pixels and laid over the white surface (ARGB
// bytes, most significant first), each pixel blended over white by its
// alpha. A picture the player cannot draw leaves the surface white.
void DrawOnWhite(mac::PicHandle picture, int32_t width, int32_t height, std::vector<uint8_t>& surface) {
    const mac::HandleBytes bytes = mac::BytesOfHandle(picture);
    if (!bytes.data || size_t(bytes.size) < kPictHeaderSize) return;
    std::vector<uint8_t> pict(bytes.data, bytes.data + bytes.size);
    for (size_t i = 0; i < kPictHeaderSize; i += 2) std::swap(pict[i], pict[i + 1]);
    media::Image image;
    if (media::PictToImage(pict, &image) != media::kMediaNoError) return;
    const int32_t w = std::min(width, image.width);
    const int32_t h = std::min(height, image.height);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const media::Argb p = image.At(x, y);
            const uint32_t a = media::AlphaOf(p);
            const auto over = [a](uint8_t c) { return uint8_t((c * a + 255 * (255 - a)) / 255); };
            uint8_t* at = surface.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
            at[1] = over(media::RedOf(p));
            at[2] = over(media::GreenOf(p));
            at[3] = over(media::BlueOf(p));
        }
}

}  // namespace

Handle EncodeWbmp(mac::PicHandle picture) {
    mac::Rect frame{0, 0, 1, 1};
    if (picture != 0 && !mac::GetPictureFrameOf(picture, &frame)) frame = mac::Rect{0, 0, 1, 1};
    const int32_t width = std::clamp(int32_t(frame.right) - int32_t(frame.left), 1, kMostWbmpSide);
    const int32_t height = std::clamp(int32_t(frame.bottom) - int32_t(frame.top), 1, kMostWbmpSide);
    std::vector<uint8_t> surface(size_t(width) * size_t(height) * 4, 0xFF);
    if (picture != 0) DrawOnWhite(picture, width, height, surface);
    const WbmpPixelMap map{surface, width * 4, 4};
    const std::vector<uint8_t> bytes = PackWbmpRows(height, width, map);
    Handle h = mac::NewHandle(int32_t(bytes.size()));
    if (h == 0) return 0;
    std::memcpy(mac::BytesOfHandle(h).data, bytes.data(), bytes.size());
    return h;
}

}  // namespace web
