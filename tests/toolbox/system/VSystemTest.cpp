// System services: clicks, keys, ticks, random numbers, character classes,
// locale settings and names, screen geometry, colours, serial ports, engine
// requests and the text conversion that takes its settings from VSystem.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/os/Clock.h"
#include "platform/os/SerialPorts.h"
#include "platform/toolbox/DebugMessage.h"
#include "platform/toolbox/SystemLayer.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ToolboxTexts.h"
#include "toolbox/files/VFile.h"
#include "toolbox/intl/IntlSettings.h"
#include "toolbox/resources/VMemResFile.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/system/VSystem.h"
#include "toolbox/system/hooks/EngineCallbacks.h"
#include "toolbox/system/hooks/UiHooks.h"
#include "toolbox/values/LangArrays.h"
#include "toolbox/values/VDate.h"
#include "toolbox/values/VHour.h"
#include "toolbox/values/VLong.h"

namespace {

using test_support::Utf8Of;

// The toolkit's click and rectangle, as the hooks below see them.
struct FakeClick {
    int32_t x, y;
    uint32_t ticks;
    bool buttonsUp;
};
struct FakeRect {
    // The -1 values make a field that no hook has set easy to recognise.
    int32_t x = -1, y = -1, width = -1, height = -1;
};
struct FakeWindow {
    int32_t left, top, right, bottom;
};

// These three casts only work because the code under test passes the objects on to the hooks
// without looking inside. The hooks cast them back to the same fake types.
const VClic& AsClic(const FakeClick& c) { return *reinterpret_cast<const VClic*>(&c); }
VRect& AsRect(FakeRect& r) { return *reinterpret_cast<VRect*>(&r); }
VWindow& AsWindow(FakeWindow& w) { return *reinterpret_cast<VWindow*>(&w); }

// The hook functions capture nothing, so tests steer them and read their results through these
// variables.
uint32_t gChosenColour = 0;
bool gColourConfirmed = false;
int gKeySwitches = 0;

UiHooks MakeHooks() {
    UiHooks hooks{};
    hooks.getClick = [](const VClic& click, int32_t* x, int32_t* y, uint32_t* ticks, bool* up) {
        const auto& c = reinterpret_cast<const FakeClick&>(click);
        *x = c.x;
        *y = c.y;
        *ticks = c.ticks;
        *up = c.buttonsUp;
    };
    hooks.setRectPosition = [](VRect& r, int32_t x, int32_t y) {
        reinterpret_cast<FakeRect&>(r).x = x;
        reinterpret_cast<FakeRect&>(r).y = y;
    };
    hooks.setRectSize = [](VRect& r, int32_t w, int32_t h) {
        reinterpret_cast<FakeRect&>(r).width = w;
        reinterpret_cast<FakeRect&>(r).height = h;
    };
    hooks.getFrameBorders = [](const VWindow& w, int32_t* l, int32_t* t, int32_t* r, int32_t* b) {
        const auto& f = reinterpret_cast<const FakeWindow&>(w);
        *l = f.left;
        *t = f.top;
        *r = f.right;
        *b = f.bottom;
    };
    hooks.newKeySwitch = [](const UiEventRecord& event, bool) -> VKeySwitch* {
        ++gKeySwitches;
        static int32_t sentinel;
        // Keeps the event's message so that a test can tell which event arrived. The variable is
        // static, so the pointer outlives the call, but the next event overwrites it.
        sentinel = event.message;
        return reinterpret_cast<VKeySwitch*>(&sentinel);
    };
    hooks.chooseColor = [](uint32_t* colour, uint32_t* custom) {
        *colour = gChosenColour;
        // Changes a custom colour whether or not the choice is confirmed, as a dialog can do
        // before it is cancelled.
        custom[0] = 0x123456;
        return gColourConfirmed;
    };
    return hooks;
}

// Installs the fake toolkit for one test and puts everything back after.
class VSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        fHooks = MakeHooks();
        // The hooks are installed by address, so they are a member of the fixture and last for the
        // whole test.
        fPrevious = InstallUiHooks(&fHooks);
        mac::ResetKeyboardState();
    }
    void TearDown() override {
        // Has to happen before the fixture is destroyed, or the installed pointer would lead to
        // hooks that no longer exist. It also undoes the tests that install none.
        InstallUiHooks(fPrevious);
        SetEngineCallbacks(EngineCallbacks{});
        mac::ResetKeyboardState();
        mac::SetDoubleClickTicks(30);
    }
    UiHooks fHooks{};
    const UiHooks* fPrevious = nullptr;
};

}  // namespace

TEST_F(VSystemTest, ClickCounting) {
    VSystem system;
    const uint32_t t = 5000;
    // Each case starts far from the last click; then the second click.
    const struct {
        int32_t dx, dy;
        uint32_t dt;
        // The count expected for the second click. It is 2 up to 2 away on either axis and up to
        // 29 ticks later; a distance of 3, or the full 30 ticks of the double-click time, starts
        // again at 1.
        int32_t second;
    } cases[] = {
        {2, 0, 10, 2}, {0, 2, 10, 2}, {3, 0, 10, 1}, {0, -3, 10, 1}, {1, 1, 29, 2}, {1, 1, 30, 1},
    };
    int32_t origin = 0;
    for (const auto& c : cases) {
        // Moves each pair 1000 away from the one before, so its first click cannot continue the
        // previous count.
        origin += 1000;
        const FakeClick first{origin, origin, t, false};
        const FakeClick second{origin + c.dx, origin + c.dy, t + c.dt, false};
        EXPECT_EQ(system.CountClicks(AsClic(first)), 1);
        EXPECT_EQ(system.CountClicks(AsClic(second)), c.second) << c.dx << "," << c.dy << "," << c.dt;
        // The same event asked again answers the same.
        EXPECT_EQ(system.CountClicks(AsClic(second)), c.second);
    }
    int32_t x = 0, y = 0;
    system.GetLastClickPosition(&x, &y);
    // The last pair in the table moved by 1, so the remembered position is that of the second
    // click and not of the first.
    EXPECT_EQ(x, origin + 1);

    // A release counts nothing and changes nothing.
    const FakeClick release{x, y, t + 31, true};
    EXPECT_EQ(system.CountClicks(AsClic(release)), 0);

    // A triple click, across the wrap of the 32-bit tick count.
    const FakeClick a{10, 10, 0xFFFFFFF0u, false}, b{10, 10, 0xFFFFFFFAu, false}, c{10, 10, 0x00000004u, false};
    // The clicks are 10 ticks apart. From 0xFFFFFFFA to 0x00000004 this holds only with unsigned
    // 32-bit subtraction, so the third click still counts.
    EXPECT_EQ(system.CountClicks(AsClic(a)), 1);
    EXPECT_EQ(system.CountClicks(AsClic(b)), 2);
    EXPECT_EQ(system.CountClicks(AsClic(c)), 3);
    // A click stamped before the last one is not part of it.
    const FakeClick earlier{10, 10, 0xFFFFFF00u, false};
    // Taken from 0x00000004 to 0xFFFFFF00 the unsigned difference is 0xFFFFFEFC, far above 30, so
    // the count starts again at 1.
    EXPECT_EQ(system.CountClicks(AsClic(earlier)), 1);

    // Without the toolkit nothing is counted.
    InstallUiHooks(nullptr);
    // The same kind of click gave 1 above; without hooks its position cannot be read, and 0 is the
    // answer.
    EXPECT_EQ(system.CountClicks(AsClic(a)), 0);
}

TEST_F(VSystemTest, KeysAndButtons) {
    VSystem system;
    EXPECT_FALSE(system.IsShiftKeyDown());
    EXPECT_FALSE(system.IsAnyKeyDown(false));
    EXPECT_FALSE(system.IsLeftOrRightButtonDown());

    mac::SetKeyDown(0x10, true);
    EXPECT_TRUE(system.IsShiftKeyDown());
    EXPECT_FALSE(system.IsControlKeyDown());
    EXPECT_FALSE(system.IsAnyKeyDown(true));  // a modifier alone
    EXPECT_TRUE(system.IsAnyKeyDown(false));
    mac::SetKeyDown(0x41, true);  // A
    EXPECT_TRUE(system.IsAnyKeyDown(true));
    mac::ResetKeyboardState();

    // Keys outside both lists and those only in the full list.
    const struct {
        uint8_t key;
        // Expected answers for the argument true and the argument false. For example 0x5B counts
        // only with false, 0x91 with both and 0x01 with neither.
        bool plain, all;
    } cases[] = {{0x5B, false, true},  {0x90, false, true},  {0x91, true, true}, {0xA5, false, true},
                 {0xA6, false, false}, {0x01, false, false}, {0x87, true, true}};
    for (const auto& c : cases) {
        mac::SetKeyDown(c.key, true);
        EXPECT_EQ(system.IsAnyKeyDown(true), c.plain) << int(c.key);
        EXPECT_EQ(system.IsAnyKeyDown(false), c.all) << int(c.key);
        // Released at once, or this key would decide the answers for the following rows.
        mac::SetKeyDown(c.key, false);
    }

    mac::SetKeyToggled(0x14, true);
    EXPECT_TRUE(system.IsCapsLockOn());
    EXPECT_FALSE(system.IsNumLockOn());
    EXPECT_FALSE(system.IsAnyKeyDown(false));  // toggled, not down
    // Code 0x02 is a mouse button in the same table as the keys, so buttons are tested through the
    // same state.
    mac::SetKeyDown(0x02, true);
    EXPECT_TRUE(system.IsRightButtonDown());
    EXPECT_FALSE(system.IsLeftButtonDown());
    EXPECT_TRUE(system.IsLeftOrRightButtonDown());

    mac::SetMousePosition(12, 34);
    int32_t x = 0, y = 0;
    system.GetMouseScreenPos(&x, &y);
    EXPECT_EQ(x, 12);
    EXPECT_EQ(y, 34);
    EXPECT_EQ(system.GetDoubleClickTicks(), 30);
}

TEST_F(VSystemTest, TicksRandomAndCharacterClasses) {
    EXPECT_EQ(os::TicksFromMilliseconds(1000), 60u);
    // A second has 60 ticks and fractions are dropped: 16 ms is 0.96 and gives 0, 17 ms is 1.02
    // and gives 1.
    EXPECT_EQ(os::TicksFromMilliseconds(16), 0u);
    EXPECT_EQ(os::TicksFromMilliseconds(17), 1u);
    const uint32_t before = VSystem::GetTicks();
    // Unsigned subtraction stays right if the counter wraps between the calls. The limit allows a
    // second for a slow machine.
    EXPECT_LT(uint32_t(VSystem::GetTicks() - before), 60u);

    VSystem system;
    // A fixed seed makes the 2000 draws the same in each run, so the check that both ends occur
    // cannot fail by chance.
    mac::SetRandomSeed(42);
    bool low = false, high = false;
    for (int i = 0; i < 2000; ++i) {
        const int32_t r = system.Random(10, 20);
        ASSERT_GE(r, 10);
        // The upper bound is not part of the range: 10 and 20 give 10 to 19.
        ASSERT_LE(r, 19);
        low |= r == 10;
        high |= r == 19;
    }
    EXPECT_TRUE(low && high);
    // An empty range answers its lower bound.
    EXPECT_EQ(system.Random(5, 5), 5);
    const int32_t reversed = system.Random(20, 10);
    // With the bounds reversed the first one stays the start and their distance the span: 20 and
    // 10 give 20 to 29.
    EXPECT_GE(reversed, 20);
    EXPECT_LE(reversed, 29);

    const struct {
        uint8_t c, cls;
        // Classes overlap and are not simple ranges. '7' is in 1 and 5 but not in 2, and class 0
        // contains 9 and 13 but not 10. 'Z' with class 6 answers false.
        bool is;
    } cases[] = {
        {'_', 4, true},  {0xE9, 1, false}, {0x8E, 2, true}, {'7', 2, false},  {'7', 1, true},  {'7', 5, true},
        {'a', 5, false}, {0x8E, 3, false}, {9, 0, true},    {13, 0, true},    {10, 0, false},  {0x7F, 0, false},
        {0xFF, 0, true}, {0xAE, 1, true},  {0xCF, 2, true}, {0xD0, 1, false}, {'Z', 6, false}, {'a', 3, true},
    };
    // The casts make a failure print numbers; a uint8_t would be printed as a character.
    for (const auto& c : cases) EXPECT_EQ(VSystem::IsCharOfClass(c.c, c.cls), c.is) << int(c.c) << "/" << int(c.cls);
}

TEST_F(VSystemTest, LocaleSettingsAndNames) {
    // The tests run in the C locale: the English defaults.
    VSystem system;
    EXPECT_EQ(system.GetDecimalSeparator(), u'.');
    EXPECT_EQ(system.GetThousandsSeparator(), u',');
    EXPECT_EQ(system.GetDateSeparator(), u'/');
    EXPECT_EQ(system.GetTimeSeparator(), u':');
    // The suffixes include their leading space, so they can be put straight after a time.
    EXPECT_EQ(Utf8Of(system.GetAMSuffix()), " AM");
    EXPECT_EQ(Utf8Of(system.GetPMSuffix()), " PM");
    EXPECT_EQ(system.GetDateOrder(), 0);
    EXPECT_EQ(system.GetFirstDayOfWeek(), 0);

    // Starts with text in it, so that the empty results below cannot come from a name that was
    // never filled.
    VStr<31> name("stale");
    system.GetDayName(0, false, name);
    EXPECT_EQ(Utf8Of(name), "Sunday");
    system.GetDayName(6, true, name);
    EXPECT_EQ(Utf8Of(name), "Sat");
    // Days run from 0 for Sunday to 6, so 7 is outside; months run from 1 to 12, so 0 is. An index
    // outside clears the name.
    system.GetDayName(7, false, name);
    EXPECT_TRUE(name.IsEmpty());
    system.GetMonthName(12, false, name);
    EXPECT_EQ(Utf8Of(name), "December");
    system.GetMonthName(0, true, name);
    EXPECT_TRUE(name.IsEmpty());

    EXPECT_EQ(system.GetSystemVersionCode(), 8);
    EXPECT_FALSE(SystemVersionFlag());
}

TEST_F(VSystemTest, ApplicationFile) {
    VSystem system;
    // The caller owns the returned file, so it goes into a unique_ptr.
    std::unique_ptr<VFile> file(system.GetApplicationFile());
    ASSERT_NE(file, nullptr);
    VStr<255> name;
    file->GetFileName(name);
    // This is the name of the test program itself, so renaming its build target means changing
    // this text.
    EXPECT_EQ(Utf8Of(name), "q7_test_toolbox_system");
}

TEST_F(VSystemTest, DateTimeConversions) {
    VSystem system;
    VDate date(VDateRecord{1, 1, 2000});
    VHour time;
    // Times are seconds since midnight, so this is 00:30.
    time.FromHour(30 * 60, -1);
    VLong offset;
    offset.FromLong(3600, -1);
    // Going to universal time subtracts the offset of 3600 seconds. 00:30 on 1 January 2000
    // becomes 23:30 on 31 December 1999, so the date, month and year all change. Both values are
    // changed in place.
    system.LocalToUniversal(date, time, &offset);
    EXPECT_EQ(date.GetDate(-1).day, 31);
    EXPECT_EQ(date.GetDate(-1).month, 12);
    EXPECT_EQ(date.GetDate(-1).year, 1999);
    EXPECT_EQ(time.GetHour(-1), 23 * 3600 + 30 * 60);
    system.UniversalToLocal(date, time, &offset);
    EXPECT_EQ(date.GetDate(-1).year, 2000);
    EXPECT_EQ(time.GetHour(-1), 30 * 60);

    SystemDateTimeRecord now{};
    system.GetLocalDateTime(&now);
    // The clock is real, so only wide limits can be checked.
    EXPECT_GE(now.year, 2020);
    EXPECT_GE(now.month, 1);
    EXPECT_LE(now.dayOfWeek, 6);
    uint32_t high = 0, low = 0;
    system.GetSystemFileTime(&high, &low);
    const uint64_t fileTime = (uint64_t(high) << 32) | low;
    // File time counts units of 100 nanoseconds from 1601. Dividing by 10000000 gives seconds, and
    // 11644473600 seconds lie between 1601 and 1970. Five seconds are allowed between the two
    // clock readings.
    EXPECT_NEAR(double(fileTime / 10000000ull - 11644473600ull), double(time_t(std::time(nullptr))), 5.0);
}

TEST_F(VSystemTest, ScreenAndWindowArea) {
    VSystem system;
    FakeRect r;
    EXPECT_TRUE(system.GetScreenRect(AsRect(r)));
    EXPECT_EQ(r.x, 0);
    // The screen is 1024 by 768, but the rectangle holds one less in each direction, 1023 and 767.
    // GetScreenWidth follows the same rule.
    EXPECT_EQ(r.width, 1023);
    EXPECT_EQ(r.height, 767);
    EXPECT_EQ(system.GetScreenWidth(), 1023);

    // The borders in the order left, top, right, bottom. They differ so that a mix-up would show
    // in the results.
    FakeWindow window{4, 20, 6, 8};
    system.GetWindowArea(AsWindow(window), AsRect(r));
    const int32_t m = system.GetMenuBarHeight();
    // The left border of 4 plus a margin of 5. The width loses both borders and both margins: 1024
    // - 4 - 6 - 10 = 1004.
    EXPECT_EQ(r.x, 9);
    EXPECT_EQ(r.y, 20 + m + 5);
    EXPECT_EQ(r.width, 1024 - 4 - 6 - 10);
    EXPECT_EQ(r.height, 768 - 20 - 8 - 10);

    EXPECT_EQ(system.GetDeviceAt(100, 100), 1u);
    EXPECT_EQ(system.GetDeviceAt(5000, 100), 0u);
    // A rectangle that touches no screen still gets device 1, while a point outside gets 0. Only
    // the point lookup can therefore tell that something is off screen.
    EXPECT_EQ(system.GetDeviceOfLargestPart(5000, 5000, 6000, 6000), 1u);
    EXPECT_EQ(system.GetFixedBarHeight(), 30);
}

TEST_F(VSystemTest, DevicesOfTwoScreensSideBySide) {
    VSystem system;
    // The numbers are the device, then left, top, right and bottom. The second screen starts where
    // the first one ends and is less tall.
    const mac::ScreenDevice screens[] = {{1, 0, 0, 1920, 1200}, {2, 1920, 0, 2944, 768}};
    mac::SetScreenDevices(screens);
    EXPECT_EQ(system.GetDeviceAt(100, 100), 1u);
    EXPECT_EQ(system.GetDeviceAt(2000, 100), 2u);
    // The point is within the second screen's columns but below its bottom edge at 768, so it
    // belongs to no device.
    EXPECT_EQ(system.GetDeviceAt(2000, 800), 0u);
    // 120 columns of the rectangle lie on the first screen and 480 on the second. In the next
    // check it is 120 against 30, so the first wins.
    EXPECT_EQ(system.GetDeviceOfLargestPart(1800, 0, 2400, 100), 2u);
    EXPECT_EQ(system.GetDeviceOfLargestPart(1800, 0, 1950, 100), 1u);
    EXPECT_EQ(system.GetDeviceOfLargestPart(5000, 5000, 6000, 6000), 1u);
    // The width is that of the first screen alone, 1920 - 1, and not of both together.
    EXPECT_EQ(system.GetScreenWidth(), 1919);
    // TearDown does not restore the screens, so it is done here, and the count then confirms a
    // single device again.
    mac::SetScreenDevices({});
    mac::ResetSystemLayer();
    EXPECT_EQ(mac::CountScreenDevices(), 1);
}

TEST_F(VSystemTest, ChooseColor) {
    VSystem system;
    EXPECT_EQ(system.GetCustomColours()[2], 0x0000FFu);
    EXPECT_EQ(system.GetCustomColours()[15], 0xCCCCCCu);
    uint32_t colour = 0x00FF00;
    gColourConfirmed = true;
    gChosenColour = 0x00FF00;  // confirmed, unchanged
    // The answer is true only for a colour that is both confirmed and different, so callers can
    // take it to mean that something changed.
    EXPECT_FALSE(system.ChooseColor(&colour));
    gChosenColour = 0x0000FF;
    EXPECT_TRUE(system.ChooseColor(&colour));
    EXPECT_EQ(colour, 0x0000FFu);
    EXPECT_EQ(system.GetCustomColours()[0], 0x123456u);  // the dialog's changes stay
    gColourConfirmed = false;
    gChosenColour = 0xABCDEF;
    EXPECT_FALSE(system.ChooseColor(&colour));
    // The hook wrote 0xABCDEF before cancelling. The caller's colour keeps its value, so the
    // dialog's choice is not passed on without confirmation.
    EXPECT_EQ(colour, 0x0000FFu);

    // Headless: cancelled, and said so.
    InstallUiHooks(nullptr);
    std::string logged;
    auto previous = mac::SetDebugMessageHook([&logged](std::string_view text) { logged = text; });
    EXPECT_FALSE(system.ChooseColor(&colour));
    // The hook refers to a local string, so it must be removed before the test ends.
    mac::SetDebugMessageHook(previous);
    EXPECT_NE(logged.find("Cancel"), std::string::npos);
}

TEST_F(VSystemTest, SerialPortsFromSysTree) {
    TempFolder temp("serial");
    ASSERT_TRUE(temp.Ok());
    const std::filesystem::path root = temp.Path();
    const std::filesystem::path tty = root / "class" / "tty";
    const std::filesystem::path devices = root / "devices";
    // A real folder for the "device" links to point to, so that they are not broken links.
    std::filesystem::create_directories(devices);
    // entry, has a device link, UART type ("" = no type file)
    const struct {
        const char* entry;
        bool device;
        // An entry needs a known kind of name, a number and a device link, and its type must not
        // be 0. That leaves out ttyS1 (type 0), ttyACM0 (no device), tty1 and ttySx (names), and
        // keeps four. A missing type file does no harm.
        const char* type;
    } entries[] = {{"ttyS1", true, "0"},   {"ttyS0", true, "4"}, {"ttyS10", true, "4"}, {"ttyUSB0", true, ""},
                   {"ttyACM0", false, ""}, {"tty1", true, ""},   {"ttyACM3", true, ""}, {"ttySx", true, "4"}};
    for (const auto& e : entries) {
        std::filesystem::create_directories(tty / e.entry);
        if (e.device) std::filesystem::create_directory_symlink(devices, tty / e.entry / "device");
        if (*e.type) std::ofstream(tty / e.entry / "type") << e.type << "\n";
    }

    VSystem system;
    std::unique_ptr<LangLongArray> numbers = NewLangLongArray();
    std::unique_ptr<LangTextArray> names = NewLangTextArray();
    // An old entry that has to disappear: the count of 4 below shows that the list is emptied
    // first.
    numbers->AppendLong(77, false);
    EXPECT_TRUE(system.EnumerateSerialPorts(*numbers, *names, root.c_str()));
    const char* expected[] = {"COM1", "COM2", "COM3", "COM4"};
    ASSERT_EQ(numbers->GetCount(), 4);
    ASSERT_EQ(names->GetCount(), 4);
    for (int32_t i = 1; i <= 4; ++i) {
        // Ports are numbered in sequence, whatever digits the device names carry: ttyS10 becomes
        // COM2 because ttyS0 is the only one before it.
        EXPECT_EQ(numbers->GetLong(i), i);
        EXPECT_EQ(Utf8Of(*names->GetElementPointer(i)), expected[i - 1]);
    }
    // The path lookup has to order the devices just as the listing does, or a chosen number would
    // open another port. A number past the last one gives an empty path.
    EXPECT_EQ(os::SerialPortDevicePath(1, root.string()), "/dev/ttyS0");
    EXPECT_EQ(os::SerialPortDevicePath(2, root.string()), "/dev/ttyS10");
    EXPECT_EQ(os::SerialPortDevicePath(3, root.string()), "/dev/ttyUSB0");
    EXPECT_EQ(os::SerialPortDevicePath(4, root.string()), "/dev/ttyACM3");
    EXPECT_EQ(os::SerialPortDevicePath(5, root.string()), "");

    // A missing tree lists nothing.
    EXPECT_TRUE(system.EnumerateSerialPorts(*numbers, *names, (root / "none").c_str()));
    // The call still answers true, and the four ports from before are cleared.
    EXPECT_EQ(numbers->GetCount(), 0);
}

TEST_F(VSystemTest, EngineRequests) {
    // The callbacks below capture nothing, so what they count and hand out has to be static.
    static int yields, absolute, alerts;
    static UiEventRecord pending, queued;
    static bool hasPending, hasQueued;
    // Static values survive a repeated run of this test in the same process, so the counters start
    // again here.
    yields = absolute = alerts = 0;
    EngineCallbacks callbacks;
    callbacks.yield = [] { ++yields; };
    callbacks.yieldAbsolute = [] { ++absolute; };
    callbacks.alert = [](const VString&) { ++alerts; };
    callbacks.pendingEvent = [](int16_t mask, UiEventRecord* e) {
        EXPECT_EQ(mask, kEventMaskKeyDown);
        *e = pending;
        return hasPending;
    };
    callbacks.waitNextEvent = [](int16_t mask, UiEventRecord* e) {
        EXPECT_EQ(mask, kEventMaskKeyDownOrAutoKey);
        *e = queued;
        const bool had = hasQueued;
        // This callback takes the event away, while pendingEvent only shows one. hasQueued
        // therefore tells whether the code went as far as emptying the queue.
        hasQueued = false;
        return had;
    };

    // Neutral without the engine: no key, no yield, the alert is logged.
    VSystem system;
    gKeySwitches = 0;
    EXPECT_EQ(system.TakePendingKey(false), nullptr);
    // No callback is installed yet, so nothing is called; the exact count of 3 yields below
    // confirms it.
    EngineYield(2);
    std::string logged;
    auto previous = mac::SetDebugMessageHook([&logged](std::string_view text) { logged = text; });
    system.Alert(VStr<31>("Disk full"));
    mac::SetDebugMessageHook(previous);
    EXPECT_EQ(logged, "Disk full");

    SetEngineCallbacks(callbacks);
    // A positive number yields that many times. 0 and -1 each make a single absolute yield
    // instead, hence 3 and 2.
    EngineYield(3);
    EngineYield(0);
    EngineYield(-1);
    EXPECT_EQ(yields, 3);
    EXPECT_EQ(absolute, 2);
    system.Alert(VStr<31>("x"));
    EXPECT_EQ(alerts, 1);

    // The same event is shown as pending and waits in the queue; 0x4161 is its message and 0x0200
    // its modifiers.
    const UiEventRecord key{kEventKeyDown, 0x4161, 0, 0, 0, 0x0200};
    pending = key;
    queued = key;
    hasPending = true;
    hasQueued = true;
    // A modifier is down: plain keys only answers none and leaves the queue.
    EXPECT_EQ(system.TakePendingKey(true), nullptr);
    EXPECT_TRUE(hasQueued);
    VKeySwitch* taken = system.TakePendingKey(false);
    ASSERT_NE(taken, nullptr);
    // The pointer is the hook's own variable, so reading it gives the message of the event that
    // was passed on.
    EXPECT_EQ(*reinterpret_cast<int32_t*>(taken), 0x4161);
    EXPECT_FALSE(hasQueued);
    // A pending event without a message, or a queue without a key event.
    pending.message = 0;
    hasQueued = true;
    // A message of 0 ends the attempt at the pending event, so the queued one is still there
    // afterwards.
    EXPECT_EQ(system.TakePendingKey(false), nullptr);
    EXPECT_TRUE(hasQueued);
    pending.message = 1;
    queued.what = 1;
    EXPECT_EQ(system.TakePendingKey(false), nullptr);
    // Of the five attempts just one got as far as making a key object.
    EXPECT_EQ(gKeySwitches, 1);
}

TEST_F(VSystemTest, InstanceFeedsTextConversion) {
    const Handle store = mac::NewHandle(0);
    ASSERT_NE(store, 0u);
    {
        VMemResFile file(store, true);
        std::unique_ptr<LangTextArray> words = NewLangTextArray();
        // The texts are added empty and filled through the array afterwards. Their order matters:
        // the first is the word for false, the second for true.
        words->AppendText(new VText(), false);
        words->AppendText(new VText(), false);
        words->GetElementPointer(1)->FromCString("Faux", kCharSetAnsi);
        words->GetElementPointer(2)->FromCString("Vrai", kCharSetAnsi);
        // The words are stored before the system is created from this file, under the id that
        // GetBooleanText is served from.
        ASSERT_EQ(file.AddStringList(*words, kBooleanWordsListId, nullptr, kResTypeStringList), kBooleanWordsListId);

        // Without an instance, text conversion uses its built-in order. The same check after
        // DisposeSystem shows that the default comes back.
        EXPECT_EQ(IntlDateOrder(), kDateOrderDayMonthYear);
        VSystem* system = CreateSystem(&file);
        ASSERT_NE(system, nullptr);
        EXPECT_EQ(VSystem::Get(), system);
        // Creating again answers the existing instance and ignores the argument, so the null file
        // does no harm.
        EXPECT_EQ(CreateSystem(nullptr), system);
        EXPECT_TRUE(system->IsFileTypeRegistered(kFileTypeAny));

        VStr<15> text;
        system->GetBooleanText(text, true);
        EXPECT_EQ(Utf8Of(text), "Vrai");
        // The locale's settings now serve text conversion.
        EXPECT_EQ(IntlDateOrder(), 0);
        // The text starts with its length. It is 2 and the first character is 'A', so the leading
        // space of the suffix " AM" has been dropped.
        EXPECT_EQ(IntlAMText()[0], 2);
        EXPECT_EQ(IntlAMText()[1], 'A');
        VText value;
        value.FromBoolean(false, -1);
        EXPECT_EQ(Utf8Of(value), "Faux");
        VStr<15> hour("10 PM");
        // The suffix adds twelve hours: 22 * 3600 = 79200 seconds since midnight.
        EXPECT_EQ(hour.GetHour(-1), 22 * 3600);
        // The system was created from the file, so it is disposed of while the file still exists.
        DisposeSystem();
        EXPECT_EQ(VSystem::Get(), nullptr);
        EXPECT_EQ(IntlDateOrder(), kDateOrderDayMonthYear);
    }
    // The file object above has gone out of scope by now, so nothing uses the handle any more.
    mac::DisposeHandle(store);
}
