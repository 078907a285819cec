// The drawing layer's tests: a canvas (a memory context over a top-down
// 32-bit DIB section, white) whose pixels are read back and compared with
// the exact pixels the layer's rules give.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"

namespace gdi_test {

inline constexpr uint32_t kWhite = 0xFFFFFF;
inline constexpr uint32_t kBlack = 0x000000;

class Canvas {
public:
    Canvas(int32_t width, int32_t height, uint16_t bits = 32) : fWidth(width), fHeight(height) {
        struct {
            gdi::BitmapInfoHeader header;
            gdi::RgbQuad colors[256];
        } info{};
        info.header.width = width;
        info.header.height = -height;
        info.header.bitCount = bits;
        if (bits <= 8) {
            // Black, white, then a grey ramp.
            const int32_t n = 1 << bits;
            info.header.clrUsed = uint32_t(n);
            for (int32_t i = 0; i < n; ++i) {
                const uint8_t v = i == 0 ? 0 : i == 1 ? 255 : uint8_t(i * 255 / n);
                info.colors[i] = gdi::RgbQuad{v, v, v, 0};
            }
        }
        fDC = gdi::CreateCompatibleDC(0);
        fBitmap = gdi::CreateDIBSection(fDC, reinterpret_cast<gdi::BitmapInfo*>(&info), 0, &fBits);
        fOld = gdi::SelectObject(fDC, fBitmap);
        if (bits == 32) Fill(kWhite);
    }
    ~Canvas() {
        gdi::SelectObject(fDC, fOld);
        gdi::DeleteObject(fBitmap);
        gdi::DeleteDC(fDC);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    gdi::HDC DC() const { return fDC; }
    gdi::HBITMAP Bitmap() const { return fBitmap; }
    int32_t Width() const { return fWidth; }
    int32_t Height() const { return fHeight; }
    // 0x00RRGGBB, as the DIB holds it.
    uint32_t At(int32_t x, int32_t y) const {
        return static_cast<const uint32_t*>(fBits)[size_t(y) * size_t(fWidth) + size_t(x)] & 0xFFFFFF;
    }
    void Fill(uint32_t rgb) {
        for (int32_t i = 0; i < fWidth * fHeight; ++i) static_cast<uint32_t*>(fBits)[i] = rgb;
    }
    std::vector<uint32_t> Pixels() const {
        std::vector<uint32_t> out;
        for (int32_t y = 0; y < fHeight; ++y)
            for (int32_t x = 0; x < fWidth; ++x) out.push_back(At(x, y));
        return out;
    }
    // The box of the pixels that are not white: left, top, right, bottom
    // (outside); all 0 when there are none.
    gdi::Rect Drawn(uint32_t background = kWhite) const {
        gdi::Rect r{fWidth, fHeight, 0, 0};
        for (int32_t y = 0; y < fHeight; ++y)
            for (int32_t x = 0; x < fWidth; ++x)
                if (At(x, y) != background) {
                    r.left = std::min(r.left, x);
                    r.top = std::min(r.top, y);
                    r.right = std::max(r.right, x + 1);
                    r.bottom = std::max(r.bottom, y + 1);
                }
        if (r.right == 0) return gdi::Rect{};
        return r;
    }
    int32_t Count(uint32_t rgb) const {
        int32_t n = 0;
        for (uint32_t p : Pixels()) n += p == rgb;
        return n;
    }
    // The pixels as rows of '#' (not background) and '.', for messages.
    std::string Picture(uint32_t background = kWhite) const {
        std::string s;
        for (int32_t y = 0; y < fHeight; ++y) {
            for (int32_t x = 0; x < fWidth; ++x) s.push_back(At(x, y) == background ? '.' : '#');
            s.push_back('\n');
        }
        return s;
    }

private:
    int32_t fWidth;
    int32_t fHeight;
    gdi::HDC fDC = 0;
    gdi::HBITMAP fBitmap = 0;
    gdi::HGDIOBJ fOld = 0;
    void* fBits = nullptr;
};

inline bool SameRect(const gdi::Rect& a, const gdi::Rect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// A pen or brush selected for one scope, then deleted.
class Selected {
public:
    Selected(gdi::HDC dc, gdi::HGDIOBJ object) : fDC(dc), fObject(object), fOld(gdi::SelectObject(dc, object)) {}
    ~Selected() {
        gdi::SelectObject(fDC, fOld);
        gdi::DeleteObject(fObject);
    }
    Selected(const Selected&) = delete;
    Selected& operator=(const Selected&) = delete;

private:
    gdi::HDC fDC;
    gdi::HGDIOBJ fObject;
    gdi::HGDIOBJ fOld;
};

}  // namespace gdi_test
