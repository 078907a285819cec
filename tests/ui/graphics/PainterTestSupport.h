// The painters' tests: the painter module started with looks of the
// test's own (colours by a small table, fonts and elements declined), a
// frame of a given geometry, and the pixels of an off-screen painter read
// back as 0x00RRGGBB.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "ui/graphics/PainterModule.h"
#include "ui/graphics/VFrameGeometry.h"
#include "ui/graphics/VLookHandler.h"
#include "ui/graphics/VPainterKinds.h"
#include "ui/graphics/VRegion.h"
#include "ui/graphics/VShape.h"

namespace painter_test {

inline constexpr uint32_t kWhite = 0xFFFFFF;
inline constexpr uint32_t kBlack = 0x000000;
inline constexpr gdi::COLORREF kRed = gdi::Rgb(255, 0, 0);
inline constexpr uint32_t kRedPixel = 0xFF0000;

// A look that knows colours 0 (white), 2 (grey) and 10 (black) and declines
// everything else.
class DecliningLook : public VLookHandler {
public:
    bool DrawElement(VPainter&, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, const VString*,
                     intptr_t) override {
        return false;
    }
    gdi::COLORREF GetColor(int16_t index) override {
        switch (index) {
            case 0: return 0xFFFFFF;
            case 2: return 0xCCCCCC;
            case 10: return 0x000000;
            default: return kNoLookColor;
        }
    }
    bool GetSystemFont(gdi::HDC, int16_t, VString&, int16_t&, bool&, bool&) override { return false; }
    int32_t GetMetric(int32_t) override { return 0; }
};

// The painter module with a declining look for every id.
inline void StartPainters() {
    PainterModuleHooks hooks;
    hooks.newLook = [](int16_t) -> VLookHandler* { return new DecliningLook; };
    SetPainterModuleHooks(hooks);
    InitPainterModule();
}

// A frame at a window origin, of a size, scrolled or not.
class TestFrame : public VFrameGeometry {
public:
    TestFrame(int32_t x, int32_t y, int32_t width, int32_t height) : fX(x), fY(y), fWidth(width), fHeight(height) {}
    void GetFramePosition(int32_t* x, int32_t* y) const override {
        *x = fX;
        *y = fY;
    }
    void GetFrameSize(int32_t* width, int32_t* height) const override {
        *width = fWidth;
        *height = fHeight;
    }
    void GetWindowOrigin(int32_t* x, int32_t* y) const override {
        *x = fX;
        *y = fY;
    }
    bool IsScrolledView() const override { return fScrollX != 0 || fScrollY != 0; }
    void GetScrollPosition(int32_t* x, int32_t* y) const override {
        *x = fScrollX;
        *y = fScrollY;
    }
    void GetVisibleRegion(VRegion& out) const override { out.CopyFrom(VRect(fX, fY, fWidth, fHeight)); }
    void ScrollTo(int32_t x, int32_t y) {
        fScrollX = x;
        fScrollY = y;
    }

private:
    int32_t fX, fY, fWidth, fHeight;
    int32_t fScrollX = 0, fScrollY = 0;
};

// The 32-bit pixels of an off-screen painter (rows of its bitmap's width).
inline uint32_t PixelOf(const VOffscreenPainter& p, int32_t x, int32_t y) {
    const int32_t width = std::max(p.GetBufferWidth(), 8);
    return static_cast<const uint32_t*>(p.GetPixelBits())[size_t(y) * size_t(width) + size_t(x)] & 0xFFFFFF;
}

inline std::vector<uint32_t> PixelsOf(const VOffscreenPainter& p) {
    std::vector<uint32_t> out;
    for (int32_t y = 0; y < p.GetBufferHeight(); ++y)
        for (int32_t x = 0; x < p.GetBufferWidth(); ++x) out.push_back(PixelOf(p, x, y));
    return out;
}

// The box of the pixels unlike the background, {left, top, right, bottom}
// with the edges outside; all 0 when there are none.
inline gdi::Rect DrawnBox(const VOffscreenPainter& p, uint32_t background = kWhite) {
    gdi::Rect r{p.GetBufferWidth(), p.GetBufferHeight(), 0, 0};
    for (int32_t y = 0; y < p.GetBufferHeight(); ++y)
        for (int32_t x = 0; x < p.GetBufferWidth(); ++x)
            if (PixelOf(p, x, y) != background) {
                r.left = std::min(r.left, x);
                r.top = std::min(r.top, y);
                r.right = std::max(r.right, x + 1);
                r.bottom = std::max(r.bottom, y + 1);
            }
    return r.right == 0 ? gdi::Rect{} : r;
}

inline std::string Picture(const VOffscreenPainter& p, uint32_t background = kWhite) {
    std::string s;
    for (int32_t y = 0; y < p.GetBufferHeight(); ++y) {
        for (int32_t x = 0; x < p.GetBufferWidth(); ++x) s.push_back(PixelOf(p, x, y) == background ? '.' : '#');
        s.push_back('\n');
    }
    return s;
}

inline bool Same(const gdi::Rect& a, const gdi::Rect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// A white off-screen painter of the screen's depth.
inline void Clear(VOffscreenPainter& p) {
    p.SetFillColor(0xFFFFFF);
    p.SetFillPattern(6);
    p.PaintRect(0, 0, p.GetBufferWidth(), p.GetBufferHeight());
}

}  // namespace painter_test
