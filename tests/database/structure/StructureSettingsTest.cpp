// Structure settings on a real structure file: the first resources of a new
// file, the settings of a new database, the numbered parameters and the
// written user and group lists.
#include "database/structure/StructureSettings.h"

#include <gtest/gtest.h>

#include <cstring>

#include "database/structure/ComparisonSettings.h"
#include "database/structure/DatabaseParameters.h"
#include "database/structure/StructureStart.h"
#include "database/structure/StructureState.h"
#include "database/structure/TableDefinitions.h"
#include "engine/core/ResourceValues.h"
#include "engine/core/SchedulerParameters.h"
#include "engine/process/SchedulerControl.h"
#include "engine/resources/ResourceByteOrder.h"
#include "language/values/ActionErrors.h"
#include "platform/toolbox/FourCharCode.h"
#include "tests/support/StructureFiles.h"

namespace {

using namespace structure;
using mac::FourCharCode;

// Runs the set-up and change of structure settings on a real file, then reads the stored resources
// back as bytes and compares them at fixed offsets. Most tests reopen the file before looking, so
// they see what reached the disk and not what is still in memory. The two readers copy with memcpy
// because an offset into a byte vector need not be aligned for a number. The parameter tests go
// through one numbered get-or-set call, whose answer is the value really in force after bounding.
int32_t SettingsLongAt(const std::vector<uint8_t>& b, size_t at) {
    int32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// Unsigned, so that a stored -1 compares equal to 0xFFFF.
uint16_t SettingsWordAt(const std::vector<uint8_t>& b, size_t at) {
    uint16_t v;
    std::memcpy(&v, b.data() + at, 2);
    return v;
}

class StructureSettings : public ::testing::Test {
protected:
    void SetUp() override {
        InitPseudoResManager();
        StartDatabaseStructure();
        fFile.Create();
    }
    void TearDown() override {
        ResetDatabaseStructure();
        fFile.Close();
        ShutdownPseudoResManager();
    }
    test_support::StructureFile fFile{"structsettings"};
};

TEST_F(StructureSettings, NewFileGetsItsFirstResources) {
    // Creation gets its file as an argument and must put the current file back afterwards,
    // whichever that was.
    const int16_t other = PseudoCurResFile();
    ASSERT_TRUE(CreateStructureResources(fFile.Ref()));
    EXPECT_EQ(PseudoCurResFile(), other);
    EXPECT_EQ(BoxMetrics().fieldLineHeight, 13);
    EXPECT_EQ(BoxMetrics().titleHeight, 16);
    fFile.Reopen();
    const std::vector<uint8_t> header = fFile.Resource(kTableListType, 0);
    ASSERT_EQ(header.size(), 78u);
    EXPECT_EQ(SettingsWordAt(header, 0), 0);
    EXPECT_EQ(SettingsWordAt(header, 2), 0x190E);
    EXPECT_EQ(header[4], 15);
    EXPECT_EQ(header[5], 15);
    EXPECT_EQ(SettingsWordAt(header, 10), 4444);
    EXPECT_EQ(SettingsLongAt(header, 44), 54000);
    EXPECT_EQ(SettingsWordAt(header, 68), 80);
    for (size_t i = 70; i <= 74; ++i) EXPECT_EQ(header[i], 1) << i;
    for (size_t i = 75; i <= 77; ++i) EXPECT_EQ(header[i], 0) << i;
    // Offsets of eight-byte rectangles whose last two words are -1. Four of them fill bytes 12 to
    // 43, right up to the long at 44; the fifth takes 58 to 65.
    for (size_t rect : {12u, 20u, 28u, 36u, 58u}) {
        EXPECT_EQ(SettingsWordAt(header, rect + 4), 0xFFFF) << rect;
        EXPECT_EQ(SettingsWordAt(header, rect + 6), 0xFFFF) << rect;
    }
    EXPECT_TRUE(fFile.Has(kTableNamesType, 0));
    EXPECT_TRUE(fFile.Resource(kTableNamesType, 0).empty());
    EXPECT_EQ(fFile.Resource(FourCharCode("Look"), 128), std::vector<uint8_t>{255});
    for (int16_t id = 0; id <= 1; ++id) {
        std::vector<uint8_t> passwords = fFile.Resource(FourCharCode("PAQ7"), id);
        ASSERT_EQ(passwords.size(), 4u);
        EXPECT_NE(passwords, std::vector<uint8_t>(4, 0));  // scrambled
        // Scrambling a second time restores the list, so the same call serves to read it: the
        // stored bytes are not zero, but they become four zeros here.
        ScramblePasswordList(passwords);
        EXPECT_EQ(passwords, std::vector<uint8_t>(4, 0));
    }
    EXPECT_EQ(fFile.Resource(FourCharCode("DBPR"), 0), std::vector<uint8_t>(20, 0xFF));
    EXPECT_EQ(fFile.Resource(FourCharCode("schd"), 2).size(), 26u);
    const std::vector<uint8_t> fonts = fFile.Resource(kFontsType, 0);
    ASSERT_EQ(fonts.size(), 30u);
    EXPECT_EQ(SettingsWordAt(fonts, 10), 1);
    EXPECT_EQ(fFile.Resource(FourCharCode("LIBA"), 0), std::vector<uint8_t>(2, 0));
    EXPECT_TRUE(fFile.Has(FourCharCode("TPQ7"), 0));
    EXPECT_EQ(fFile.Resource(FourCharCode("LEQ7"), 0), std::vector<uint8_t>(50, 0));
    EXPECT_TRUE(fFile.Has(FourCharCode("LiHe"), 0));
}

// Makes the first allocation fail, then the second and so on, with a new file for each try, until
// creation gets through. This reaches the failure paths one after another without naming them.
TEST_F(StructureSettings, FirstResourcesStopAtAFailure) {
    const int16_t other = PseudoCurResFile();
    bool done = false;
    int32_t n = 1;
    for (; !done && n < 200; ++n) {
        test_support::StructureFile scratch{"structfail"};
        scratch.Create();
        // Sets a known current file, so the check after the call can tell whether creation put it
        // back on failure too.
        PseudoUseResFile(other);
        {
            // The inner block ends the forced failure before the checks, which need memory
            // themselves.
            mac::ScopedAllocationFailure fail(n);
            done = CreateStructureResources(scratch.Ref());
        }
        EXPECT_EQ(PseudoCurResFile(), other) << n;
        if (!done) {
            PseudoUseResFile(scratch.Ref());
            // A failed creation must never have got as far as this resource, so its presence can
            // serve as the sign of a complete file.
            EXPECT_FALSE(scratch.Has(FourCharCode("LiHe"), 0)) << n;
        }
        scratch.Close();
        PseudoUseResFile(other);
    }
    EXPECT_TRUE(done);
    // The loop still adds one after the successful try. Success on the very first try would leave
    // n at 2, so a higher value proves that at least one failure was really met.
    EXPECT_GT(n, 2);
}

TEST_F(StructureSettings, NewDatabaseSettings) {
    ApplyNewDatabaseSettings();
    fFile.Reopen();
    EXPECT_EQ(fFile.Resource(kComparisonType, -1), std::vector<uint8_t>(2, 0));
    EXPECT_EQ(SettingsLongAt(fFile.Resource(kRightToLeftType, -1), 0), 1);
    EXPECT_EQ(CachedRightToLeft(), 1);
    EXPECT_EQ(fFile.Resource(FourCharCode("SHCW"), -1), std::vector<uint8_t>{1});
    // One list item of 34 bytes: '+' for on, a zero, the text length 1, then "*" and zero padding.
    std::vector<uint8_t> allowAll(34, 0);
    allowAll[0] = '+';
    allowAll[2] = 1;
    allowAll[3] = '*';
    EXPECT_EQ(fFile.Resource(kAllowDenyType, -1), allowAll);
    const std::vector<uint8_t> keys = fFile.Resource(kKeysType, -1);
    ASSERT_EQ(keys.size(), 12u);
    // Three pairs of a key word and its modifiers. The low byte of the key word is the character:
    // 0x2C2F gives '/', 0x4C03 gives 3 (Enter) and 0x351B gives 0x1B (Escape).
    const uint16_t words[] = {0x2C2F, 0x0300, 0x4C03, 0, 0x351B, 0};
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(SettingsWordAt(keys, 2 * i), words[i]) << i;
    EXPECT_EQ(SettingsWordAt(fFile.Resource(kSortWordType, -3), 0), kDefaultSortWord);
    EXPECT_EQ(EngineServerPort(), kDefaultServerPort);
}

TEST_F(StructureSettings, ParametersKeepTheirBounds) {
    StructurePropertiesHeader header = NewStructurePropertiesHeader();
    header.tableCount = 1;
    // A table list for one table, made by hand without creating a table in the file. The list and
    // the runtime array must be in place first, as parameter 1 is kept in the runtime entry of
    // table 1.
    const Handle list = mac::NewHandleClear(TableListSize(1));
    std::memcpy(mac::HandleData(list), &header, sizeof header);
    SetTableList(list);
    ASSERT_TRUE(MakeTableRuntimeArray(1));
    bool changed = false;
    // The arguments are table, parameter number, whether to set, and the value. A value out of
    // range is not refused but brought to the nearest bound: 250000 to the limit, and -5 below to
    // 0.
    EXPECT_EQ(GetOrSetDatabaseParameter(1, 1, true, 250000, &changed, nullptr), kThresholdLimit);
    EXPECT_TRUE(changed);
    EXPECT_EQ(int32_t{RuntimeEntry(1)->selectionValues[0]}, kThresholdLimit);
    EXPECT_EQ(GetOrSetDatabaseParameter(1, 1, true, -5, &changed, nullptr), 0);
    EXPECT_EQ(GetOrSetDatabaseParameter(1, 1, false, 0, &changed, nullptr), 0);
    EXPECT_EQ(GetOrSetDatabaseParameter(1, 5, true, 42, &changed, nullptr), 42);
    EXPECT_EQ(GetOrSetDatabaseParameter(1, 35, false, 0, &changed, nullptr), 19813);
    // A plain read reports no change, even though the call before it was a set.
    EXPECT_FALSE(changed);
    EXPECT_EQ(GetOrSetDatabaseParameter(1, 15, true, 0, &changed, nullptr), 80);
    EXPECT_EQ(GetOrSetDatabaseParameter(1, 15, true, 8080, &changed, nullptr), 8080);
    // This parameter has a lower bound, so 5 is raised to 100000. The same number is found in the
    // "rmax" resource after the file is reopened.
    EXPECT_EQ(GetOrSetDatabaseParameter(1, 27, true, 5, &changed, nullptr), 100000);
    EXPECT_EQ(GetOrSetDatabaseParameter(1, 21, false, 0, &changed, nullptr), 0x7FFFFFFF);
    EXPECT_EQ(GetOrSetDatabaseParameter(1, 7, false, 0, &changed, nullptr), 10);
    EXPECT_EQ(GetOrSetDatabaseParameter(1, 18, true, 40000, &changed, nullptr), 32000);
    EXPECT_EQ(GetOrSetDatabaseParameter(1, 29, true, 7, &changed, nullptr), 0);
    EXPECT_EQ(GetOrSetDatabaseParameter(1, 39, false, 0, &changed, nullptr), 1443);
    EXPECT_EQ(GetOrSetDatabaseParameter(1, 4, false, 0, &changed, nullptr), 1);  // its owner not built yet
    EXPECT_EQ(GetOrSetDatabaseParameter(1, 37, true, 1, &changed, nullptr), 1);
    fFile.Reopen();
    EXPECT_EQ(SettingsLongAt(fFile.Resource(FourCharCode("rmax"), -1), 0), 100000);
    // The shared state has to let go of the list before its handle is disposed.
    SetTableList(0);
    mac::DisposeHandle(list);
}

// The cache size is the zone's (none here) and cannot be set.
TEST_F(StructureSettings, CacheSizeIsReadOnly) {
    // Starts as true, so the false below shows that the refused set writes the flag itself.
    bool changed = true;
    EXPECT_EQ(GetOrSetDatabaseParameter(0, 9, true, 1 << 24, &changed, nullptr), 0);
    EXPECT_FALSE(changed);
    EXPECT_EQ(GetOrSetDatabaseParameter(0, 9, false, 0, &changed, nullptr), 0);
}

TEST_F(StructureSettings, TimeoutIsMinutesHandedOnAsTicks) {
    // Static, because the hook below captures nothing and can still reach it. It is set to zero on
    // its own line since a static keeps its value if the test runs again.
    static int32_t sTicks;
    sTicks = 0;
    DatabaseParameterHooks hooks;
    hooks.networkTimeout = [](int32_t ticks) { sTicks = ticks; };
    SetDatabaseParameterHooks(hooks);
    bool changed = false;
    EXPECT_EQ(GetOrSetDatabaseParameter(0, 13, false, 0, &changed, nullptr), 2);
    GetOrSetDatabaseParameter(0, 13, true, 5, &changed, nullptr);
    // 5 minutes are handed on as 300, which is 60 for a minute.
    EXPECT_EQ(sTicks, 300);
}

TEST_F(StructureSettings, SchedulerParametersPackThreeNumbers) {
    bool changed = false;
    // Preset 1 through -2, read back as ticks, max / 256, min / 256.
    GetOrSetDatabaseParameter(0, 11, true, -2, &changed, nullptr);
    EXPECT_TRUE(changed);
    int32_t a = 0, b = 0, c = 0;
    SchedulerPresetValues(1, &a, &b, &c);
    // The ticks lie in the low byte, the maximum in the next and the minimum above it, although
    // the preset call gives the minimum before the maximum. The division by 256 makes both fit
    // their bytes.
    EXPECT_EQ(GetOrSetDatabaseParameter(0, 11, false, 0, &changed, nullptr), a | (c / 256) << 8 | (b / 256) << 16);
    // Bounded: 30 ticks become 20, 120 becomes 100; a minimum above the
    // maximum gives way to the scheduler's default.
    EXPECT_EQ(GetOrSetDatabaseParameter(0, 12, true, 30 | 60 << 8 | 90 << 16, &changed, nullptr), 20 | 60 << 8);
    // The fields are bounded one by one: ticks of 0 stay, the maximum falls from 120 to 100, and
    // the minimum of 5 is kept since it is below that.
    EXPECT_EQ(GetOrSetDatabaseParameter(0, 12, true, 120 << 8 | 5 << 16, &changed, nullptr), 100 << 8 | 5 << 16);
    EXPECT_EQ(GetOrSetDatabaseParameter(0, 12, false, 0, &changed, nullptr), 100 << 8 | 5 << 16);
    int32_t current[3];
    CurrentSchedulerParameters(&current[0], &current[1], &current[2]);
    // Parameter 11 acts on the running scheduler. The packed fields are multiplied by 256 on the
    // way in: a minimum of 2 becomes 512, a maximum of 10 becomes 2560, and the 3 ticks stay as
    // they are.
    GetOrSetDatabaseParameter(0, 11, true, 3 | 10 << 8 | 2 << 16, &changed, nullptr);
    CurrentSchedulerParameters(&a, &b, &c);
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 512);
    EXPECT_EQ(c, 2560);
}

}  // namespace
