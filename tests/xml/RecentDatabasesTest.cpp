// The recent databases in a real preference file: moving to the head with
// the mark kept, the 50-entry bound, the head left unwritten, removal, the
// marks' text, and the import of the older list.
#include "xml/RecentDatabases.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/TempFolder.h"

namespace {

using namespace xml;
using Items = std::vector<std::pair<std::string, int32_t>>;

// Store writes a list exactly as given, without the move to the head, so a test can set up any
// order. Stored reads through OpenRecentDatabasesPrefs, as a later start would.
class RecentDatabasesTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(fFolder.Ok()); }
    std::string Prefs() const { return fFolder.Join("Open.XML"); }
    Items Stored() {
        auto prefs = OpenRecentDatabasesPrefs(Prefs());
        // A file that can't be opened gives an empty list here, so a test that must tell the two
        // apart looks at the pointer or the file itself.
        return prefs ? prefs->RecentItems() : Items{};
    }
    void Store(const Items& items) {
        VXmlQ7PrefsFile prefs(Prefs());
        ASSERT_TRUE(prefs.WriteRecentItems(items));
        ASSERT_TRUE(prefs.Save());
    }
    TempFolder fFolder{"recentdatabases"};
};

TEST_F(RecentDatabasesTest, OpeningMovesToTheHeadKeepingTheMark) {
    Store({{"/d/a.Q7B", 0}, {"/d/b.Q7B", 0}, {"/d/c.Q7B", 7}, {"/d/e.Q7B", 0}});
    RememberOpenedDatabase(Prefs(), "/d/c.Q7B");
    EXPECT_EQ(Stored(), (Items{{"/d/c.Q7B", 7}, {"/d/a.Q7B", 0}, {"/d/b.Q7B", 0}, {"/d/e.Q7B", 0}}));
    const std::string text = ReadWholeFile(Prefs());
    EXPECT_NE(text.find("<OpenDatabasePreferences"), std::string::npos);
    EXPECT_NE(text.find(">7</Favoris>"), std::string::npos) << text;
    VXmlQ7PrefsFile raw(Prefs());
    ASSERT_TRUE(raw.Load());
    std::string name;
    // Looks at the file's own order by path. Positions count from 1, so Database[1] is the head
    // and Database[4] the last of the four.
    EXPECT_TRUE(raw.GetText("/OpenDatabasePreferences/RecentItems/Database[1]/DatabaseName", &name));
    EXPECT_EQ(name, "/d/c.Q7B");
    EXPECT_TRUE(raw.GetText("/OpenDatabasePreferences/RecentItems/Database[4]/DatabaseName", &name));
    EXPECT_EQ(name, "/d/e.Q7B");
    struct stat st {};
    ASSERT_EQ(::stat(Prefs().c_str(), &st), 0);
    // The list names the user's files, and no one but the owner may read or write it.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A temporary file left behind by an earlier run, readable by others, does
// not pass its mode on to the list.
TEST_F(RecentDatabasesTest, AStaleTemporaryFileGivesNoOtherMode) {
    const std::string stale = Prefs() + ".new";
    {
        std::ofstream out(stale);
        out << "left";
    }
    // The mode a new file gets depends on the process's umask, so it is set outright.
    ASSERT_EQ(::chmod(stale.c_str(), 0644), 0);
    Store({{"/d/a.Q7B", 0}});
    struct stat st {};
    ASSERT_EQ(::stat(Prefs().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(std::filesystem::exists(stale));
}

TEST_F(RecentDatabasesTest, OpeningTheHeadRewritesNothing) {
    Store({{"/d/a.Q7B", 3}, {"/d/b.Q7B", 0}});
    const std::string before = ReadWholeFile(Prefs());
    // The time is set to the clock's zero point. Even a rewrite with the same bytes would then
    // show as a newer time.
    std::filesystem::last_write_time(Prefs(), std::filesystem::file_time_type{});
    RememberOpenedDatabase(Prefs(), "/d/a.Q7B");
    EXPECT_EQ(ReadWholeFile(Prefs()), before);
    EXPECT_EQ(std::filesystem::last_write_time(Prefs()), std::filesystem::file_time_type{});
    auto prefs = OpenRecentDatabasesPrefs(Prefs());
    ASSERT_TRUE(prefs);
    // The mark passed is 0 while the entry holds 3; being at the head already, the entry counts as
    // unchanged.
    prefs->AddRecentItem("/D/A.q7b", 0);  // the same entry, case aside
    EXPECT_FALSE(prefs->Changed());
}

TEST_F(RecentDatabasesTest, AFiftyFirstDatabaseDropsTheOldest) {
    Items fifty;
    // Each mark equals the number in the path, and "/d/1.Q7B" is the head.
    for (int i = 1; i <= 50; ++i) fifty.emplace_back("/d/" + std::to_string(i) + ".Q7B", i);
    Store(fifty);
    RememberOpenedDatabase(Prefs(), "/d/new.Q7B");
    const Items stored = Stored();
    ASSERT_EQ(stored.size(), 50u);
    EXPECT_EQ(stored.front(), (std::pair<std::string, int32_t>{"/d/new.Q7B", 0}));
    EXPECT_EQ(stored[1].first, "/d/1.Q7B");
    // The new entry moves the others down by one, so number 50 falls off the end and 49 becomes
    // the last.
    EXPECT_EQ(stored.back().first, "/d/49.Q7B");
}

TEST_F(RecentDatabasesTest, RemovingLeavesExactlyTheOthers) {
    Store({{"/d/a.Q7B", 0}, {"/d/b.Q7B", 2}, {"/d/c.Q7B", 0}});
    auto prefs = OpenRecentDatabasesPrefs(Prefs());
    ASSERT_TRUE(prefs);
    prefs->RemoveRecentItem("/d/a.Q7B");
    ASSERT_TRUE(prefs->Changed());
    ASSERT_TRUE(prefs->Save());
    EXPECT_EQ(Stored(), (Items{{"/d/b.Q7B", 2}, {"/d/c.Q7B", 0}}));
    const std::string text = ReadWholeFile(Prefs());
    size_t count = 0;
    // "<Database" also begins "<DatabaseName", so a match is counted only if its 13 characters
    // differ from that longer tag.
    for (size_t at = text.find("<Database"); at != std::string::npos; at = text.find("<Database", at + 1))
        if (text.compare(at, 13, "<DatabaseName") != 0) ++count;
    EXPECT_EQ(count, 2u);
    prefs->RemoveRecentItem("/d/none.Q7B");
    // The save above cleared the flag, so false here shows that removing an unknown path changes
    // nothing.
    EXPECT_FALSE(prefs->Changed());
}

// The fifteen-digit "123456789012345" is cut to 12345678901234, which is still too large for 32
// bits and stops at 2147483647. "000000000000042" also has fifteen characters: the cut takes its
// final 2 and leaves 4, while the fourteen-character form keeps its 42.
TEST_F(RecentDatabasesTest, MarksParseFromTheirFirstFourteenCharacters) {
    const struct {
        const char* text;
        int32_t mark;
    } marks[] = {{"12", 12},
                 {"-5", -5},
                 {"abc", 0},
                 {"", 0},
                 {"123456789012345", 2147483647},
                 {"00000000000042", 42},
                 {"000000000000042", 4}};
    for (const auto& m : marks) {
        VXmlFavorisDatabases entry;
        ASSERT_TRUE(entry.SetFieldValue(2, m.text));
        EXPECT_EQ(entry.favoris, m.mark) << m.text;
    }
    VXmlFavorisDatabases entry;
    std::string name;
    // Fields are numbered from 1 and the mark is field 2, so 3 and 0 lie outside on either side
    // and are refused.
    EXPECT_FALSE(entry.GetFieldName(3, &name));
    EXPECT_FALSE(entry.SetFieldValue(0, "x"));
}

// The two cases must stay apart: a file that doesn't parse is left untouched, as rewriting it
// would lose what it holds, while a missing file counts as an empty list and is created.
TEST_F(RecentDatabasesTest, UnparsableFileIsSkippedAndMissingOneMadeOnFirstOpen) {
    ASSERT_TRUE(WriteWholeFile(Prefs(), std::string("<not xml")));
    EXPECT_EQ(OpenRecentDatabasesPrefs(Prefs()), nullptr);
    RememberOpenedDatabase(Prefs(), "/d/a.Q7B");
    EXPECT_EQ(ReadWholeFile(Prefs()), "<not xml");
    std::filesystem::remove(Prefs());
    RememberOpenedDatabase(Prefs(), "/d/a.Q7B");
    EXPECT_EQ(Stored(), (Items{{"/d/a.Q7B", 0}}));
}

TEST_F(RecentDatabasesTest, OlderListImportedOnceInItsOrder) {
    // A two-byte count, high byte first, then each path as a length byte and its characters: 0, 3
    // announces three, and 3, a, /, x is the first.
    const std::vector<uint8_t> old = {0, 3, 3, 'a', '/', 'x', 1, 'b', 2, 'c', 'd'};
    EXPECT_EQ(ParseOldRecentList(old), (std::vector<std::string>{"a/x", "b", "cd"}));
    // A count beyond the bytes reads what is there and no further.
    const std::vector<uint8_t> cut = {0, 9, 1, 'a', 5, 'b'};
    EXPECT_EQ(ParseOldRecentList(cut), (std::vector<std::string>{"a"}));
    // An empty older list creates no file, so a later import can still go ahead. Once a file
    // exists the import is refused, which keeps newer entries from being replaced.
    EXPECT_FALSE(ImportOldRecentList(Prefs(), std::vector<uint8_t>{0, 0}));
    EXPECT_FALSE(std::filesystem::exists(Prefs()));
    EXPECT_TRUE(ImportOldRecentList(Prefs(), old));
    EXPECT_EQ(Stored(), (Items{{"a/x", 0}, {"b", 0}, {"cd", 0}}));
    EXPECT_FALSE(ImportOldRecentList(Prefs(), old));  // the file exists now
}

}  // namespace
