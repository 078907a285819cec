// Text in real fonts, against the test's own reading of the same face
// through FreeType and the machine's fontconfig: widths as sums of hinted
// whole-pixel advances, line metrics of the OS/2 table, the faces the
// classic names stand for, drawing in its three modes, and the glyph cache.
#include "platform/text/Text.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include <gtest/gtest.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// fontconfig keeps one allocation of its own past exit when it finds no
// usable font cache; it is the library's, not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

namespace {

using raster::MakePixel;

// The file of a family as the machine's own fontconfig finds it.
std::string MachineFaceFile(const char* family) {
    // The name may carry properties after a colon, as in "Liberation Sans:style=Regular", which
    // FcNameParse splits off.
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family));
    // Both substitutions must come before the match: the first applies the machine's configuration
    // rules, the second fills in what the pattern leaves unset.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    std::string file;
    FcChar8* path = nullptr;
    // The path points into the matched pattern, so it is copied to a string before that pattern is
    // destroyed. Without a match the result stays empty.
    if (match && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch) file = reinterpret_cast<char*>(path);
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return file;
}

// An independent reading of one face at one pixel size, used to predict what the text code should
// measure and draw. It holds the FreeType library and the face and frees both, so it is used in
// place and not copied. Callers check Loaded() first, because the other methods use the face
// without testing it.
class ReferenceFace {
public:
    ReferenceFace(const std::string& file, int pixels) {
        // A failed start leaves both handles null, so Loaded() is false and the destructor has
        // nothing to free.
        if (FT_Init_FreeType(&fLibrary) != 0) return;
        if (FT_New_Face(fLibrary, file.c_str(), 0, &fFace) != 0) fFace = nullptr;
        // A width of 0 tells FreeType to use the height for both directions.
        if (fFace) FT_Set_Pixel_Sizes(fFace, 0, FT_UInt(pixels));
    }
    ~ReferenceFace() {
        // The face goes before the library: FT_Done_FreeType also frees the faces it still holds,
        // and the face handle would then dangle.
        if (fFace) FT_Done_Face(fFace);
        if (fLibrary) FT_Done_FreeType(fLibrary);
    }
    bool Loaded() const { return fFace != nullptr; }
    FT_Face Face() const { return fFace; }

    int Advance(char32_t c) {
        if (FT_Load_Char(fFace, c, FT_LOAD_TARGET_LIGHT) != 0) return -1;
        // Advances are in 64ths of a pixel, and adding 32 before the shift rounds to the nearest
        // whole one: 608, or 9.5 pixels, gives 640 >> 6 = 10.
        return int((fFace->glyph->advance.x + 32) >> 6);
    }

    // Black text on white, drawn glyph by glyph from (x, baseline), each
    // advance `extra` pixels longer.
    std::vector<uint8_t> Render(const std::u32string& text, int width, int height, int x, int baseline, int extra = 0) {
        std::vector<uint8_t> grey(size_t(width) * size_t(height), 255);
        for (char32_t c : text) {
            // A glyph that fails to load gives an empty result, which callers notice by its size.
            if (FT_Load_Char(fFace, c, FT_LOAD_TARGET_LIGHT | FT_LOAD_RENDER) != 0) return {};
            // The bitmap lives in the face's single glyph slot and is overwritten by the next
            // load, so it is used up before the loop moves on.
            const FT_Bitmap& b = fFace->glyph->bitmap;
            for (unsigned row = 0; row < b.rows; ++row) {
                for (unsigned col = 0; col < b.width; ++col) {
                    const int px = x + fFace->glyph->bitmap_left + int(col);
                    // bitmap_top counts upwards from the baseline while rows count downwards: with
                    // the baseline at 17 and a top of 12, the first row is 5.
                    const int py = baseline - fFace->glyph->bitmap_top + int(row);
                    if (px < 0 || py < 0 || px >= width || py >= height) continue;
                    // The pitch is the distance between rows in bytes and can differ from the
                    // width. It is signed, so the row is made an int before multiplying.
                    const int cover = b.buffer[int(row) * b.pitch + int(col)];
                    uint8_t& g = grey[size_t(py) * size_t(width) + size_t(px)];
                    // Black ink scales the grey already there, so overlapping glyphs darken each
                    // other. The 127 rounds to nearest: white under coverage 128 gives (255 * 127
                    // + 127) / 255 = 127.
                    g = uint8_t((g * (255 - cover) + 127) / 255);
                }
            }
            // The pen moves by whole pixels, rounded for each glyph as in Advance, so no fraction
            // builds up along the text.
            x += int((fFace->glyph->advance.x + 32) >> 6) + extra;
        }
        return grey;
    }

    // One character's coverage placed at (x, baseline) in a width x height grid.
    std::vector<int> Coverage(char32_t c, int width, int height, int x, int baseline) {
        // Raw coverage is kept as int, not blended, because Hollow takes maxima and differences of
        // it.
        std::vector<int> cover(size_t(width) * size_t(height), 0);
        if (FT_Load_Char(fFace, c, FT_LOAD_TARGET_LIGHT | FT_LOAD_RENDER) != 0) return {};
        const FT_Bitmap& b = fFace->glyph->bitmap;
        for (unsigned row = 0; row < b.rows; ++row)
            for (unsigned col = 0; col < b.width; ++col) {
                const int px = x + fFace->glyph->bitmap_left + int(col);
                const int py = baseline - fFace->glyph->bitmap_top + int(row);
                if (px >= 0 && py >= 0 && px < width && py < height)
                    cover[size_t(py) * size_t(width) + size_t(px)] = b.buffer[int(row) * b.pitch + int(col)];
            }
        return cover;
    }

private:
    FT_Library fLibrary = nullptr;
    FT_Face fFace = nullptr;
};

// The plain request most tests share. Size 12 resolves to 16 pixels, which is why the reference
// faces are opened at 16.
const text::FontRequest kArial12{"Arial", 12, 0};

TEST(TextTest, AWidthIsTheSumOfTheFacesHintedAdvancesAtSixteenPixels) {
    const std::string file = MachineFaceFile("Liberation Sans:style=Regular");
    ASSERT_FALSE(file.empty());
    ReferenceFace face(file, 16);
    ASSERT_TRUE(face.Loaded());
    EXPECT_EQ(text::PixelSizeOf(12), 16);
    const std::u32string hello = U"Hello, world";
    int sum = 0;
    // A failed load would add -1 here and make the sums differ.
    for (char32_t c : hello) sum += face.Advance(c);
    EXPECT_EQ(text::TextWidth(hello, kArial12), sum);
    // No kerning or ligature: a text is as wide as its parts.
    EXPECT_EQ(text::TextWidth(U"AVAVfi", kArial12),
              text::TextWidth(U"AV", kArial12) * 2 + text::TextWidth(U"f", kArial12) + text::TextWidth(U"i", kArial12));
    EXPECT_EQ(text::TextWidth(U"", kArial12), 0);
}

TEST(TextTest, TheClassicNamesStandForTheLiberationFacesAndOthersForDejaVu) {
    // Each pair is a requested name and the family expected for it. The last name is unknown and
    // falls through to the general fallback.
    const std::vector<std::pair<const char*, const char*>> names = {
        {"MS Sans Serif", "Liberation Sans"}, {"System", "Liberation Sans"},   {"Geneva", "Liberation Sans"},
        {"Arial", "Liberation Sans"},         {"Helvetica", "Liberation Sans"}, {"", "Liberation Sans"},
        {"Times New Roman", "Liberation Serif"}, {"Times", "Liberation Serif"}, {"Courier New", "Liberation Mono"},
        {"Courier", "Liberation Mono"},       {"Monaco", "Liberation Mono"},    {"No Such Face", "DejaVu Sans"},
    };
    for (const auto& [name, family] : names)
        EXPECT_EQ(text::ResolvedFamily({name, 12, 0}), family) << name;
    // The style must pick a face file of its own; the file name is the evidence.
    EXPECT_NE(text::ResolvedFaceFile({"Arial", 12, text::kStyleBold}).find("Bold"), std::string::npos);
    EXPECT_NE(text::ResolvedFaceFile({"Arial", 12, text::kStyleItalic}).find("Italic"), std::string::npos);
    // The -1 lets the bold text be exactly as wide as the plain one, but not narrower.
    EXPECT_GT(text::TextWidth(U"Hello", {"Arial", 12, text::kStyleBold}), text::TextWidth(U"Hello", kArial12) - 1);
}

TEST(TextTest, LineMetricsComeFromTheWindowsAscentAndDescent) {
    // Both names stand for one face, so their metrics must agree in every field.
    const text::FontMetrics arial = text::GetFontMetrics(kArial12);
    const text::FontMetrics liberation = text::GetFontMetrics({"Liberation Sans", 12, 0});
    EXPECT_EQ(arial.ascent, liberation.ascent);
    EXPECT_EQ(arial.descent, liberation.descent);
    EXPECT_EQ(arial.leading, liberation.leading);
    EXPECT_EQ(arial.widestAdvance, liberation.widestAdvance);
    ReferenceFace face(MachineFaceFile("Liberation Sans:style=Regular"), 16);
    ASSERT_TRUE(face.Loaded());
    // The table belongs to the face and is not freed here; it is null when the font has none.
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face.Face(), FT_SFNT_OS2));
    ASSERT_NE(os2, nullptr);
    const int upem = face.Face()->units_per_EM;
    // Font units become pixels with rounding to nearest. With 2048 units to the em, a value of
    // 1900 gives (30400 + 1024) / 2048 = 15, where plain division would give 14.
    EXPECT_EQ(arial.ascent, (os2->usWinAscent * 16 + upem / 2) / upem);
    EXPECT_EQ(arial.descent, (os2->usWinDescent * 16 + upem / 2) / upem);
}

TEST(TextTest, BlackOnWhiteMatchesTheFacesOwnRenderingWithinOne) {
    constexpr int kWidth = 140;
    constexpr int kHeight = 24;
    raster::PixelMap map;
    ASSERT_TRUE(map.Allocate(kWidth, kHeight, MakePixel(255, 255, 255)));
    const std::u32string hello = U"Hello, world";
    const int32_t drawn = text::DrawText(map, 3, 17, hello, kArial12, text::DrawMode::kOver, MakePixel(0, 0, 0),
                                         MakePixel(255, 255, 255), map.Bounds());
    // DrawText returns the advance, so a caller can place the next text without measuring again.
    EXPECT_EQ(drawn, text::TextWidth(hello, kArial12));
    ReferenceFace face(MachineFaceFile("Liberation Sans:style=Regular"), 16);
    ASSERT_TRUE(face.Loaded());
    const std::vector<uint8_t> expected = face.Render(hello, kWidth, kHeight, 3, 17);
    // An empty reference rendering is caught here, before the loops index into it.
    ASSERT_EQ(expected.size(), size_t(kWidth * kHeight));
    int inked = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const raster::Pixel p = map.PixelAt(x, y);
            const int want = expected[size_t(y * kWidth + x)];
            // Text and reference may round the blend differently, hence the tolerance of 1. All
            // three channels are held to the same grey, so coloured edges from subpixel rendering
            // would fail.
            ASSERT_LE(std::abs(raster::RedOf(p) - want), 1) << x << "," << y;
            ASSERT_LE(std::abs(raster::GreenOf(p) - want), 1) << x << "," << y;
            ASSERT_LE(std::abs(raster::BlueOf(p) - want), 1) << x << "," << y;
            inked += want < 128;
        }
    }
    // Enough dark pixels must be expected, or two blank images would pass as a match.
    EXPECT_GT(inked, 50);
}

TEST(TextTest, CopyFillsTheBoxAndXorTwiceLeavesThePixels) {
    raster::PixelMap map;
    ASSERT_TRUE(map.Allocate(100, 30, MakePixel(200, 200, 200)));
    const text::FontMetrics m = text::GetFontMetrics(kArial12);
    // The copied box runs from column 10 up to 10 + width and from row 20 - ascent up to 20 +
    // descent, with the far edges excluded.
    const int32_t width = text::DrawText(map, 10, 20, U"Ab", kArial12, text::DrawMode::kCopy, MakePixel(0, 0, 0),
                                         MakePixel(0, 0, 255), map.Bounds());
    // The back colour inside the box where no glyph falls; outside, untouched.
    EXPECT_EQ(map.PixelAt(10, 20 - m.ascent), MakePixel(0, 0, 255));
    // This is the first column past the box, and the next check takes the first row below it. Both
    // must keep the original grey.
    EXPECT_EQ(map.PixelAt(10 + width, 20), MakePixel(200, 200, 200));
    EXPECT_EQ(map.PixelAt(10, 20 + m.descent), MakePixel(200, 200, 200));

    raster::PixelMap before;
    ASSERT_TRUE(before.Allocate(100, 30, 0));
    // A snapshot of the pixels, with the copied text included, to compare with after each xor.
    before.CopyFrom(map, map.Bounds(), 0, 0);
    text::DrawText(map, 5, 15, U"Xor", kArial12, text::DrawMode::kXor, 0, 0, map.Bounds());
    bool changed = false;
    for (int y = 0; y < 30 && !changed; ++y)
        for (int x = 0; x < 100; ++x) changed |= map.PixelAt(x, y) != before.PixelAt(x, y);
    // The first pass must alter something, or a drawing call that does nothing would also pass the
    // comparison after the second.
    EXPECT_TRUE(changed);
    text::DrawText(map, 5, 15, U"Xor", kArial12, text::DrawMode::kXor, 0, 0, map.Bounds());
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 100; ++x) ASSERT_EQ(map.PixelAt(x, y), before.PixelAt(x, y)) << x << "," << y;
}

TEST(TextTest, DrawingStaysInsideTheClipAndAWarmRunLoadsNoGlyph) {
    raster::PixelMap map;
    ASSERT_TRUE(map.Allocate(60, 30, MakePixel(255, 255, 255)));
    // Six capital W's starting at column 2 run well past column 20, so the clip really cuts
    // through the text.
    const raster::Box clip{0, 0, 20, 30};
    text::DrawText(map, 2, 20, U"WWWWWW", kArial12, text::DrawMode::kOver, 0, 0, clip);
    for (int y = 0; y < 30; ++y)
        for (int x = 20; x < 60; ++x) ASSERT_EQ(map.PixelAt(x, y), MakePixel(255, 255, 255)) << x << "," << y;
    // Far outside the map, or from the left of it: nothing breaks.
    text::DrawText(map, -500, 20, U"Hello", kArial12, text::DrawMode::kOver, 0, 0, map.Bounds());
    text::DrawText(map, 10, 5000, U"Hello", kArial12, text::DrawMode::kCopy, 0, 0, map.Bounds());
    // Read after the same text has been drawn once, so its glyphs are already in the cache.
    // Drawing and measuring it again must leave the count as it is.
    const uint64_t loads = text::GlyphLoadCount();
    text::DrawText(map, 2, 20, U"WWWWWW", kArial12, text::DrawMode::kOver, 0, 0, clip);
    text::TextWidth(U"WWWWWW", kArial12);
    EXPECT_EQ(text::GlyphLoadCount(), loads);
}

TEST(TextTest, RightToLeftAndJoiningScriptsAreShaped) {
    // Hebrew and Arabic through HarfBuzz; an Arabic word's joined forms are
    // narrower than its letters set apart.
    EXPECT_GT(text::TextWidth(U"\u05E9\u05DC\u05D5\u05DD", kArial12), 0);
    const std::u32string word = U"\u0633\u0644\u0627\u0645";
    int32_t apart = 0;
    // Each letter measured in a string of its own has no neighbours and takes its isolated form.
    for (char32_t c : word) apart += text::TextWidth(std::u32string(1, c), kArial12);
    EXPECT_GT(text::TextWidth(word, kArial12), 0);
    // Equal widths would mean the letters were laid out one by one without being joined.
    EXPECT_NE(text::TextWidth(word, kArial12), apart);
    raster::PixelMap map;
    ASSERT_TRUE(map.Allocate(100, 30, MakePixel(255, 255, 255)));
    // Left-to-right letters, Hebrew and digits in one call: the mixed directions must still yield
    // a positive advance.
    EXPECT_GT(text::DrawText(map, 5, 20, U"abc \u05E9\u05DC\u05D5\u05DD 12", kArial12, text::DrawMode::kOver, 0, 0,
                             map.Bounds()),
              0);
}

// The hollow faces as the test derives them from the plain glyph: the
// coverage grown by a pixel all round (the shadow: grown once more down and
// to the right) less the glyph itself.
std::vector<int> Hollow(const std::vector<int>& c, int width, int height, bool shadow) {
    // Positions outside the grid count as uncovered, so the neighbours of an edge pixel can be
    // read without further checks.
    const auto at = [&](int x, int y) {
        return x < 0 || y < 0 || x >= width || y >= height ? 0 : c[size_t(y) * size_t(width) + size_t(x)];
    };
    // The strongest coverage in the 3 x 3 square round a pixel, which spreads the ink by one pixel
    // in every direction, diagonals included.
    const auto grown = [&](int x, int y) {
        int most = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) most = std::max(most, at(x + dx, y + dy));
        return most;
    };
    std::vector<int> out(c.size(), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int ink = grown(x, y);
            // Looking one pixel up and to the left moves a second copy of the grown shape down and
            // to the right. A single full pixel at (5, 5) gives a ring of 8 as an outline; as a
            // shadow it gives two 3 x 3 squares sharing 4 pixels, less the pixel itself: 9 + 9 - 4
            // - 1 = 13.
            if (shadow) ink = std::max(ink, grown(x - 1, y - 1));
            // Partly covered edge pixels keep the remainder: grown coverage of 255 over a glyph
            // coverage of 100 leaves 155.
            out[size_t(y) * size_t(width) + size_t(x)] = std::max(0, ink - at(x, y));
        }
    return out;
}

TEST(TextTest, OutlineShadowCondenseAndExtendChangeAdvancesAndGlyphs) {
    const std::u32string hello = U"Hello";
    const int32_t plain = text::TextWidth(hello, kArial12);
    struct Case {
        uint16_t style;
        int extra;
    };
    // Shadow takes the place of outline, so the two together give 2 and not 3. Condense and extend
    // cancel out, and the spacing styles add to the hollow ones: shadow with extend gives 2 + 1 =
    // 3.
    for (const Case& c : {Case{text::kStyleOutline, 1}, Case{text::kStyleShadow, 2},
                          Case{uint16_t(text::kStyleOutline | text::kStyleShadow), 2}, Case{text::kStyleCondense, -1},
                          Case{text::kStyleExtend, 1}, Case{uint16_t(text::kStyleCondense | text::kStyleExtend), 0},
                          Case{uint16_t(text::kStyleShadow | text::kStyleExtend), 3}}) {
        const text::FontRequest styled{"Arial", 12, c.style};
        EXPECT_EQ(text::StyleExtraAdvance(c.style), c.extra) << c.style;
        // The extra applies to each of the five letters, the last one included: a shadow makes the
        // word 10 pixels wider.
        EXPECT_EQ(text::TextWidth(hello, styled), plain + 5 * c.extra) << c.style;
        EXPECT_EQ(text::GetFontMetrics(styled).widestAdvance, text::GetFontMetrics(kArial12).widestAdvance + c.extra);
    }
    // A shadow reaches two rows lower: one from growing the glyph and one from its offset.
    EXPECT_EQ(text::GetFontMetrics({"Arial", 12, text::kStyleShadow}).descent,
              text::GetFontMetrics(kArial12).descent + 2);

    ReferenceFace face(MachineFaceFile("Liberation Sans:style=Regular"), 16);
    ASSERT_TRUE(face.Loaded());
    constexpr int kWidth = 40;
    constexpr int kHeight = 30;
    // Compares a drawn map with the expected greys and also demands some dark pixels, so that
    // blank images cannot match. A failed assertion leaves this lambda, not the whole test.
    const auto expectPixels = [&](const raster::PixelMap& map, const std::vector<int>& wantGrey) {
        int inked = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const int want = wantGrey[size_t(y * kWidth + x)];
                const raster::Pixel p = map.PixelAt(x, y);
                ASSERT_LE(std::abs(raster::RedOf(p) - want), 1) << x << "," << y;
                ASSERT_LE(std::abs(raster::BlueOf(p) - want), 1) << x << "," << y;
                inked += want < 128;
            }
        EXPECT_GT(inked, 10);
    };
    for (const bool shadow : {false, true}) {
        raster::PixelMap map;
        ASSERT_TRUE(map.Allocate(kWidth, kHeight, MakePixel(255, 255, 255)));
        const uint16_t style = shadow ? text::kStyleShadow : text::kStyleOutline;
        text::DrawText(map, 8, 20, U"O", {"Arial", 12, style}, text::DrawMode::kOver, MakePixel(0, 0, 0),
                       MakePixel(255, 255, 255), map.Bounds());
        // The reference letter is placed at the same pen position and baseline as the drawn one,
        // so the pixels can be compared index by index.
        const std::vector<int> hollow = Hollow(face.Coverage(U'O', kWidth, kHeight, 8, 20), kWidth, kHeight, shadow);
        std::vector<int> grey(hollow.size());
        // Black ink on white: the grey is what the coverage leaves of 255.
        for (size_t i = 0; i < hollow.size(); ++i) grey[i] = 255 - hollow[i];
        // Adds the style to any failure message until the end of this loop pass, since the
        // lambda's messages give just coordinates.
        SCOPED_TRACE(shadow ? "shadow" : "outline");
        expectPixels(map, grey);
        // The glyph's own middle stays unpainted.
        const std::vector<int> solid = face.Coverage(U'O', kWidth, kHeight, 8, 20);
        int hollowInside = 0;
        // An index splits into column i % 40 and row i / 40, so 848 is (8, 21). Pixels that the
        // plain glyph covers fully must still be white here.
        for (size_t i = 0; i < solid.size(); ++i)
            hollowInside +=
                solid[i] == 255 && map.PixelAt(int(i) % kWidth, int(i) / kWidth) == MakePixel(255, 255, 255);
        EXPECT_GT(hollowInside, 0);
    }
    // These two styles keep the plain glyph shapes and move the pen, so the reference renders
    // ordinary letters with the same extra added to each advance.
    for (const auto& [style, extra] : {std::pair{text::kStyleCondense, -1}, std::pair{text::kStyleExtend, 1}}) {
        raster::PixelMap map;
        ASSERT_TRUE(map.Allocate(kWidth, kHeight, MakePixel(255, 255, 255)));
        text::DrawText(map, 4, 20, U"lil", {"Arial", 12, style}, text::DrawMode::kOver, MakePixel(0, 0, 0),
                       MakePixel(255, 255, 255), map.Bounds());
        const std::vector<uint8_t> rendered = face.Render(U"lil", kWidth, kHeight, 4, 20, extra);
        SCOPED_TRACE(extra);
        expectPixels(map, std::vector<int>(rendered.begin(), rendered.end()));
    }
}

// A copy of a face under a family of its own: every "Liberation Sans" in
// its name records, single-byte and UTF-16, renamed in place.
std::string RenamedFaceCopy(const std::string& from, const std::string& to, const std::string& family) {
    std::ifstream in(from, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string old = "Liberation Sans";
    // The new name must have the length of the old one. A font finds its tables by byte offsets,
    // and a longer or shorter name would shift what follows it.
    if (bytes.empty() || family.size() != old.size()) return {};
    const auto wide = [](const std::string& t) {
        std::string w;
        // The font's UTF-16 names are stored high byte first, which for these ASCII letters puts a
        // zero byte before each one.
        for (char c : t) w += std::string(1, '\0') + c;
        return w;
    };
    for (const auto& [a, b] : {std::pair{old, family}, std::pair{wide(old), wide(family)}})
        for (size_t at = bytes.find(a); at != std::string::npos; at = bytes.find(a, at + 1)) bytes.replace(at, a.size(), b);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << bytes;
    // Empty text reports a failed write, as it does a source that could not be read.
    return out ? to : std::string();
}

TEST(TextTest, AnUnreadableFaceFileFallsBackToTheNextFaceLoggedOnce) {
    std::vector<std::string> logged;
    // The hook writes into a local vector through a reference, so it is removed again before the
    // test ends.
    text::SetTextLogHook([&](std::string_view m) { logged.emplace_back(m); });
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char folder[] = "/tmp/q7-text-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string file = std::string(folder) + "/unreadable.ttf";
    ASSERT_FALSE(RenamedFaceCopy(MachineFaceFile("Liberation Sans:style=Regular"), file, "Unreadable Sans").empty());
    // The file is registered while it is still a valid font, so the family is known and the
    // failure comes later, on opening.
    ASSERT_TRUE(text::AddFontFileForTests(file));
    // Readable when added, damaged before it is first opened.
    { std::ofstream(file, std::ios::binary | std::ios::trunc) << "not a font"; }
    const text::FontRequest request{"Unreadable Sans", 12, 0};
    const std::string used = text::ResolvedFaceFile(request);
    EXPECT_FALSE(used.empty());
    // The answer must be the face really in use after the fallback, not the file that matched the
    // name.
    EXPECT_NE(used, file);
    EXPECT_GT(text::TextWidth(U"Hello", request), 0);
    // A second size needs the face again. It must reach the fallback too, without logging the
    // broken file anew.
    EXPECT_GT(text::TextWidth(U"Hello", {"Unreadable Sans", 14, 0}), 0);
    raster::PixelMap map;
    ASSERT_TRUE(map.Allocate(60, 20, MakePixel(255, 255, 255)));
    EXPECT_GT(text::DrawText(map, 2, 15, U"Hi", request, text::DrawMode::kOver, 0, 0, map.Bounds()), 0);
    // Resolving, measuring at two sizes and drawing share one message, which must name the file.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find(file), std::string::npos) << logged[0];
    text::SetTextLogHook(nullptr);
    std::remove(file.c_str());
    ::rmdir(folder);
}

}  // namespace
