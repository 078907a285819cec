// The painter's fonts and text: the drawing layer's font made from the
// painter's size, style and angle, the fall-back system font, drawing in a
// box (one line cut before an ellipsis, or wrapped with its block height),
// measuring that agrees with drawing, and block measuring in UTF-16.
#include <gtest/gtest.h>

#include <string>

#include "platform/gdi/Gdi.h"
#include "platform/text/Text.h"
#include "tests/ui/graphics/PainterTestSupport.h"
#include "toolbox/strings/VUniString.h"

namespace {

using namespace painter_test;

// Most drawing tests here paint the same words twice, once through DrawTextInRect and once by
// direct drawing-layer calls on a second off-screen painter, then compare every pixel. The helpers
// supply the inputs: a string from UTF-16 units, a face sized in pixels, and the LogFont that the
// painter's setters lead to. The measuring tests compare widths with the pen's travel, with the
// text layer's own advances or with each other. SetUp starts the painter module before each test,
// so the font fall-back meets a look that declines.
class PainterTextTest : public ::testing::Test {
protected:
    void SetUp() override { StartPainters(); }
};

// The units must end in a zero, as no length is passed. The cast is needed because char16_t and
// uint16_t are distinct types in C++.
VStr<255> Text(const char16_t* units) {
    VStr<255> s;
    s.FromUniCString(reinterpret_cast<const uint16_t*>(units));
    return s;
}

// The true makes the size a pixel count rather than points, which keeps the expected line heights
// and widths below simple. Colour 0 is black, so glyphs show on the white that Clear paints.
void UseFont(VPainter& p, double pixels) {
    p.SetFontName(VStr<32>("Arial"));
    p.SetFontSize(pixels, true);
    p.SetTextColor(0);
}

// The setters are followed by UpdateFont so that the font object read back carries their latest
// values; without it the LogFont could describe an earlier font.
gdi::LogFont FontOf(VPainter& p) {
    p.UpdateFont(kFontDirtyObject, 1.0);
    gdi::LogFont log;
    gdi::GetObject(p.GetCurrentFontObject(), sizeof log, &log);
    return log;
}

TEST_F(PainterTextTest, TheLayersFontTakesTheSizeStyleAndAngle) {
    VOffscreenPainter p(10, 10, 0);
    p.SetFontName(VStr<32>("Arial"));
    p.SetFontSize(12, false);
    // 12 points at 96 dots an inch are 12 * 96 / 72 = 16 pixels. The minus sign asks for a
    // character height instead of a cell height.
    EXPECT_EQ(FontOf(p).height, -16);
    p.SetFontSize(12, true);
    EXPECT_EQ(FontOf(p).height, -12);
    p.SetTextAngle(90);
    p.SetBold(true);
    const gdi::LogFont log = FontOf(p);
    // A LogFont counts angles in tenths of a degree, so 90 becomes 900.
    EXPECT_EQ(log.escapement, 900);
    EXPECT_EQ(log.weight, gdi::kWeightBold);
    EXPECT_TRUE(p.IsTextAngle90());
    EXPECT_FALSE(p.IsTextHorizontal());
}

TEST_F(PainterTextTest, ALookThatDeclinesGivesTheEightPointSansSerif) {
    VOffscreenPainter p(10, 10, 0);
    p.SetFontName(VStr<32>("Arial"));
    p.SetFontSize(20, false);
    p.SetItalic(true);
    // The look returns false for the font, so the fall-back must replace the name, the size and
    // the italic set just above, not only fill in blanks.
    p.SetSystemFont(5);
    VStr<80> name;
    p.GetFontName(name);
    EXPECT_EQ(name.CompareToCString("MS Sans Serif", kCharSetAnsi, true), 0);
    EXPECT_EQ(p.GetFontSize(), 8);
    // Starts with all bits set, so a GetFontStyle that wrote nothing would fail the check for 0.
    uint8_t style = 0xFF;
    p.GetFontStyle(&style);
    EXPECT_EQ(style, 0);
}

TEST_F(PainterTextTest, AOneLineTextTooWideEndsInAnEllipsisWithinTheBox) {
    const std::u16string text = u"Pure-tone audiometry of both ears, masked where needed";
    const VStr<255> s = Text(text.c_str());
    bool sawWide = false, sawStops = false;
    // The sizes run from large to tiny so that both forms of the ellipsis occur; the two flags
    // checked at the end prove that neither branch was skipped.
    for (double pixels : {16.0, 12.0, 8.0, 5.0, 4.0}) {
        VOffscreenPainter p(220, 30, 0);
        Clear(p);
        UseFont(p, pixels);
        const int32_t whole = int32_t(p.MeasureText(text.data(), int32_t(text.size()), kPainterUnicode, 1.0));
        // Half the measured width ensures that the text cannot fit and has to be cut.
        const int32_t width = whole / 2;
        p.DrawTextInRect(&s, 0, 0, 10, 5, width, 20, true);
        // The same by hand: the characters that fit before the ellipsis.
        VOffscreenPainter q(220, 30, 0);
        Clear(q);
        UseFont(q, pixels);
        // Puts the painter's font into the device context; the raw extent calls below measure with
        // whatever font is selected there.
        q.PrepareText(1.0);
        const char16_t ellipsis = 0x2026;
        gdi::Size size;
        gdi::GetTextExtentPoint32W(q.GetDC(), &ellipsis, 1, &size);
        // A single ellipsis character of 4 pixels or less is replaced by three full stops, and the
        // room kept for the mark is then measured again for the form chosen.
        const bool stops = size.cx <= 4;
        const std::u16string mark = stops ? u"..." : u"\u2026";
        gdi::GetTextExtentPoint32W(q.GetDC(), mark.data(), int32_t(mark.size()), &size);
        int32_t fit = 0;
        gdi::GetTextExtentExPointW(q.GetDC(), text.data(), int32_t(text.size()), width - size.cx, &fit, nullptr, nullptr);
        // Starts one pixel inside the box, on the baseline at the box's top plus the ascent. Both
        // calls below pass 0, 0 because they draw from the current position, which the first one
        // moves to where the mark belongs.
        gdi::MoveToEx(q.GetDC(), 10 + 1, 5 + q.GetFontAscent(), nullptr);
        gdi::ExtTextOutW(q.GetDC(), 0, 0, 0, nullptr, text.data(), fit, nullptr);
        gdi::ExtTextOutW(q.GetDC(), 0, 0, 0, nullptr, mark.data(), int32_t(mark.size()), nullptr);
        EXPECT_EQ(PixelsOf(p), PixelsOf(q)) << pixels;
        // DrawnBox gives an exclusive right edge: the text starts at 11 and may take width pixels,
        // with one more allowed.
        EXPECT_LE(DrawnBox(p).right, 10 + 1 + width + 1) << pixels;
        (stops ? sawStops : sawWide) = true;
    }
    EXPECT_TRUE(sawWide);
    EXPECT_TRUE(sawStops);
}

TEST_F(PainterTextTest, OneLineStartsOnePixelInWrappedTextAtTheEdge) {
    const std::u16string text = u"dB HL";
    const VStr<255> s = Text(text.c_str());
    for (const bool oneLine : {true, false}) {
        VOffscreenPainter p(100, 30, 0);
        Clear(p);
        UseFont(p, 14);
        p.DrawTextInRect(&s, 0, 0, 20, 4, 70, 20, oneLine);
        VOffscreenPainter q(100, 30, 0);
        Clear(q);
        UseFont(q, 14);
        q.PrepareText(1.0);
        gdi::SetBkMode(q.GetDC(), gdi::kTransparent);
        // Sets plain baseline alignment, without the current position, so that the x and y given
        // to ExtTextOutW count: x is 21 for one line and 20 for wrapped text.
        gdi::SetTextAlign(q.GetDC(), gdi::kTextAlignBaseline);
        gdi::ExtTextOutW(q.GetDC(), 20 + (oneLine ? 1 : 0), 4 + q.GetFontAscent(), 0, nullptr, text.data(),
                         int32_t(text.size()), nullptr);
        EXPECT_EQ(PixelsOf(p), PixelsOf(q)) << oneLine;
    }
}

TEST_F(PainterTextTest, AWrappedBlockIsItsLinesCappedAtTheBox) {
    VOffscreenPainter probe(10, 10, 0);
    UseFont(probe, 14);
    // The numbers below rest on this height: four lines make 64, more than the box's 40, and one
    // line leaves 24 to share.
    ASSERT_EQ(probe.GetLineHeight(), 16);
    const std::u16string words = u"left right both masked unmasked";
    const int32_t whole = int32_t(probe.MeasureText(words.data(), int32_t(words.size()), kPainterUnicode, 1.0));
    const int32_t width = whole / 3;  // the text is three widths
    ASSERT_EQ(whole / width, 3);
    const VStr<255> s = Text(words.c_str());
    // Draws in a fresh painter each time, so that only the vertical alignment (0 top, 1 centred, 2
    // bottom) can make two results differ.
    const auto drawn = [&](int16_t vAlign, const VString& text) {
        VOffscreenPainter p(width + 20, 60, 0);
        Clear(p);
        UseFont(p, 14);
        p.DrawTextInRect(&text, 0, vAlign, 5, 5, width, 40, false);
        return PixelsOf(p);
    };
    // A block of four lines is capped at 40: centred and bottom are at the top.
    EXPECT_EQ(drawn(1, s), drawn(0, s));
    EXPECT_EQ(drawn(2, s), drawn(0, s));
    // One line (block 16) centred sits (40 - 16) / 2 lower.
    const VStr<255> one = Text(u"left");
    VOffscreenPainter top(width + 20, 60, 0), centred(width + 20, 60, 0);
    for (VOffscreenPainter* p : {&top, &centred}) {
        Clear(*p);
        UseFont(*p, 14);
    }
    // Top-aligned in a box moved down by 12, this must match the centred text pixel for pixel.
    top.DrawTextInRect(&one, 0, 0, 5, 5 + 12, width, 40, false);
    centred.DrawTextInRect(&one, 0, 1, 5, 5, width, 40, false);
    EXPECT_EQ(PixelsOf(top), PixelsOf(centred));
}

TEST_F(PainterTextTest, MeasuringAgreesWithDrawing) {
    VOffscreenPainter p(200, 30, 0);
    Clear(p);
    UseFont(p, 13);
    const VStr<255> s = Text(u"Tympanogram 226 Hz");
    const double width = p.GetStringWidth(s);
    EXPECT_GT(width, 0);
    p.MoveTo(5, 20, true);
    p.DrawString(s);
    double x = 0, y = 0;
    p.GetPenPosition(&x, &y);
    // Drawing moves the pen by exactly the measured width, so a second string drawn from there
    // would join on without a gap.
    EXPECT_EQ(x, 5 + width);
    EXPECT_EQ(y, 20);
    EXPECT_EQ(p.GetCharWidthW(u'T', 1.0), p.GetCharWidth(u'T', kPainterUnicode));
}

TEST_F(PainterTextTest, TheMeasuringPainterMeasuresTheFacesOwnAdvances) {
    VComputingPainter p;
    UseFont(p, 16);
    struct Case {
        const char16_t* units;
        const char32_t* text;
    };
    // The same words are given in two encodings because the painter takes UTF-16 and the text
    // layer UTF-32.
    for (const Case& c : {Case{u"Hello, world", U"Hello, world"}, Case{u"iiii", U"iiii"}, Case{u"WWWW", U"WWWW"}}) {
        const double width = p.GetStringWidth(Text(c.units));
        EXPECT_EQ(width, text::TextWidth(c.text, text::FontRequest{"Arial", 0, 0, 16})) << int(width);
    }
    // Narrow and wide letters differ: no fixed width a character.
    EXPECT_LT(p.GetStringWidth(Text(u"iiii")) * 2, p.GetStringWidth(Text(u"WWWW")));
}

TEST_F(PainterTextTest, ABlockOfNonLatinTextIsMeasuredInItsOwnCharacters) {
    VComputingPainter p;
    UseFont(p, 13);
    const VStr<255> greek = Text(u"Ακοόγραμμα δεξιού αυτιού");
    // Question marks are what a conversion to a code page without Greek usually leaves, so a width
    // equal to theirs would betray such a detour.
    const VStr<255> marks = Text(u"???????????????????????");
    int32_t w1 = 0, h1 = 0, w2 = 0, h2 = 0;
    ASSERT_TRUE(p.MeasureTextBlock(&greek, &w1, &h1, false));
    ASSERT_TRUE(p.MeasureTextBlock(&marks, &w2, &h2, false));
    EXPECT_EQ(w1, int32_t(p.GetStringWidth(greek)));
    EXPECT_NE(w1, w2);
    EXPECT_EQ(h1, p.GetAscentPlusDescent());
    // With a fixed width the lines wrap and the width stays.
    int32_t fixed = w1 / 2, height = 0;
    ASSERT_TRUE(p.MeasureTextBlock(&greek, &fixed, &height, true));
    EXPECT_EQ(fixed, w1 / 2);
    EXPECT_GE(height, 2 * h1);
}

}  // namespace
