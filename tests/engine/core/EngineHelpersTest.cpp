// Tests of the small engine helpers: keys and buttons, the two-byte aware
// Pascal-string routines, reals and limits, the numbered colours and the
// engine palette, paths, entry-format records and the options record.
#include "engine/core/CommandOptions.h"
#include "engine/core/EngineColors.h"
#include "engine/core/EntryFormats.h"
#include "engine/core/FileSpecPaths.h"
#include "engine/core/InputHelpers.h"
#include "engine/core/PascalStringHelpers.h"
#include "engine/core/ValueLimits.h"
#include "engine/core/WindowHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/CheckedMemory.h"
#include "engine/core/NumberText.h"
#include "engine/core/PluginWindows.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/SystemLayer.h"
#include "tests/support/HandleBytes.h"
#include "tests/support/PascalStrings.h"
#include "tests/support/TempFolder.h"

namespace {

using test_support::HandleBytes;
using test_support::Pascal;
using test_support::PascalText;

// Bytes from 0x81 up start a two-byte character in these tests.
TextHooks TwoByteHooks() {
    TextHooks hooks;
    hooks.isLeadByte = [](const uint8_t* p) { return *p >= 0x81; };
    return hooks;
}

TEST(EngineHelpers, KeysAndButtons) {
    mac::ResetKeyboardState();
    EXPECT_FALSE(MouseButtonDown());
    mac::SetKeyDown(2, true);
    EXPECT_TRUE(MouseButtonDown());
    EXPECT_FALSE(ControlKeyDown());
    mac::SetKeyDown(0x11, true);
    EXPECT_TRUE(ControlKeyDown());
    EXPECT_FALSE(CapsLockOn());
    mac::SetKeyToggled(0x14, true);
    EXPECT_TRUE(CapsLockOn());
    mac::ResetKeyboardState();

    mac::EventRecord event;
    event.what = mac::kMouseDown;
    event.modifiers = 1u << 12;
    EXPECT_TRUE(IsControlClick(event));
    event.what = mac::kKeyDown;
    EXPECT_FALSE(IsControlClick(event));
}

TEST(EngineHelpers, PascalStrings) {
    auto s = Pascal("abcdefghij");
    TruncatePString(s.data(), 10);
    EXPECT_EQ(PascalText(s.data()), "abcdefghij");
    TruncatePString(s.data(), 5);
    EXPECT_EQ(PascalText(s.data()), "abcde");

    struct Case {
        const char* pattern;
        const char* text;
        int16_t position;
    };
    // Positions count from 1 and 0 means not found, which also answers an empty pattern and one
    // longer than the text. Case matters.
    for (const Case& c : {Case{"de", "abcde", 4}, Case{"", "abcde", 0}, Case{"abc", "abc", 1}, Case{"ABC", "abc", 0},
                          Case{"abcdef", "abc", 0}, Case{"x", "abc", 0}, Case{"a", "bab", 2}}) {
        EXPECT_EQ(PStringPosition(Pascal(c.pattern).data(), Pascal(c.text).data()), c.position)
            << c.pattern << " in " << c.text;
    }

    uint8_t out[256];
    // Only the first caret is replaced; the second stays in the text.
    ReplaceCaretInPString(out, Pascal("a^b^c").data(), Pascal("XY").data());
    EXPECT_EQ(PascalText(out), "aXYb^c");
    ReplaceCaretInPString(out, Pascal("none").data(), Pascal("XY").data());
    EXPECT_EQ(PascalText(out), "none");
    // A result beyond 255 characters is cut.
    ReplaceCaretInPString(out, Pascal(std::string(200, 'a') + "^").data(), Pascal(std::string(100, 'b')).data());
    EXPECT_EQ(out[0], 255);
}

TEST(EngineHelpers, PascalStringsOnADoubleByteSystem) {
    SetTextHooks(TwoByteHooks());
    // A global switch, like the hooks above; this test has no fixture, so it must put both back
    // itself.
    NumberTextState().doubleByteSystem = true;
    // "abcd" then a two-byte character at the fifth and sixth bytes.
    auto s = Pascal("abcd\x90\x41xyz");
    // Offsets count from 0 at the first character, after the length byte. -1 marks the first byte
    // of a pair, 1 the second and 0 a single byte.
    EXPECT_EQ(ByteKindAtOffset(s.data(), 4), -1);
    EXPECT_EQ(ByteKindAtOffset(s.data(), 5), 1);
    EXPECT_EQ(ByteKindAtOffset(s.data(), 6), 0);
    // Five bytes would keep 0x90 without its second byte, so the cut falls back to 4.
    TruncatePString(s.data(), 5);
    EXPECT_EQ(s[0], 4);
    // "A" as the second byte of a pair is no match; the single "A" later is.
    EXPECT_EQ(PStringPosition(Pascal("A").data(), Pascal("\x90"
                                                         "AzA")
                                                      .data()),
              4);
    NumberTextState().doubleByteSystem = false;
    // With two-byte handling off the bytes are 0x90, A, z, A and the first A matches. The literal
    // is split because a hex escape takes in every hex digit after it, and A is one.
    EXPECT_EQ(PStringPosition(Pascal("A").data(), Pascal("\x90"
                                                         "AzA")
                                                      .data()),
              2);
    SetTextHooks(TextHooks{});
}

TEST(EngineHelpers, RealsAndLimits) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double two = 2, three = 3;
    // A NaN loses against a number on either side, which a plain comparison would not ensure for
    // both orders.
    EXPECT_EQ(MaxReal(&nan, &three), 3);
    EXPECT_EQ(MinReal(&two, &nan), 2);
    EXPECT_EQ(MaxReal(&two, &three), 3);
    EXPECT_EQ(MinReal(&two, &three), 2);
    EXPECT_TRUE(IsFiniteReal(&two));
    EXPECT_FALSE(IsFiniteReal(&inf));
    EXPECT_FALSE(IsFiniteReal(&nan));
    EXPECT_TRUE(IsNaNReal(&nan));
    EXPECT_FALSE(IsNaNReal(&inf));
    EXPECT_TRUE(IsMaxShort(32767));
    EXPECT_TRUE(IsMaxLong(2147483647));
    const int32_t negative = -1, zero = 0;
    EXPECT_TRUE(IsNegativeLong(&negative));
    EXPECT_FALSE(IsNegativeLong(&zero));
    const int16_t empty[3] = {0, 0, 0}, partial[3] = {1, 0, 2000}, full[3] = {1, 2, 2000};
    // Empty means all three parts are 0 and complete means none is, so a partial date is neither.
    EXPECT_TRUE(DateIsEmpty(empty));
    EXPECT_FALSE(DateIsEmpty(partial));
    EXPECT_FALSE(DateIsComplete(partial));
    EXPECT_TRUE(DateIsComplete(full));

    const uint16_t level = BusyLevel();
    IncrementBusyLevel();
    EXPECT_EQ(BusyLevel(), level + 1);
    DecrementBusyLevel();
    EXPECT_EQ(BusyLevel(), level);
    EXPECT_EQ(GetWindowFrameMargin(), 20);
}

// A palette of count entries whose entry k is (k, 255 - k, 7) in high bytes.
std::vector<uint8_t> Palette(int16_t count) {
    // 16 bytes of header, the count in its first two in machine order, then 16 bytes an entry, of
    // which the first six are the colour.
    std::vector<uint8_t> p(16 + 16 * size_t(count), 0);
    std::memcpy(p.data(), &count, 2);
    for (int k = 0; k < count; ++k) {
        // Each 16-bit part has its value in the high byte: entry 3 is 0x0300, 0xFC00, 0x0700,
        // which as a long is 0x03FC07.
        const uint16_t rgb[3] = {uint16_t(k << 8), uint16_t((255 - k) << 8), 0x0700};
        std::memcpy(p.data() + 16 + 16 * k, rgb, 6);
    }
    return p;
}

// A colour can go out three ways, as RGB, as a classic constant or as a palette index, and -1
// marks a constant or index not set yet. alternate and palette are no records: the tests set them
// and the hooks give them back as answers.
struct ColorLog {
    int32_t foreClassic = -1, backClassic = -1;
    int16_t foreIndex = -1, backIndex = -1;
    RGBColor foreRGB, backRGB;
    bool alternate = false, palette = false;
};
ColorLog gColors;
Handle gWorking = 0;

// The lambdas capture nothing and read the globals when called, so a test can change the answers
// after the hooks are installed.
ColorHooks RecordingColorHooks() {
    ColorHooks hooks;
    hooks.setForeColorRGB = [](const RGBColor& c) { gColors.foreRGB = c; };
    hooks.setBackColorRGB = [](const RGBColor& c) { gColors.backRGB = c; };
    hooks.setForeColorClassic = [](int32_t c) { gColors.foreClassic = c; };
    hooks.setBackColorClassic = [](int32_t c) { gColors.backClassic = c; };
    hooks.setForeColorIndex = [](int16_t i) { gColors.foreIndex = i; };
    hooks.setBackColorIndex = [](int16_t i) { gColors.backIndex = i; };
    hooks.usesAlternateColors = [] { return gColors.alternate; };
    hooks.paletteInUse = [] { return gColors.palette; };
    hooks.workingPalette = [] { return gWorking; };
    return hooks;
}

class Colors : public ::testing::Test {
protected:
    void SetUp() override {
        gColors = ColorLog();
        SetColorHooks(RecordingColorHooks());
        ASSERT_TRUE(fFolder.Ok());
    }
    void TearDown() override {
        // 0 means no palette was installed. The file is closed before fFolder, which lives until
        // the fixture is destroyed, removes its folder.
        if (fFile > 0) mac::CloseResourceFile(fFile);
        DisposeHandleAndClear(&gWorking);
        SetColorHooks(ColorHooks{});
    }
    // Puts the same palette in two places: in an open resource file, where numbers are looked up
    // as long colours, and in gWorking, which the working palette hook hands out. A failed
    // assertion leaves only this helper.
    void InstallPalette(int16_t count) {
        const std::string path = fFolder.Join("palette.RSR");
        mac::CreateResourceFile(path);
        fFile = mac::OpenResourceFile(path);
        ASSERT_GT(fFile, 0);
        const auto data = Palette(count);
        Handle h = 0;
        ASSERT_EQ(mac::PtrToHand(data.data(), &h, int32_t(data.size())), mac::noErr);
        const uint8_t noName[1] = {0};
        mac::AddResourceToFile(h, kPaletteType, kEnginePaletteId, noName);
        ASSERT_EQ(mac::PtrToHand(data.data(), &gWorking, int32_t(data.size())), mac::noErr);
    }
    TempFolder fFolder{"colors"};
    int16_t fFile = 0;
};

TEST_F(Colors, NumbersToLongs) {
    int32_t fore = 0, back = 0;
    // 0 is each side's default, black for the foreground and white for the background; 1 is the
    // reverse on both sides.
    ColorNumbersToLongs(0, 0, &fore, &back);
    EXPECT_EQ(fore, 0x000000);
    EXPECT_EQ(back, 0xFFFFFF);
    ColorNumbersToLongs(1, 1, &fore, &back);
    EXPECT_EQ(fore, 0xFFFFFF);
    EXPECT_EQ(back, 0x000000);
    ColorNumbersToLongs(2, 7, &fore, &back);
    EXPECT_EQ(fore, 0xDD0806);
    EXPECT_EQ(back, 0xFCF305);
    // The default numbers have no fixed colour, so they give the markers -1 and -2 that no RGB
    // long can equal.
    ColorNumbersToLongs(1000, 1001, &fore, &back);
    EXPECT_EQ(fore, -1);
    EXPECT_EQ(back, -2);
    // Without the palette resource, palette numbers give 0.
    ColorNumbersToLongs(300, 300, &fore, &back);
    EXPECT_EQ(fore, 0);
    EXPECT_EQ(FindPaletteEntry(0x0000FF), -1);

    InstallPalette(256);
    // Palette numbers start at 256: 256 + 3 is entry 3, (3, 252, 7), and 256 + 255 the last entry,
    // (255, 0, 7).
    ColorNumbersToLongs(256 + 3, 256 + 255, &fore, &back);
    EXPECT_EQ(fore, 0x03FC07);
    EXPECT_EQ(back, 0xFF0007);
    // Outside the palette: its last entry.
    EXPECT_EQ(PaletteEntryToLong(-1), 0xFF0007);
    EXPECT_EQ(PaletteEntryToLong(400), 0xFF0007);
    EXPECT_EQ(FindPaletteEntry(0x03FC07), 3);
    EXPECT_EQ(FindPaletteEntry(0x123456), -1);
    EXPECT_EQ(FindPaletteEntry(-5), -1);
}

TEST_F(Colors, SetColorByNumber) {
    SetColorByNumber(2, 0);
    EXPECT_EQ(gColors.foreClassic, 205);
    EXPECT_EQ(gColors.backClassic, 30);  // background 0 is white
    SetColorByNumber(1, 1);
    EXPECT_EQ(gColors.foreClassic, 30);
    EXPECT_EQ(gColors.backClassic, 33);
    // Palette numbers by index without a working palette; 511 at most.
    SetColorByNumber(600, 256 + 4);
    // 600 is cut to 511, so the index is 511 - 256 = 255; 260 - 256 gives 4.
    EXPECT_EQ(gColors.foreIndex, 255);
    EXPECT_EQ(gColors.backIndex, 4);
    // Through the working palette: the entry's colour.
    InstallPalette(256);
    gColors.palette = true;
    // The same numbers now go out as RGB, taken from entries 255 and 4; entry 4 is (4, 251, 7),
    // hence 0x04FB07.
    SetColorByNumber(600, 256 + 4);
    EXPECT_EQ(RGBToLong(gColors.foreRGB), 0xFF0007);
    EXPECT_EQ(RGBToLong(gColors.backRGB), 0x04FB07);
    // Defaults, and the alternate background.
    SetColorByNumber(1000, 1001);
    EXPECT_EQ(gColors.foreRGB.red, 0);
    EXPECT_EQ(gColors.backRGB.red, 0xFFFF);
    gColors.alternate = true;
    SetColorByNumber(1000, 1001);
    EXPECT_EQ(gColors.backRGB.green, 0xC000);
    RestoreDefaultColors();
    EXPECT_EQ(gColors.backRGB.blue, 0xFFFF);
    // Any other number is a classic constant.
    SetColorByNumber(100, -3);
    EXPECT_EQ(gColors.foreClassic, 100);
    EXPECT_EQ(gColors.backClassic, -3);
}

TEST(EngineHelpers, RGBConversions) {
    RGBColor c;
    // Each byte is doubled, 0x12 to 0x1212, so that 0xFF reaches the full 0xFFFF; the way back
    // takes the high byte, and the value survives the round trip.
    LongToRGB(0x12AB00, &c);
    EXPECT_EQ(c.red, 0x1212);
    EXPECT_EQ(c.green, 0xABAB);
    EXPECT_EQ(c.blue, 0);
    EXPECT_EQ(RGBToLong(c), 0x12AB00);
}

TEST(EngineHelpers, Paths) {
    TempFolder folder("paths");
    ASSERT_TRUE(folder.Ok());
    std::filesystem::create_directories(folder.Join("plugins/sub"));
    mac::FSSpec file;
    // The file is not there, only its folder, so fnfErr is the expected answer and the spec is
    // still filled in for the calls below.
    ASSERT_EQ(mac::GetToolboxSpecFromPath(folder.Join("plugins/sub/tool.bundle").c_str(), &file), mac::fnfErr);
    uint8_t out[256];
    FileSpecToPathName(out, file);
    EXPECT_EQ(PascalText(out), folder.Join("plugins/sub/tool.bundle"));
    int32_t base = 0;
    ASSERT_EQ(mac::GetDirectoryID(folder.Join("plugins").c_str(), &base), mac::noErr);
    RelativePathOfFileSpec(out, mac::kOnlyVolume, base, file);
    EXPECT_EQ(PascalText(out), "sub/tool.bundle");
    DirectoryToPathName(base, out);
    EXPECT_EQ(PascalText(out), folder.Join("plugins/"));
    DirectoryAndNameToPathName(out, Pascal("x.txt").data(), base);
    EXPECT_EQ(PascalText(out), folder.Join("plugins/x.txt"));
    EXPECT_EQ(LastToolboxError(), 0);
    // No folder has this number: the text comes back empty and the error word is set, where the
    // successful calls above left it at 0.
    DirectoryToPathName(987654, out);
    EXPECT_EQ(out[0], 0);
    EXPECT_NE(LastToolboxError(), 0);
}

TEST(EngineHelpers, EntryFormatRecords) {
    // The defaults: no choice, required or excluded list (-1 at 0, 4 and 8),
    // no maximum and no minimum (kind 5 at 10 and 22), enterable (1 at 34),
    // every other byte 0.
    std::vector<uint8_t> defaults(71, 0);
    for (size_t at : {0u, 1u, 4u, 5u, 8u, 9u}) defaults[at] = 0xFF;
    defaults[10] = defaults[22] = 5;
    defaults[34] = 1;
    Handle h = NewEntryFormatRecord();
    ASSERT_NE(h, 0u);
    EXPECT_EQ(HandleBytes(h), defaults);
    mac::DisposeHandle(h);

    // A record is disposed of only while it holds the defaults; bytes 3, 35
    // and 69 are not looked at, and byte 34 must not be 0.
    const struct {
        size_t at;
        uint8_t value;
        bool disposed;
    } cases[] = {
        {0, 0x00, false}, {1, 0x7F, false}, {2, 1, false},  {3, 9, true},   {4, 0, false},
        {5, 0, false},    {6, 1, false},    {7, 1, false},  {8, 0, false},  {9, 0, false},
        {10, 4, false},   {22, 6, false},   {34, 0, false}, {34, 2, false}, {35, 9, true},
        {36, 1, false},   {68, 1, false},   {69, 9, true},  {70, 1, false},
    };
    // Each row changes one byte of a fresh record. For byte 34 both 0 and 2 keep the record, so of
    // the values tried only the default 1 lets it go.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at);
        Handle record = NewEntryFormatRecord();
        ASSERT_NE(record, 0u);
        mac::HandleData(record)[c.at] = c.value;
        // kept is the copy that the call may set to 0; record holds the old number, to ask
        // afterwards whether the block still exists.
        Handle kept = record;
        DisposeEntryFormatIfDefault(&kept);
        EXPECT_EQ(kept == 0, c.disposed);
        EXPECT_EQ(mac::IsValidHandle(record), !c.disposed);
        DisposeHandleAndClear(&kept);
    }
    Handle untouched = NewEntryFormatRecord();
    DisposeEntryFormatIfDefault(&untouched);
    EXPECT_EQ(untouched, 0u);
    Handle none = 0;
    DisposeEntryFormatIfDefault(&none);
    EXPECT_EQ(none, 0u);

    // Lasts to the end of the test, so it must come after everything that needs memory.
    mac::ScopedAllocationFailure failure(1);
    EXPECT_EQ(NewEntryFormatRecord(), 0u);
    EXPECT_EQ(int16_t(LastToolboxError()), mac::memFullErr);
}

TEST(EngineHelpers, OptionsRecord) {
    // Bytes 4, 5, 7, 8, 9 become 1, bytes 6 and 50 and the eight 32-bit
    // fields at 10, 14, 20, 24, 30, 34, 40, 44 become 0; nothing else moves.
    std::vector<uint8_t> expected(52, 0xEE);
    for (size_t k : {4u, 5u, 7u, 8u, 9u}) expected[k] = 1;
    expected[6] = expected[50] = 0;
    // The fields leave gaps: 14 to 17 and 20 to 23 are cleared, but 18 and 19 keep 0xEE.
    for (size_t k : {10u, 14u, 20u, 24u, 30u, 34u, 40u, 44u}) std::fill_n(expected.begin() + long(k), 4, 0);
    // One byte longer than the 51 needed, so a write past byte 50 would show in byte 51.
    std::vector<uint8_t> record(52, 0xEE);
    InitOptionsRecord(record);
    EXPECT_EQ(record, expected);
    // A record shorter than 51 bytes is left alone.
    std::vector<uint8_t> tooShort(50, 0xEE);
    InitOptionsRecord(tooShort);
    EXPECT_EQ(tooShort, std::vector<uint8_t>(50, 0xEE));
}

TEST(EngineHelpers, WindowMenuAndCursorHelpers) {
    // Static because a lambda without captures can use only such variables; the explicit reset
    // matters when the tests are repeated in one process.
    static int cursorSets = 0;
    static int32_t menuAnswer = 0x00030002;
    cursorSets = 0;
    MenuCursorHooks hooks;
    hooks.menuChoice = [](const mac::EventRecord&) { return menuAnswer; };
    hooks.setCursor = [](const uint8_t*) { ++cursorSets; };
    SetMenuCursorHooks(hooks);

    const mac::WindowRef back =
        mac::NewWindow(mac::Rect{100, 100, 300, 400}, nullptr, true, 0, mac::kWindowInFront, false, 0);
    const mac::WindowRef front =
        mac::NewWindow(mac::Rect{150, 150, 350, 450}, nullptr, true, 0, mac::kWindowInFront, false, 0);
    ASSERT_NE(front, 0u);
    mac::SelectWindow(front);

    mac::EventRecord event;
    event.what = mac::kMouseDown;
    event.whereV = 5;
    event.whereH = 50;
    int32_t choice = -1;
    EXPECT_TRUE(IsMenuBarClick(event, &choice));
    EXPECT_EQ(choice, menuAnswer);
    event.whereV = 200;
    EXPECT_FALSE(IsMenuBarClick(event, &choice));
    // A click elsewhere clears the choice, which still held the earlier answer.
    EXPECT_EQ(choice, 0);

    // Over the active front window: another window's cursor stays.
    mac::SetMousePosition(200, 200);
    SetCursorForWindow(nullptr, back);
    EXPECT_EQ(cursorSets, 0);
    SetCursorForWindow(nullptr, front);
    // Window 0 is not held to the front window rule; it sets the cursor as well, making two.
    SetCursorForWindow(nullptr, 0);
    EXPECT_EQ(cursorSets, 2);

    mac::Point where;
    mac::GrafPort* former = mac::GetPort();
    // The answer is in the window's own coordinates, 200 - 150 = 50 both ways. The call leaves the
    // port on that window, so the test puts the former one back.
    MouseButtonIsDownAt(mac::GetWindowPort(front), &where);
    EXPECT_EQ(where.h, 50);
    EXPECT_EQ(where.v, 50);
    EXPECT_EQ(mac::GetPort(), mac::GetWindowPort(front));
    mac::SetPort(former);

    // New windows wait for their first update; both are validated so that the update found later
    // can only come from InvalRectInPort.
    for (mac::WindowRef w : {back, front}) mac::ValidRect(w, mac::Rect{0, 0, 400, 400});
    ASSERT_EQ(mac::FindUpdateWindow(), 0u);
    EXPECT_EQ(InvalRectInPort(mac::GetWindowPort(back), mac::Rect{0, 0, 10, 10}), 0);
    EXPECT_EQ(mac::GetPort(), former);
    EXPECT_EQ(mac::FindUpdateWindow(), back);

    static std::string order;
    order.clear();
    hooks.installProcessMenuBar = [](int16_t process) { order += "install " + std::to_string(process) + ";"; };
    hooks.reevaluateMenuBar = [] { order += "reevaluate;"; };
    SetMenuCursorHooks(hooks);
    // The menu bar must be installed before it is evaluated again; one string records both calls
    // and their order.
    SwitchToProcessMenuBar(4);
    EXPECT_EQ(order, "install 4;reevaluate;");
    EXPECT_EQ(gAreaEvent.what, 40);

    // Windows, mouse position and hooks are global and would reach the next test.
    mac::DisposeAllWindows();
    mac::SetMousePosition(0, 0);
    SetMenuCursorHooks(MenuCursorHooks{});
}

}  // namespace
