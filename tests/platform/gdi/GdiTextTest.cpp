// Text through a context: glyphs as the text layer renders them, the
// alignments and the background, measuring that agrees with drawing and
// that, once a font is warm, loads no glyph and allocates nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "platform/raster/PixelMap.h"
#include "platform/text/Text.h"
#include "tests/platform/gdi/GdiTestSupport.h"

namespace {

// Draws and measures Arial text through a context on small canvases, then holds the results
// against a second source: the text layer's own rendering and width, the same string placed by
// another alignment, or the same word turned a quarter. Each test selects its font into the
// canvas's context before it measures or draws, since both use the selected font. The replaced
// global allocation operators share a switch and a counter with the warm-font test, which turns
// counting on just around its measuring calls.
std::atomic<bool> gCounting{false};
std::atomic<int64_t> gAllocations{0};

// The sanitizer build keeps the sanitizer's own allocator (a replacement
// here would free what its operator new[] made): allocations are counted in
// the normal build only.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kCountsAllocations = false;
#else
constexpr bool kCountsAllocations = true;
#endif

}  // namespace

#if !defined(__SANITIZE_ADDRESS__)
// Replaces the global operator for the whole test program, so it counts only while the switch is
// on.
void* operator new(size_t size) {
    if (gCounting) ++gAllocations;
    // malloc(0) may return null, which would look like a failed allocation, so an empty request
    // asks for one byte.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Goes through the operator above, so an array is counted once.
void* operator new[](size_t size) { return operator new(size); }
// The memory comes from malloc, so every form of delete has to end in free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
#endif

namespace {

using namespace gdi_test;

// A negative height asks for the character height rather than the cell height: -16 matches a
// pixelSize of 16 in the text layer. The escapement is in tenths of a degree, so 900 is a quarter
// turn.
gdi::HFONT ArialFont(int32_t height, int32_t escapement = 0) {
    gdi::LogFont log;
    log.height = height;
    log.escapement = escapement;
    const char16_t face[] = u"Arial";
    // The range of the array includes its terminating zero, so the face name ends properly.
    std::copy(std::begin(face), std::end(face), log.faceName);
    return gdi::CreateFontIndirectW(log);
}

TEST(GdiText, GlyphsMeetTheTextLayersRenderingWithinOnePerChannel) {
    Canvas canvas(120, 30);
    Selected font(canvas.DC(), ArialFont(-16));
    gdi::SetBkMode(canvas.DC(), gdi::kTransparent);
    gdi::SetTextColor(canvas.DC(), gdi::Rgb(20, 40, 200));
    gdi::SetTextAlign(canvas.DC(), gdi::kTextAlignBaseline);
    const std::u16string text = u"Hearing 250 Hz";
    ASSERT_TRUE(gdi::ExtTextOutW(canvas.DC(), 4, 20, 0, nullptr, text.data(), int32_t(text.size()), nullptr));
    raster::PixelMap map;
    ASSERT_TRUE(map.Allocate(120, 30, 0xFFFFFF));
    text::FontRequest request;
    request.family = "Arial";
    request.pixelSize = 16;
    text::DrawText(map, 4, 20, U"Hearing 250 Hz", request, text::DrawMode::kOver, raster::MakePixel(20, 40, 200), 0,
                   map.Bounds());
    int32_t differing = 0;
    for (int32_t y = 0; y < 30; ++y) {
        for (int32_t x = 0; x < 120; ++x) {
            const uint32_t a = canvas.At(x, y), b = map.PixelAt(x, y);
            // The three colour channels; the top byte is left out here, but counts in the
            // whole-word comparison below.
            for (int shift : {0, 8, 16})
                EXPECT_LE(std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)), 1) << x << "," << y;
            differing += a != b;
        }
    }
    // At most four of the 3600 pixels may differ at all, even by one step.
    EXPECT_LT(differing, 5);
    // Two blank pictures would agree too, so something must have been drawn.
    EXPECT_NE(canvas.Count(kWhite), 120 * 30);
}

TEST(GdiText, MeasuringAgreesWithTheUpdatedPositionAndTheAlignments) {
    Canvas canvas(200, 40);
    Selected font(canvas.DC(), ArialFont(-16));
    const std::u16string text = u"Audiogram";
    gdi::Size size;
    ASSERT_TRUE(gdi::GetTextExtentPoint32W(canvas.DC(), text.data(), int32_t(text.size()), &size));
    gdi::TextMetrics metrics;
    ASSERT_TRUE(gdi::GetTextMetricsW(canvas.DC(), &metrics));
    EXPECT_EQ(size.cy, metrics.ascent + metrics.descent);
    EXPECT_TRUE(metrics.pitchAndFamily & gdi::kTextMetricTrueType);
    gdi::SetTextAlign(canvas.DC(), gdi::kTextAlignBaseline | gdi::kTextAlignUpdateCp);
    gdi::MoveToEx(canvas.DC(), 10, 25, nullptr);
    // With kTextAlignUpdateCp the coordinates passed are ignored: the text starts at the current
    // position (10, 25) and moves it right by its width.
    gdi::ExtTextOutW(canvas.DC(), 0, 0, 0, nullptr, text.data(), int32_t(text.size()), nullptr);
    gdi::Point at;
    gdi::GetCurrentPositionEx(canvas.DC(), &at);
    EXPECT_EQ(at.x, 10 + size.cx);
    EXPECT_EQ(at.y, 25);
    // Right-aligned at the same end, the same pixels.
    const std::vector<uint32_t> left = canvas.Pixels();
    canvas.Fill(kWhite);
    // Dropping kTextAlignUpdateCp makes the passed coordinates count again; the reference is now
    // the right end.
    gdi::SetTextAlign(canvas.DC(), gdi::kTextAlignBaseline | gdi::kTextAlignRight);
    gdi::ExtTextOutW(canvas.DC(), 10 + size.cx, 25, 0, nullptr, text.data(), int32_t(text.size()), nullptr);
    EXPECT_EQ(canvas.Pixels(), left);
    // Opaque: the whole cell in the back colour.
    canvas.Fill(kWhite);
    gdi::SetBkMode(canvas.DC(), gdi::kOpaque);
    gdi::SetBkColor(canvas.DC(), gdi::Rgb(0, 255, 0));
    // The reference becomes the top of the cell, so the filled box runs from y = 5 to 5 + size.cy.
    gdi::SetTextAlign(canvas.DC(), gdi::kTextAlignTop);
    gdi::ExtTextOutW(canvas.DC(), 10, 5, 0, nullptr, text.data(), int32_t(text.size()), nullptr);
    EXPECT_TRUE(SameRect(canvas.Drawn(), gdi::Rect{10, 5, 10 + size.cx, 5 + size.cy})) << canvas.Picture();
}

TEST(GdiText, AWarmFontMeasuresWithoutLoadingOrAllocating) {
    Canvas canvas(4, 4);
    Selected font(canvas.DC(), ArialFont(-13));
    std::u16string text;
    for (int i = 0; i < 1024; ++i) text.push_back(char16_t(u'a' + i % 26));
    gdi::Size size;
    // This first measuring warms the font with all 26 letters, so it has to come before the load
    // count is read and counting starts.
    ASSERT_TRUE(gdi::GetTextExtentPoint32W(canvas.DC(), text.data(), int32_t(text.size()), &size));
    const uint64_t loads = text::GlyphLoadCount();
    gAllocations = 0;
    gCounting = true;
    gdi::Size again;
    gdi::GetTextExtentPoint32W(canvas.DC(), text.data(), int32_t(text.size()), &again);
    int32_t fit = 0;
    // Asks how many of the first 100 letters fit in a width of 200; some must, but not all.
    gdi::GetTextExtentExPointW(canvas.DC(), text.data(), 100, 200, &fit, nullptr, &again);
    // Counting stops before the checks, whose own allocations would otherwise be counted.
    gCounting = false;
    if (kCountsAllocations) {
        EXPECT_EQ(gAllocations.load(), 0);
    }
    EXPECT_EQ(text::GlyphLoadCount(), loads);
    // The letters are all ASCII, so widening each unit gives the same text in UTF-32.
    EXPECT_EQ(size.cx, text::TextWidth(std::u32string(text.begin(), text.end()),
                                       text::FontRequest{"Arial", 0, 0, 13}));
    EXPECT_GT(fit, 0);
    EXPECT_LT(fit, 100);
}

TEST(GdiText, EscapementTurnsTheTextAboutItsReference) {
    Canvas flat(80, 80);
    Canvas turned(80, 80);
    Selected f1(flat.DC(), ArialFont(-16));
    Selected f2(turned.DC(), ArialFont(-16, 900));
    for (const Canvas* c : {&flat, &turned}) {
        gdi::SetBkMode(c->DC(), gdi::kTransparent);
        gdi::SetTextAlign(c->DC(), gdi::kTextAlignBaseline);
    }
    gdi::ExtTextOutW(flat.DC(), 20, 40, 0, nullptr, u"Tone", 4, nullptr);
    gdi::ExtTextOutW(turned.DC(), 40, 60, 0, nullptr, u"Tone", 4, nullptr);
    // A quarter turn counter-clockwise: (x, y) from the reference goes to (y, -x).
    int32_t compared = 0;
    for (int32_t y = 0; y < 80; ++y)
        for (int32_t x = 0; x < 80; ++x) {
            const int32_t dx = x - 20, dy = y - 40;
            // A pixel covers dx to dx + 1, which the turn maps to -dx - 1 to -dx, hence the extra
            // -1. The pixel (25, 38) has dx = 5 and dy = -2, and is looked for at (38, 54).
            const int32_t tx = 40 + dy, ty = 60 - dx - 1;
            if (tx < 0 || ty < 0 || tx >= 80 || ty >= 80) continue;
            EXPECT_EQ(flat.At(x, y), turned.At(tx, ty)) << x << "," << y;
            // Counts the inked pixels, so that two empty canvases cannot pass.
            compared += flat.At(x, y) != kWhite;
        }
    EXPECT_GT(compared, 20);
}

TEST(GdiText, DrawTextMeasuresWrappedLinesWithinTheWidth) {
    Canvas canvas(4, 4);
    Selected font(canvas.DC(), ArialFont(-13));
    const std::u16string text = u"pure tone average of the left ear";
    gdi::Size whole;
    gdi::GetTextExtentPoint32W(canvas.DC(), text.data(), int32_t(text.size()), &whole);
    // Half the width of the single line forces at least one break; the bottom starts at 0 and is
    // filled in by the call.
    gdi::Rect box{0, 0, whole.cx / 2, 0};
    // kDrawTextCalcRect only measures, so the 4 x 4 canvas need not hold the text.
    const int32_t height = gdi::DrawTextW(canvas.DC(), text.data(), int32_t(text.size()), &box,
                                          gdi::kDrawTextCalcRect | gdi::kDrawTextWordBreak | gdi::kDrawTextNoPrefix |
                                              gdi::kDrawTextEditControl);
    gdi::TextMetrics m;
    gdi::GetTextMetricsW(canvas.DC(), &m);
    // The height must be a whole number of lines, two or more.
    EXPECT_EQ(height % m.height, 0);
    EXPECT_GE(height / m.height, 2);
    EXPECT_LE(box.right, whole.cx / 2);
    EXPECT_EQ(box.bottom, height);
}

}  // namespace
