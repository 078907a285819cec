// The port text-style saver and the picture-kind tables.
#include <gtest/gtest.h>

#include "platform/toolbox/FourCharCode.h"
#include "platform/toolbox/QuickDrawText.h"
#include "toolbox/upper/FontSaver.h"
#include "toolbox/upper/PictureKinds.h"

namespace {

// Picture codes as the tables below hold them: signed 32-bit.
constexpr int32_t C(const char (&c)[5]) { return int32_t(mac::FourCharCode(c)); }

// Writes the fields directly, so it can prepare a port that is not the current one. It leaves
// txMode alone.
void SetText(mac::GrafPort& port, int16_t font, int16_t size, int16_t face) {
    port.txFont = font;
    port.txSize = size;
    port.txFace = face;
}

// The two ports differ in font, size and face, so a value restored into the wrong port would be
// noticed.
struct PortFixture : ::testing::Test {
    mac::GrafPort a, b;
    void SetUp() override {
        SetText(a, 3, 12, 0);
        SetText(b, 4, 9, 1);
        mac::SetPort(&a);
    }
    // The ports are members of the fixture and die with it, so the current port must not go on
    // pointing at one of them.
    void TearDown() override { mac::SetPort(nullptr); }
};

TEST_F(PortFixture, RestoresChangedSettingsAtScopeEnd) {
    {
        FontSaver saver(true);
        mac::SetPortTextFont(20);
        mac::SetPortTextSize(24);
        mac::SetPortTextFace(5);
        mac::SetPortTextMode(8);
    }
    EXPECT_EQ(a.txFont, 3);
    EXPECT_EQ(a.txSize, 12);
    EXPECT_EQ(a.txFace, 0);
    EXPECT_EQ(a.txMode, 8);  // the mode is not the saver's
}

TEST_F(PortFixture, SaveFalseRestoresNothing) {
    {
        FontSaver saver(false);
        mac::SetPortTextFont(20);
    }
    EXPECT_EQ(a.txFont, 20);
}

// The saver restores only while the port it saved is still current. With b current at scope end, a
// keeps size 30 instead of going back to 12, and b keeps its own values.
TEST_F(PortFixture, OtherPortCurrentChangesNeitherPort) {
    {
        FontSaver saver(true);
        mac::SetPortTextSize(30);
        mac::SetPort(&b);
        mac::SetPortTextFont(7);
    }
    EXPECT_EQ(a.txSize, 30);
    EXPECT_EQ(b.txFont, 7);
    EXPECT_EQ(b.txSize, 9);
    EXPECT_EQ(mac::GetPort(), &b);
}

TEST_F(PortFixture, RestoreForgetsThePort) {
    // Allocated with new so that the test chooses when the destructor runs, here after a second
    // font change that must survive it.
    auto* saver = new FontSaver(true);
    mac::SetPortTextFont(11);
    saver->Restore();
    EXPECT_EQ(a.txFont, 3);
    mac::SetPortTextFont(12);
    delete saver;  // already restored once: nothing more
    EXPECT_EQ(a.txFont, 12);
}

TEST(PictureKinds, CodesToNumbers) {
    // All four characters count, the trailing space included: "GIF " gives 101 but "GIFf" gives 0.
    const struct {
        int32_t code, kind;
    } cases[] = {{C("PICT"), 1},   {C("EMF "), 2},
                 {C("WMF "), 3},   {C("DXF "), 4},
                 {C("EPSF"), 5},   {C("BMP "), 100},
                 {C("GIF "), 101}, {C("PCX "), 102},
                 {C("JPEG"), 103}, {C("TIFF"), 104},
                 {C("QTIM"), 105}, {C("PNGf"), 0},
                 {C("GIFf"), 0},   {0, 0}};
    for (const auto& c : cases) EXPECT_EQ(PictureKindFromCode(c.code), c.kind) << c.code;
}

TEST(PictureKinds, NumbersToImporterTypes) {
    // This is not the inverse of the table above. Kind 100 comes from "BMP " but answers "BMPf",
    // kinds 2, 5, 102 and 105 have a code yet no importer type, and 107 answers "PNGf" although
    // that code maps to kind 0.
    const struct {
        int32_t kind, type;
    } cases[] = {{1, C("PICT")},   {100, C("BMPf")}, {101, C("GIFf")}, {103, C("JPEG")}, {104, C("TIFF")},
                 {107, C("PNGf")}, {108, C("8BPS")}, {2, 0},           {5, 0},           {102, 0},
                 {105, 0},         {106, 0},         {0, 0},           {-1, 0},          {109, 0}};
    for (const auto& c : cases) EXPECT_EQ(ImporterTypeFromKind(c.kind), c.type) << c.kind;
}

TEST(FontNumbers, NamesGetStableNumbers) {
    EXPECT_EQ(mac::GetFontNumberByName("System"), 0);
    // A name not asked for before gets a positive number, which later lookups must repeat. Numbers
    // without a name, such as -1 and 32000, answer an empty string.
    const int16_t n = mac::GetFontNumberByName("Some Face");
    EXPECT_GT(n, 0);
    EXPECT_EQ(mac::GetFontNumberByName("Some Face"), n);
    EXPECT_EQ(mac::GetFontNameOfNumber(n), "Some Face");
    EXPECT_EQ(mac::GetFontNameOfNumber(-1), "");
    EXPECT_EQ(mac::GetFontNameOfNumber(32000), "");
}

}  // namespace
