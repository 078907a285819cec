// The print session's reference for painters: a 300-dpi information
// context, the current painter, and screen text measured with it.
#include <gtest/gtest.h>

#include "platform/gdi/Gdi.h"
#include "reports/VPrintSession.h"
#include "toolbox/strings/VUniString.h"
#include "ui/graphics/VPainterKinds.h"

namespace {

TEST(PrintSession, ItsContextIsAThreeHundredDpiPage) {
    VPrintSession session;
    const gdi::HDC dc = session.GetInformationContext();
    ASSERT_NE(dc, 0u);
    // The second call must give back the same handle, so the session makes its context once and
    // keeps it.
    EXPECT_EQ(session.GetInformationContext(), dc);
    EXPECT_EQ(gdi::GetDeviceCaps(dc, gdi::kCapsLogPixelsY), 300);
    EXPECT_EQ(gdi::GetDeviceCaps(dc, gdi::kCapsTechnology), gdi::kTechnologyRasterPrinter);
    // The answer tells whether the current painter changed: true for a new pointer, false for the
    // same one again. The pointer is really the session's own address, so nothing may call through
    // it, and it is set back to null before the session goes.
    EXPECT_TRUE(session.SetCurrentPainter(reinterpret_cast<VPainter*>(&session)));
    EXPECT_FALSE(session.SetCurrentPainter(reinterpret_cast<VPainter*>(&session)));
    session.SetCurrentPainter(nullptr);
}

TEST(PrintSession, AnAttachedPainterMeasuresWithThePrintersMetrics) {
    VPrintSession session;
    session.GetInformationContext();
    // Counted after the context exists, so the session's own objects are not taken for a leak of
    // the painters.
    const int32_t live = gdi::LiveObjectCount();
    {
        VComputingPainter screen;
        VComputingPainter printed;
        for (VPainter* p : {static_cast<VPainter*>(&screen), static_cast<VPainter*>(&printed)}) {
            p->SetFontName(VStr<32>("Arial"));
            p->SetFontSize(10, false);
        }
        printed.AttachPrintSession(&session);
        // 300 / 96 = 3.125 printer dots for each screen pixel.
        EXPECT_DOUBLE_EQ(printed.GetReferenceScaleX(), 300.0 / 96.0);
        const char16_t text[] = u"Speech reception threshold";
        // 26 is the length of the text without its null: 6 + 1 + 9 + 1 + 9.
        const double onScreen = screen.MeasureText(text, 26, kPainterUnicode, 1.0);
        const double asPrinted = printed.MeasureText(text, 26, kPainterUnicode, 1.0);
        EXPECT_EQ(session.GetCurrentPainter(), &printed);
        // The printer's width brought back to screen pixels: close to the
        // screen's, not the same.
        EXPECT_NEAR(asPrinted, onScreen, onScreen * 0.1);
        EXPECT_NE(asPrinted, onScreen);
        printed.DetachPrintSession();
        EXPECT_EQ(session.GetCurrentPainter(), nullptr);
        // Exact equality is meant here: once detached, the painter must measure with screen
        // metrics again, with no printed width left over.
        EXPECT_EQ(printed.MeasureText(text, 26, kPainterUnicode, 1.0), onScreen);
    }
    // Both painters are destroyed at the end of the inner block, so whatever they made must be
    // gone by now.
    EXPECT_EQ(gdi::LiveObjectCount(), live);
}

}  // namespace
