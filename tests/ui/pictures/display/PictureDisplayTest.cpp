// A picture fitted into its area and drawn in a shown window of an X display
// of the test's own: the X server's pixels of the area are exactly those an
// off-screen painter draws of the same picture.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/display/Display.h"
#include "platform/gdi/Gdi.h"
#include "platform/media/Codecs.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/WindowSystem.h"
#include "platform/toolbox/Windows.h"
#include "tests/support/DisplayLeakSuppressions.h"
#include "tests/support/DisplayPump.h"
#include "tests/support/XvfbDisplay.h"
#include "ui/graphics/VPainterKinds.h"
#include "ui/pictures/PictureDrawing.h"
#include "ui/pictures/VImageData.h"
#include "ui/pictures/VPicture.h"

// The X headers' macros reach nothing above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>


namespace {

constexpr int32_t kAreaWidth = 160, kAreaHeight = 120;
constexpr int32_t kAreaX = 12, kAreaY = 8;

using test_support::PumpDisplayUntil;

// A 61 x 29 picture of a gradient with a dark edge on its left, fitted
// into the area (wider than high, so the fit leaves white below).
VPicture* FittedPicture() {
    media::Image image;
    media::AllocateImage(&image, 61, 29, 0);
    for (int32_t y = 0; y < image.height; ++y)
        for (int32_t x = 0; x < image.width; ++x)
            image.At(x, y) = x == 0 ? media::MakeArgb(0xFF, 0, 0, 0)
                                    : media::MakeArgb(0xFF, uint8_t(x * 4), uint8_t(y * 8), uint8_t(200 - x * 3));
    std::vector<uint8_t> pict;
    EXPECT_EQ(media::EncodePict(image, &pict), 0);
    auto* picture = new VPicture(new VPictData(MediaPictToPict(pict.data(), int32_t(pict.size())), true));
    picture->SetSize(kAreaWidth, kAreaHeight);
    picture->SetDisplayFormat(kPictureFitted);
    return picture;
}

TEST(PictureOnTheDisplay, AFittedPictureInAShownWindowIsTheOffscreenDrawing) {
    test_support::XvfbDisplay& x = test_support::ProgramDisplay();
    if (!x.Available()) GTEST_SKIP() << "no X server: " << x.Why();
    ASSERT_EQ(display::StartDisplay(display::kDisplayX11, false), display::BackendKind::kX11);
    Display* xd = XOpenDisplay(x.Name().c_str());
    ASSERT_NE(xd, nullptr);
    const uint8_t title[] = "\x07" "Picture";
    const mac::WindowRef w = mac::NewWindow(mac::Rect{40, 40, 200, 240}, title, true, 0, mac::kWindowInFront, true, 0);
    const uint32_t xid = display::NativeWindowId(w);
    ASSERT_NE(xid, 0u);
    ASSERT_TRUE(PumpDisplayUntil([&] {
        XWindowAttributes a{};
        XSync(xd, False);
        return XGetWindowAttributes(xd, xid, &a) && a.map_state == IsViewable;
    }));
    mac::FlushWindow(w);
    display::PumpDisplay();

    const std::unique_ptr<VPicture> picture(FittedPicture());
    mac::SetPort(mac::GetWindowPort(w));
    const gdi::HDC dc = gdi::GetPortDeviceContext();
    {
        VScreenPainter painter(dc);
        painter.PushOrigin(kAreaX, kAreaY);
        DrawPicture(painter, *picture, 1.0);
        painter.PopOrigin();
    }
    gdi::ReleasePortDeviceContext();
    mac::FlushWindow(w);

    VOffscreenPainter offscreen(kAreaWidth, kAreaHeight, 32);
    gdi::PatBlt(offscreen.GetDC(), 0, 0, kAreaWidth, kAreaHeight, gdi::kWhiteness);
    DrawPicture(offscreen, *picture, 1.0);
    std::vector<uint32_t> expected;
    for (int32_t y = 0; y < kAreaHeight; ++y)
        for (int32_t xx = 0; xx < kAreaWidth; ++xx) {
            const gdi::COLORREF c = gdi::GetPixel(offscreen.GetDC(), xx, y);  // 0x00BBGGRR
            expected.push_back(((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF));
        }
    // The fit is there to be seen: the picture's dark edge, white below it.
    ASSERT_EQ(expected[0], 0u);
    ASSERT_EQ(expected.back(), 0xFFFFFFu);
    const auto server = [&] {
        std::vector<uint32_t> out;
        XSync(xd, False);
        XImage* image = XGetImage(xd, xid, kAreaX, kAreaY, kAreaWidth, kAreaHeight, AllPlanes, ZPixmap);
        if (!image) return out;
        for (int yy = 0; yy < kAreaHeight; ++yy)
            for (int xx = 0; xx < kAreaWidth; ++xx) out.push_back(uint32_t(XGetPixel(image, xx, yy)) & 0x00FFFFFFu);
        XDestroyImage(image);
        return out;
    };
    ASSERT_TRUE(PumpDisplayUntil([&] { return server() == expected; }));

    mac::SetPort(nullptr);
    mac::DisposeAllWindows();
    display::StopDisplay();
    XCloseDisplay(xd);
}

}  // namespace
