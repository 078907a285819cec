// Off-screen painters as PICT pictures (see OffscreenPict.h).
#include "ui/pictures/OffscreenPict.h"

#include <cstring>
#include <new>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/PackBits.h"
#include "ui/graphics/VIcon.h"
#include "ui/graphics/VPainterKinds.h"

namespace {

// Turns an off-screen bitmap's pixels into picture data in memory. GetPictData checks the bitmap,
// writes the header and clip opcodes through Writer, hands the pixels to WriteIndexed up to 8 bits
// a pixel and to WriteDirect above that, then ends the picture and puts the bytes into a handle.
// Writer appends to one growing buffer, so the order of the calls is the layout of the picture.
// IconToPicture draws the icon into the painter first and then takes the same path.
inline constexpr uint16_t kOpVersion = 0x0011;
inline constexpr uint16_t kVersion2 = 0x02FF;
inline constexpr uint16_t kOpHeader = 0x0C00;
inline constexpr uint16_t kOpClip = 0x0001;
inline constexpr uint16_t kOpPackBitsRect = 0x0098;
inline constexpr uint16_t kOpDirectBitsRect = 0x009A;
inline constexpr uint16_t kOpEnd = 0x00FF;
inline constexpr uint16_t kPixMapFlag = 0x8000;
inline constexpr uint32_t kResolution72 = 0x00480000;
// Rows this long or shorter have a one-byte packed count.
inline constexpr int32_t kShortRow = 250;

// Word and Long store the high byte first. Running out of memory throws std::bad_alloc, which
// GetPictData catches.
struct Writer {
    std::vector<uint8_t> out;
    void Word(uint32_t v) {
        out.push_back(uint8_t(v >> 8));
        out.push_back(uint8_t(v));
    }
    void Long(uint32_t v) {
        Word(v >> 16);
        Word(v & 0xFFFF);
    }
    void Rect(int32_t top, int32_t left, int32_t bottom, int32_t right) {
        for (const int32_t v : {top, left, bottom, right}) Word(uint32_t(v) & 0xFFFF);
    }
    // rowBytes, not the length of row, picks the size of the count, because a reader has only the
    // pixel map's row bytes to go by: a direct row of 62 pixels has 248 and a byte count, one of
    // 63 has 252 and a word count, though three bytes a pixel are packed.
    void PackedRow(std::span<const uint8_t> row, int32_t rowBytes, std::vector<uint8_t>& scratch) {
        scratch.clear();
        mac::PackBitsRow(row, &scratch);
        if (rowBytes > kShortRow)
            Word(uint32_t(scratch.size()));
        else
            out.push_back(uint8_t(scratch.size()));
        out.insert(out.end(), scratch.begin(), scratch.end());
    }
};

void WriteIndexed(Writer& w, VOffscreenPainter& painter, const gdi::BitmapDescription& d, int32_t rowLength,
                  int32_t width, int32_t height) {
    const int32_t bits = d.bitsPixel;
    const int32_t rowBytes = (rowLength + 1) & ~1;
    gdi::RgbQuad colours[256];
    const int32_t count = painter.GetIndexedColours(colours, 256);
    // One entry for each possible pixel value, 16 for 4 bits; entries the painter did not supply
    // are written as black.
    const int32_t n = 1 << bits;
    w.Word(kOpPackBitsRect);
    w.Word(kPixMapFlag | uint32_t(rowBytes));
    w.Rect(0, 0, d.height, d.width);
    w.Word(0);  // version
    w.Word(0);  // packing type
    w.Long(0);  // packed size
    w.Long(kResolution72);
    w.Long(kResolution72);
    w.Word(0);  // indexed
    w.Word(uint32_t(bits));
    w.Word(1);
    w.Word(uint32_t(bits));
    w.Long(0);
    w.Long(0);
    w.Long(0);
    w.Long(0);  // colour table seed
    w.Word(0);  // flags
    // The table stores its count less one, 255 for 256 colours.
    w.Word(uint32_t(n - 1));
    for (int32_t i = 0; i < n; ++i) {
        const gdi::RgbQuad c = i < count ? colours[i] : gdi::RgbQuad{};
        w.Word(uint32_t(i));
        // 257 spreads a byte over 16 bits: 0x80 becomes 0x8080 and 0xFF becomes 0xFFFF.
        w.Word(c.red * 257u);
        w.Word(c.green * 257u);
        w.Word(c.blue * 257u);
    }
    w.Rect(0, 0, height, width);
    w.Rect(0, 0, height, width);
    w.Word(0);
    const auto* pixels = static_cast<const uint8_t*>(d.bits);
    std::vector<uint8_t> row(size_t(rowBytes), 0);
    std::vector<uint8_t> scratch;
    for (int32_t y = 0; y < d.height; ++y) {
        std::memcpy(row.data(), pixels + size_t(y) * size_t(rowLength), size_t(std::min(rowLength, rowBytes)));
        // Rows under 8 bytes go out unpacked and without a count, which is how PackedBitsLength
        // reads them.
        if (rowBytes < 8)
            w.out.insert(w.out.end(), row.begin(), row.end());
        else
            w.PackedRow(row, rowBytes, scratch);
    }
}

void WriteDirect(Writer& w, const gdi::BitmapDescription& d, int32_t rowLength, int32_t width, int32_t height) {
    const int32_t bits = d.bitsPixel;
    const bool sixteen = bits == 16;
    const int32_t rowBytes = d.width * (sixteen ? 2 : 4);
    w.Word(kOpDirectBitsRect);
    w.Long(0x000000FF);
    w.Word(kPixMapFlag | uint32_t(rowBytes));
    w.Rect(0, 0, d.height, d.width);
    w.Word(0);
    w.Word(sixteen ? 1 : 4);
    w.Long(0);
    w.Long(kResolution72);
    w.Long(kResolution72);
    w.Word(16);  // direct
    w.Word(sixteen ? 16 : 32);
    w.Word(3);
    w.Word(sixteen ? 5 : 8);
    w.Long(0);
    w.Long(0);
    w.Long(0);
    w.Rect(0, 0, height, width);
    w.Rect(0, 0, height, width);
    w.Word(0);
    const auto* pixels = static_cast<const uint8_t*>(d.bits);
    const size_t bw = size_t(d.width);
    std::vector<uint8_t> planes(bw * 3);
    std::vector<uint8_t> scratch;
    for (int32_t y = 0; y < d.height; ++y) {
        const uint8_t* s = pixels + size_t(y) * size_t(rowLength);
        if (sixteen) {
            // The bitmap's words are little-endian. Just d.width pixels are taken, so the padding
            // of a bitmap row stays out.
            for (size_t x = 0; x < bw; ++x) w.Word(mac::LoadLE16(s + x * 2));
            continue;
        }
        const size_t step = bits == 24 ? 3 : 4;
        for (size_t x = 0; x < bw; ++x) {
            // The bitmap holds blue, green, red; the planes go out as red, green, blue, and a
            // fourth byte is dropped.
            planes[x] = s[x * step + 2];
            planes[bw + x] = s[x * step + 1];
            planes[2 * bw + x] = s[x * step];
        }
        w.PackedRow(planes, rowBytes, scratch);
    }
}

}  // namespace

VPictData* GetPictData(VOffscreenPainter& painter) {
    gdi::BitmapDescription d;
    if (!painter.GetBitmap() || gdi::GetObject(painter.GetBitmap(), sizeof d, &d) == 0 || !d.bits) return nullptr;
    d.height = d.height < 0 ? -d.height : d.height;
    const int32_t bits = d.bitsPixel;
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return nullptr;
    // GDI batches drawing calls; without the flush the pixels read below may lack the latest ones.
    gdi::GdiFlush();
    const int32_t width = painter.GetBufferWidth();
    const int32_t height = painter.GetBufferHeight();
    // Bitmap rows are padded to 4 bytes: 3 pixels of 24 bits are 72 bits, and (72 + 31) / 32 * 4
    // gives 12.
    const int32_t rowLength = (bits * d.width + 31) / 32 * 4;
    Writer w;
    try {
        // The size (0) and the frame in host order; the rest big-endian.
        const int16_t header[5] = {0, 0, 0, int16_t(height), int16_t(width)};
        w.out.resize(sizeof header);
        std::memcpy(w.out.data(), header, sizeof header);
        w.Word(kOpVersion);
        w.Word(kVersion2);
        w.Word(kOpHeader);
        w.Long(0xFFFFFFFF);
        // 16.16 fixed point: a width of 100 is written as 0x00640000.
        for (const int32_t v : {0, 0, width, height}) w.Long(uint32_t(v) << 16);
        w.Long(0);
        w.Word(kOpClip);
        // A rectangular region: this 2-byte size and the 8-byte rectangle.
        w.Word(10);
        w.Rect(0, 0, height, width);
        // A 1-bit bitmap is written as a 1-bit packed pixel map too, so its
        // picture is not empty.
        if (bits <= 8)
            WriteIndexed(w, painter, d, rowLength, width, height);
        else
            WriteDirect(w, d, rowLength, width, height);
        // Packed rows can end at an odd offset, while opcodes start at even ones.
        if (w.out.size() & 1) w.out.push_back(0);
        w.Word(kOpEnd);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    Handle h = 0;
    if (mac::PtrToHand(w.out.data(), &h, int32_t(w.out.size())) != mac::noErr) return nullptr;
    return new VPictData(h, true);
}

Handle IconToPicture(VOffscreenPainter& painter, VIcon& icon) {
    const gdi::HDC dc = painter.GetDC();
    if (!dc || !icon.GetIconData() || icon.GetWidth() <= 0 || icon.GetHeight() <= 0) return 0;
    // The icon's transparent parts become white.
    const gdi::HBRUSH white = gdi::CreateSolidBrush(0xFFFFFF);
    if (!white) return 0;
    const gdi::Rect all{0, 0, icon.GetWidth(), icon.GetHeight()};
    gdi::FillRect(dc, all, white);
    gdi::DeleteObject(white);
    const int32_t x = icon.GetX(), y = icon.GetY();
    icon.SetPosition(0, 0);
    const bool drawable = painter.DrawIcon(icon, kIconNormal);
    // Put back before the result is tested, so a failed drawing also leaves the icon where it was.
    icon.SetPosition(x, y);
    if (!drawable) return 0;
    VPictData* picture = GetPictData(painter);
    if (!picture) return 0;
    // Detached first, so that deleting the picture object leaves the handle to the caller.
    const Handle h = picture->DetachData();
    delete picture;
    return h;
}
