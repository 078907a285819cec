// The kinds of painter: off-screen bitmaps of the asked depth and at least
// 8 x 1, printer scales, a screen painter buffering a frame of a headless
// window and copying it in one bit copy, and the recorder's frame,
// description and end.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/raster/PixelMap.h"
#include "platform/toolbox/QuickDrawText.h"
#include "platform/toolbox/WindowSystem.h"
#include "platform/toolbox/Windows.h"
#include "tests/ui/graphics/PainterTestSupport.h"

namespace {

using namespace painter_test;

// Each kind of painter is checked by what it leaves behind: the memory of an off-screen bitmap,
// the pixels of a printer's context, the pixel map of a window, or the bytes of a recorded
// metafile. The screen tests compare the window before and after each flush, so they tell drawing
// into the buffer from drawing on the window. The recorder tests read header fields at fixed byte
// offsets of the enhanced metafile format. The fixture starts the painter module before each test,
// as the painters depend on it.
class PainterKindsTest : public ::testing::Test {
protected:
    void SetUp() override { StartPainters(); }
};

TEST_F(PainterKindsTest, OffscreenBitmapsAreAtLeastEightByOneOfTheAskedDepth) {
    struct Case {
        int32_t width, height;
        int16_t bits;
        int32_t bitmapWidth, bitmapHeight, bitmapBits;
    };
    // The painter goes on reporting the size it was asked for while the bitmap is rounded up: 3 x
    // 0 reports 3 x 0 over an 8 x 1 bitmap. A depth of 0 gives 32 bits.
    for (const Case c : {Case{3, 0, 0, 8, 1, 32}, Case{20, 5, 1, 20, 5, 1}, Case{9, 9, 8, 9, 9, 8}}) {
        VOffscreenPainter p(c.width, c.height, c.bits);
        EXPECT_EQ(p.GetBufferWidth(), c.width);
        EXPECT_EQ(p.GetBufferHeight(), c.height);
        gdi::BitmapDescription d;
        ASSERT_GT(gdi::GetObject(p.GetBitmap(), sizeof d, &d), 0);
        EXPECT_EQ(d.width, c.bitmapWidth);
        EXPECT_EQ(d.height, c.bitmapHeight);
        EXPECT_EQ(d.bitsPixel, c.bitmapBits);
        EXPECT_EQ(d.bits, p.GetPixelBits());
    }
    // A one-bit painter draws black as its 1 bits.
    VOffscreenPainter mono(8, 1, 1);
    mono.SetFillColor(0);
    // Four of the eight pixels are painted, and the leftmost pixel is the highest bit, hence 0xF0.
    mono.PaintRect(0, 0, 4, 1);
    EXPECT_EQ(static_cast<const uint8_t*>(mono.GetPixelBits())[0], 0xF0);
}

TEST_F(PainterKindsTest, APrinterScaleOfOneIsNoDeviceScale) {
    const gdi::HDC dc = gdi::CreateCompatibleDC(0);
    VPrinterPainter plain(dc, 1.0, 1.0);
    VPrinterPainter scaled(dc, 1.0, 2.0);
    EXPECT_EQ(plain.IsPrinterPainter(), 1);
    // Only a device scale stretches the erased area.
    for (VPrinterPainter* p : {&plain, &scaled}) {
        // A fresh bitmap for each painter keeps the first one's red out of the second's reading.
        const gdi::HBITMAP b = gdi::CreateBitmap(30, 30, 1, 32, nullptr);
        const gdi::HGDIOBJ old = gdi::SelectObject(dc, b);
        p->SetBackColor(kRed);
        p->EraseRect(0, 0, 5, 5);
        // The erased box is 5 high. Unscaled it ends at row 4, so row 7 is still black; with a
        // vertical scale of 2 it reaches row 9. GetPixel gives a COLORREF, so the value compared
        // is kRed and not kRedPixel.
        EXPECT_EQ(gdi::GetPixel(dc, 0, 7), p == &plain ? 0x000000u : kRed);
        gdi::SelectObject(dc, old);
        gdi::DeleteObject(b);
    }
    gdi::DeleteDC(dc);
}

// A headless window, its port, and a screen painter on its context.
class Window {
public:
    Window(int16_t width, int16_t height) {
        // The rectangle is in the order top, left, bottom, right, so the height comes before the
        // width. Its offset of 40 places the window on the screen and plays no part in At, which
        // counts from the window's own corner.
        fWindow = mac::NewWindow(mac::Rect{40, 40, int16_t(40 + height), int16_t(40 + width)}, nullptr, true, 0,
                                 mac::kWindowInFront, false, 0);
        fDC = gdi::CreatePortContext(mac::GetWindowPort(fWindow));
    }
    ~Window() {
        // The context was made from the window's port, so it goes before the window.
        gdi::DeleteDC(fDC);
        mac::DisposeWindow(fWindow);
    }
    gdi::HDC DC() const { return fDC; }
    mac::WindowRef Ref() const { return fWindow; }
    uint32_t At(int32_t x, int32_t y) const { return mac::GetWindowPixelMap(fWindow)->PixelAt(x, y); }

private:
    mac::WindowRef fWindow = 0;
    gdi::HDC fDC = 0;
};

// One entry for each window flush, holding its damage rectangles. The hook captures nothing and
// reaches the list through this function; the list outlives a test, so it is cleared before use.
std::vector<std::vector<mac::Rect>>& Flushes() {
    static std::vector<std::vector<mac::Rect>> flushes;
    return flushes;
}

TEST_F(PainterKindsTest, ABufferedFrameReachesItsWindowInOneCopyPerFlush) {
    Window window(60, 40);
    mac::WindowSystemHooks hooks;
    hooks.windowFlushed = [](mac::WindowRef, std::span<const mac::Rect> damage) {
        Flushes().emplace_back(damage.begin(), damage.end());
    };
    mac::SetWindowSystemHooks(hooks);
    Flushes().clear();
    // Delivers the damage left from making the window, which is then cleared away so that only the
    // painter's own copy is counted.
    mac::FlushWindow(window.Ref());
    Flushes().clear();
    const int32_t live = gdi::LiveObjectCount();
    {
        VScreenPainter painter(window.DC());
        TestFrame frame(10, 5, 30, 20);
        // The frame's painter draws in the frame's coordinates.
        painter.PushOrigin(10, 5);
        painter.BeginBuffering(&frame);
        EXPECT_TRUE(painter.IsBuffering());
        painter.SetFillColor(kRed);
        painter.PaintRect(0, 0, 30, 20);
        // Nothing reaches the window before the flush.
        EXPECT_EQ(window.At(15, 10), 0xFFFFFFu);
        // True copies the buffer and goes on buffering; false, further down, copies and stops. The
        // frame covers x 10 to 39 and y 5 to 24, so (40, 25) is the first pixel past its corner.
        painter.FlushBuffer(true);
        EXPECT_TRUE(painter.IsBuffering());
        EXPECT_EQ(window.At(10, 5), 0xFF0000u);
        EXPECT_EQ(window.At(39, 24), 0xFF0000u);
        EXPECT_EQ(window.At(40, 25), 0xFFFFFFu);
        mac::FlushWindow(window.Ref());
        ASSERT_EQ(Flushes().size(), 1u);
        ASSERT_EQ(Flushes()[0].size(), 1u);
        EXPECT_EQ(Flushes()[0][0].left, 10);
        EXPECT_EQ(Flushes()[0][0].right, 40);
        painter.SetFillColor(gdi::Rgb(0, 0, 255));
        painter.PaintRect(0, 0, 5, 5);
        painter.FlushBuffer(false);
        EXPECT_FALSE(painter.IsBuffering());
        EXPECT_EQ(window.At(12, 7), 0x0000FFu);
        // Outside the small blue box the red of the first flush is still there.
        EXPECT_EQ(window.At(20, 12), 0xFF0000u);
        // Buffering ended without a copy leaves the window as it was.
        painter.BeginBuffering(&frame);
        painter.SetFillColor(0);
        painter.PaintRect(0, 0, 30, 20);
        painter.EndBuffering();
        EXPECT_EQ(window.At(20, 12), 0xFF0000u);
        EXPECT_FALSE(painter.IsBuffering());
        // Drawing goes to the window again, at the frame's origin.
        painter.SetFillColor(0);
        painter.PaintRect(0, 0, 2, 2);
        EXPECT_EQ(window.At(10, 5), 0x000000u);
        EXPECT_EQ(window.At(9, 5), 0xFFFFFFu);
    }
    EXPECT_EQ(gdi::LiveObjectCount(), live);
    // The hooks are global, so an empty set is put back for the tests that follow.
    mac::SetWindowSystemHooks({});
}

TEST_F(PainterKindsTest, AFlushedRectOfAScrolledViewIsCopiedWithoutItsScroll) {
    Window window(60, 40);
    VScreenPainter painter(window.DC());
    TestFrame frame(0, 0, 50, 30);
    frame.ScrollTo(10, 0);
    painter.BeginBuffering(&frame);
    painter.SetFillColor(kRed);
    painter.PaintRect(0, 0, 50, 30);
    const VRect area(20, 0, 5, 5);  // in the content's coordinates
    // The frame is scrolled by 10, so content x 20 to 24 shows at window x 10 to 14. The whole
    // buffer is red, yet only those 5 x 5 pixels may reach the window.
    painter.FlushBufferRect(&area, false);
    EXPECT_EQ(window.At(10, 0), 0xFF0000u);
    EXPECT_EQ(window.At(14, 4), 0xFF0000u);
    EXPECT_EQ(window.At(15, 0), 0xFFFFFFu);
    EXPECT_EQ(window.At(9, 0), 0xFFFFFFu);
}

TEST_F(PainterKindsTest, ARecorderRecordsItsFrameAndDescriptionAndStopsOnce) {
    gdi::DeviceMetrics device;
    device.horzRes = 1280;
    device.vertRes = 960;
    device.horzSizeMm = 320;
    device.vertSizeMm = 240;
    const gdi::HDC reference = gdi::CreateInformationContext(device);
    const int32_t live = gdi::LiveObjectCount();
    gdi::HENHMETAFILE m = 0;
    {
        VPictureRecorder recorder(reference, 0, 0, 100, 50, false);
        EXPECT_TRUE(recorder.IsPictureRecorder());
        recorder.SetFillColor(kRed);
        recorder.PaintRect(10, 10, 20, 20);
        m = recorder.StopRecording();
        ASSERT_NE(m, 0u);
        // The metafile is handed out once, and from then on the caller has to delete it; a second
        // stop gives null.
        EXPECT_EQ(recorder.StopRecording(), 0u);
    }
    // The first call, without a buffer, only returns the size needed.
    std::vector<uint8_t> bytes(gdi::GetEnhMetaFileBits(m, 0, nullptr));
    gdi::GetEnhMetaFileBits(m, uint32_t(bytes.size()), bytes.data());
    int32_t frame[4];
    // The frame is in hundredths of a millimetre. The device has 1280 pixels on 320 mm, or 4 to
    // the millimetre, so 100 x 50 pixels are 25 x 12.5 mm: 2500 and 1250.
    std::memcpy(frame, bytes.data() + 24, 16);
    EXPECT_EQ(frame[0], 0);
    EXPECT_EQ(frame[1], 0);
    EXPECT_EQ(frame[2], 2500);
    EXPECT_EQ(frame[3], 1250);
    uint32_t units = 0, offset = 0;
    std::memcpy(&units, bytes.data() + 60, 4);
    std::memcpy(&offset, bytes.data() + 64, 4);
    ASSERT_EQ(units, 27u);
    std::u16string description(units, 0);
    std::memcpy(description.data(), bytes.data() + offset, units * 2);
    // The length is passed because the text holds null characters, at the first of which a plain
    // conversion would stop.
    EXPECT_EQ(description, std::u16string(u"Orvelle\0Temporary picture\0\0", 27));
    gdi::DeleteEnhMetaFile(m);
    EXPECT_EQ(gdi::LiveObjectCount(), live);
    gdi::DeleteDC(reference);
}

TEST_F(PainterKindsTest, ARecorderOnTheLayersDefaultContextTakesTheScreen) {
    // No window port is current: the default context, and with useScreen
    // the screen, is the reference.
    mac::SetScreenSize(1000, 800);
    VPictureRecorder recorder(0, 0, 0, 96, 96, true);
    ASSERT_TRUE(recorder.IsRecording());
    const gdi::HENHMETAFILE m = recorder.StopRecording();
    std::vector<uint8_t> bytes(gdi::GetEnhMetaFileBits(m, 0, nullptr));
    gdi::GetEnhMetaFileBits(m, uint32_t(bytes.size()), bytes.data());
    int32_t device[2];
    // These eight bytes of the header are the reference device's width and height in pixels.
    std::memcpy(device, bytes.data() + 72, 8);
    EXPECT_EQ(device[0], 1000);
    EXPECT_EQ(device[1], 800);
    gdi::DeleteEnhMetaFile(m);
}

}  // namespace
