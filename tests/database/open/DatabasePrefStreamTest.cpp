// The database preference stream: saved as length and bytes in the settings
// store, loaded back, and its failures.
#include "database/open/DatabasePrefStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/core/ResourceValues.h"
#include "platform/toolbox/FourCharCode.h"
#include "platform/toolbox/Resources.h"
#include "tests/support/TempFolder.h"

namespace {

constexpr mac::ResType kType = mac::FourCharCode("BKBP");

// Each test gets its own empty resource file as the preferences file. The opener passed to
// SetPrefsFile is called with the path when the file is needed, and ResetResourceValues drops that
// setting afterwards, so no test reads another's values.
class DatabasePrefStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        mac::CreateResourceFile(path);
        SetPrefsFile(path, [](std::string_view p) { return mac::OpenResourceFile(p); });
    }
    void TearDown() override { ResetResourceValues(); }

    TempFolder folder{"prefstream"};
    // Declared after folder because members are initialised in declaration order and the path is
    // built from it.
    std::string path = folder.Join("prefs.rsrc");
};

}  // namespace

TEST_F(DatabasePrefStreamTest, SavedBytesLoadBack) {
    {
        VDatabasePrefStream out(kType);
        ASSERT_EQ(out.OpenWriting(), 0);
        ASSERT_EQ(out.PutData("backup settings", 15), 0);
        ASSERT_EQ(out.CloseWriting(true), 0);
    }
    int32_t length = 0;
    // Resource 1 of the type holds the length as four raw bytes, and resource 2 holds the data
    // itself.
    ASSERT_EQ(ReadResourceBytes(kType, 1, &length, 4, false), 0);
    EXPECT_EQ(length, 15);
    VDatabasePrefStream in(kType);
    ASSERT_EQ(in.OpenReading(), 0);
    // One byte more than the 15 read, and zeroed, so the text stays terminated for the string
    // comparison.
    char text[16] = {};
    int32_t count = 15;
    ASSERT_EQ(in.GetData(text, &count), 0);
    EXPECT_STREQ(text, "backup settings");
    in.CloseReading();
}

TEST_F(DatabasePrefStreamTest, EmptyStreamSavesLengthZeroAndLoadsEmpty) {
    {
        VDatabasePrefStream out(kType);
        ASSERT_EQ(out.OpenWriting(), 0);
        ASSERT_EQ(out.CloseWriting(true), 0);
    }
    // Starts at -1 so that a read which stores nothing cannot pass for a saved zero.
    int32_t length = -1;
    ASSERT_EQ(ReadResourceBytes(kType, 1, &length, 4, false), 0);
    EXPECT_EQ(length, 0);
    VDatabasePrefStream in(kType);
    ASSERT_EQ(in.OpenReading(), 0);
    EXPECT_EQ(in.GetSize(), 0);
    in.CloseReading();
    // Nothing saved at all reads as empty too.
    VDatabasePrefStream other(mac::FourCharCode("NONE"));
    EXPECT_EQ(other.OpenReading(), 0);
    other.CloseReading();
}

TEST_F(DatabasePrefStreamTest, BytesShorterThanTheirLengthAnswerMinusOne) {
    // The length promises 40 bytes while resource 2 holds 5, so the opening itself must fail,
    // before any GetData.
    const int32_t length = 40;
    ASSERT_EQ(WriteResourceBytes(kType, 1, &length, 4, false), 0);
    ASSERT_EQ(WriteResourceBytes(kType, 2, "short", 5, false), 0);
    VDatabasePrefStream in(kType);
    EXPECT_EQ(in.OpenReading(), -1);
}
