// The client/server cache list: items written and read back, a folder
// without a list, a damaged list, and the folder kinds without a folder.
#include "xml/ClientServerCache.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "database/open/EngineFolderRef.h"
#include "tests/support/TempFolder.h"

using namespace xml;

// The first cache is saved and goes out of scope before the second is opened on the same folder,
// so the lists compared below come from the file and not from memory.
TEST(ClientServerCacheTest, ItemsWrittenAreReadBackInOrder) {
    TempFolder folder("cache");
    ASSERT_TRUE(folder.Ok());
    // The four vectors run in parallel: position i in each describes the same item. The third
    // content holds & and <, which must be escaped on writing and restored on reading.
    const std::vector<std::string> archives{"a1.q7a", "a2.q7a", "a3.q7a"}, names{"One", "Two", "Three"},
        types{"File", "Folder", "File"}, contents{"x", "", "z & <y>"};
    {
        // A folder that exists but has no list yet still gives a cache, whose lists read empty.
        auto cache = OpenCacheFileIn(folder.Path());
        ASSERT_NE(cache, nullptr);
        std::vector<std::string> a, n, t, c;
        ReadCacheList(*cache, &a, &n, &t, &c);
        EXPECT_TRUE(a.empty());  // no list yet
        WriteCacheList(*cache, archives, names, types, contents);
        ASSERT_TRUE(cache->Save());
    }
    const std::string file = folder.Join(kCacheFileName);
    ASSERT_TRUE(std::filesystem::exists(file));
    // The check runs just where xmllint is installed; elsewhere the round trip alone decides.
    if (std::system("command -v xmllint > /dev/null 2>&1") == 0) {
        EXPECT_EQ(std::system(("xmllint --noout " + file + " 2>/dev/null").c_str()), 0);
    }
    auto cache = OpenCacheFileIn(folder.Path());
    ASSERT_NE(cache, nullptr);
    std::vector<std::string> a, n, t, c;
    ReadCacheList(*cache, &a, &n, &t, &c);
    EXPECT_EQ(a, archives);
    EXPECT_EQ(n, names);
    EXPECT_EQ(t, types);
    EXPECT_EQ(c, contents);

    // Writing two replaces the three.
    WriteCacheList(*cache, {"b.q7a"}, {"B"}, {"File"}, {""});
    a.clear(), n.clear(), t.clear(), c.clear();
    ReadCacheList(*cache, &a, &n, &t, &c);
    EXPECT_EQ(a, std::vector<std::string>{"b.q7a"});
}

TEST(ClientServerCacheTest, ADamagedListOrNoFolderGivesNoCache) {
    TempFolder folder("cache");
    ASSERT_TRUE(folder.Ok());
    // Two elements are opened and neither is closed, so the text is not well-formed XML.
    WriteWholeFile(folder.Join(kCacheFileName), "<CacheFiles><File>");
    EXPECT_EQ(OpenCacheFileIn(folder.Path()), nullptr);
    EXPECT_EQ(OpenCacheFileIn(folder.Join("missing")), nullptr);
}

TEST(ClientServerCacheTest, KindsWithoutAFolderAnswerNotFound) {
    int16_t volume = 0;
    int32_t id = 0;
    for (int16_t kind : {1, 2, 10, -1})
        EXPECT_EQ(openfolders::FindEngineFolderRef(kind, 0, &volume, &id), openfolders::kFolderNotFound) << kind;
    // With a first argument of 0 the folder type decides: the plugin type gives 10, a kind the
    // loop above finds to have no folder, and type 0 gives 9.
    EXPECT_EQ(openfolders::EngineFolderKindOf(0, openfolders::kMacPluginFolderType), 10);
    EXPECT_EQ(openfolders::EngineFolderKindOf(0, 0), 9);
    EXPECT_EQ(openfolders::EngineFolderKindOf(5, 0), 18);
}
