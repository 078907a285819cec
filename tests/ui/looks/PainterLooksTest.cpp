// The painter looks' tables: colours by index (the Windows look's from the
// window system's scheme), system fonts by kind and language, metrics, and
// the looks the painter module makes for each id.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/SystemParameters.h"
#include "toolbox/strings/VUniString.h"
#include "ui/graphics/PainterModule.h"
#include "ui/looks/PainterLooks.h"

namespace {

// Makes lang the language of the environment until the end of the scope. LC_ALL and LC_MESSAGES
// take precedence over LANG, so all three are cleared before LANG is set; a value left in either
// would hide lang. The environment belongs to the whole process, so two of these must be nested
// and not interleaved.
class ScopedLanguage {
public:
    explicit ScopedLanguage(const char* lang) {
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char* v = std::getenv(name);
            // The one-character text marks a variable that was not set at all, which the
            // destructor must remove again. A variable set to an empty text is saved as empty and
            // put back as empty.
            fSaved.push_back(v ? std::string(v) : std::string("\x01"));
            ::unsetenv(name);
        }
        ::setenv("LANG", lang, 1);
    }
    ~ScopedLanguage() {
        // The same order as in the constructor, because saved values are matched to names by
        // position alone.
        const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
        for (size_t i = 0; i < 3; ++i) {
            if (fSaved[i] == "\x01") {
                ::unsetenv(names[i]);
            } else {
                ::setenv(names[i], fSaved[i].c_str(), 1);
            }
        }
    }

private:
    std::vector<std::string> fSaved;
};

std::string NameOf(const VString& s) {
    char out[64] = {};
    s.ToCString(out, sizeof out, kCharSetAnsi);
    return out;
}

TEST(PainterLooks, ColoursByIndex) {
    VWinLookHandler win;
    VMacLookHandler mac;
    VCopLookHandler cop;
    // The casts give the list one element type; three different pointer types would not deduce.
    for (VLookHandler* look : {static_cast<VLookHandler*>(&win), static_cast<VLookHandler*>(&mac),
                               static_cast<VLookHandler*>(&cop)}) {
        // An index past the table and a negative one both answer the no-colour value, so callers
        // can pass either without a range check of their own.
        EXPECT_EQ(look->GetColor(66), kNoLookColor);
        EXPECT_EQ(look->GetColor(-1), kNoLookColor);
        EXPECT_EQ(look->GetColor(0), 0xFFFFFFu);
        EXPECT_EQ(look->GetColor(11), 0x0000FFu);
    }
    // Both ends are included: 22 indexes in a row for which the Windows look has no colour.
    for (int16_t i = 37; i <= 58; ++i) EXPECT_EQ(win.GetColor(i), kNoLookColor) << i;
    EXPECT_EQ(win.GetColor(63), kNoLookColor);
    // Compared with what the window system answers now and not with fixed numbers, so these checks
    // hold under another scheme too.
    EXPECT_EQ(win.GetColor(17), gdi::GetSysColor(gdi::kColorButtonFace));
    EXPECT_EQ(win.GetColor(30), gdi::GetSysColor(gdi::kColorHighlight));
    // On this system's version (8): menu text is button text, the menu the menu colour.
    EXPECT_EQ(win.GetColor(31), gdi::GetSysColor(gdi::kColorButtonText));
    EXPECT_EQ(win.GetColor(33), gdi::GetSysColor(gdi::kColorMenu));
    EXPECT_EQ(mac.GetColor(20), 0xEEEEEEu);
    EXPECT_EQ(cop.GetColor(20), 0xFFFFFFu);
    EXPECT_EQ(mac.GetColor(30), 0xFFCC99u);
    EXPECT_EQ(cop.GetColor(30), 0xFFCC99u);
    EXPECT_EQ(cop.GetColor(34), 0x993333u);
    EXPECT_EQ(mac.GetColor(60), kNoLookColor);
    // The scheme's highlight is neither black nor white: black selected text.
    EXPECT_EQ(cop.GetColor(28), 0x000000u);
    EXPECT_EQ(cop.GetColor(61), 0x000000u);
}

TEST(PainterLooks, SystemFontsByKindAndLanguage) {
    VWinLookHandler win;
    VMacLookHandler mac;
    VStr<80> name;
    int16_t size = 0;
    // Both start as true so that a false afterwards shows the call wrote it.
    bool bold = true, italic = true;
    ASSERT_TRUE(win.GetSystemFont(0, 5, name, size, bold, italic));
    EXPECT_EQ(NameOf(name), "MS Sans Serif");
    // In points that is 11 * 72 / 96 = 8.25, kept as 8.
    EXPECT_EQ(size, 8);  // a height of -11 at 96 pixels an inch
    EXPECT_FALSE(bold);
    // Kind 3 is known to the Windows look but not to the Mac one, and kind 8 to neither. The
    // answer tells whether a font was found, so the out values count only after true.
    EXPECT_TRUE(win.GetSystemFont(0, 3, name, size, bold, italic));
    EXPECT_FALSE(mac.GetSystemFont(0, 3, name, size, bold, italic));
    EXPECT_FALSE(win.GetSystemFont(0, 8, name, size, bold, italic));
    EXPECT_FALSE(mac.GetSystemFont(0, 8, name, size, bold, italic));
    {
        // The look was made before the language changed, so the language has to be read at the
        // call. The same kind 6 gives a 10 point font here and an 8 point one under Japanese
        // below.
        const ScopedLanguage german("de_DE.UTF-8");
        ASSERT_TRUE(win.GetSystemFont(0, 6, name, size, bold, italic));
        EXPECT_EQ(NameOf(name), "Times New Roman");
        EXPECT_EQ(size, 10);
    }
    {
        const ScopedLanguage japanese("ja_JP.UTF-8");
        ASSERT_TRUE(win.GetSystemFont(0, 6, name, size, bold, italic));
        EXPECT_EQ(NameOf(name), "MS Sans Serif");
        EXPECT_EQ(size, 8);
    }
    ASSERT_TRUE(mac.GetSystemFont(0, 0, name, size, bold, italic));
    EXPECT_EQ(NameOf(name), "Arial");
    EXPECT_TRUE(bold);
}

TEST(PainterLooks, MetricsByKind) {
    VWinLookHandler win;
    VXPLookHandler xp;
    VCopLookHandler cop;
    EXPECT_EQ(win.GetMetric(7), gdi::GetSystemMetrics(gdi::kMetricVScrollWidth));
    // A fixed number, where the Windows look passes on the system's own scroll bar width.
    EXPECT_EQ(cop.GetMetric(7), 24);
    EXPECT_EQ(win.GetMetric(6), 0);
    EXPECT_EQ(xp.GetMetric(6), 0);  // no visual styles are ever in force here
    EXPECT_EQ(xp.GetMetric(12), 17);
    // An unknown kind answers 0, the same as kind 6 does above, so 0 cannot be told apart from a
    // missing metric.
    EXPECT_EQ(win.GetMetric(99), 0);
}

TEST(PainterLooks, TheModuleMakesALookOfItsOwnForEveryId) {
    InstallPainterLooks();
    InitPainterModule();
    // The cast gives null for a missing look as well as for one of another class, so one check
    // covers both.
    EXPECT_NE(dynamic_cast<VXPLookHandler*>(GetPainterLook(6)), nullptr);
    EXPECT_NE(dynamic_cast<VMacLookHandler*>(GetPainterLook(1)), nullptr);
    EXPECT_NE(dynamic_cast<VCopLookHandler*>(GetPainterLook(5)), nullptr);
    EXPECT_NE(GetPainterLook(2), GetPainterLook(3));
    // Id 0 answers the very object of id 6, not a second look of the same class.
    EXPECT_EQ(GetPainterLook(0), GetPainterLook(6));
    ReleasePainterModule();
    EXPECT_EQ(GetPainterLook(6), nullptr);
    // The hooks are cleared separately from the module's release, so that later tests in this
    // program do not inherit them.
    SetPainterModuleHooks({});
}

}  // namespace
