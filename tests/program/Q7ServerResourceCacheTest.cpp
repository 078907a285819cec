// The resource cache on the real q7server: a client's catalog request 143
// brings the "Cache" folder of the structure's "Plugins" once a run and
// that of the structure's own folder at every request; removed items leave
// the cache and "Cache.xml", touched ones are packed under a new archive
// name, unchanged ones are never packed again, and the database's own
// files, the key and certificate and links leading out never reach an
// archive. Archives are unpacked here and compared with their sources.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/program/ServedProgram.h"
#include "tests/support/ClientRequests.h"
#include "tests/support/PathText.h"
#include "tests/support/TempFolder.h"
#include "toolbox/streams/archive/BlockCodecHooks.h"
#include "toolbox/streams/archive/BlockCodecInstaller.h"
#include "toolbox/streams/archive/VFileFolderUnStream.h"
#include "xml/ClientServerCache.h"

// A namespace of its own: the tests of this folder compile in one batch.
namespace q7server_cache {

namespace fs = std::filesystem;
using namespace program_test;
using namespace test_client;

constexpr int16_t kCatalogCode = 143;
constexpr int32_t kPlugins = 5, kStructureFolder = 8, kPlatformPlugins = 0;
constexpr int32_t kWindows = 0x10;
constexpr size_t kHeader = 66, kEntry = 84;

struct CatalogEntry {
    std::string name, target;
    uint32_t type = 0, creator = 0, modified = 0, size = 0, trailer = 0;
};

struct Catalog {
    size_t replySize = 0;
    int16_t count = -1;
    std::string server;
    std::vector<CatalogEntry> entries;
};

std::optional<Catalog> AskCatalog(LoggedInClient& c, int32_t request) {
    const auto r = c.Request(kCatalogCode, RequestData().Long(request));
    if (!r || r->status != 0) return std::nullopt;
    Catalog out;
    out.replySize = r->data.size();
    ReplyData d(r->data);
    out.count = d.Word();
    out.server = d.PStringSlot(64);
    for (int16_t i = 0; i < out.count; ++i) {
        CatalogEntry e;
        e.name = d.PStringSlot(32);
        e.target = d.PStringSlot(32);
        e.type = uint32_t(d.Long());
        e.creator = uint32_t(d.Long());
        e.modified = uint32_t(d.Long());
        e.size = uint32_t(d.Long());
        e.trailer = uint32_t(d.Long());
        out.entries.push_back(e);
    }
    return out;
}

// "Cache.xml" of a cache folder: archive name by item name, and each
// item's kind.
struct CacheListing {
    std::map<std::string, std::string> archiveOf;
    std::map<std::string, std::string> kindOf;
};

CacheListing ReadListing(const std::string& cache) {
    CacheListing out;
    auto file = xml::OpenCacheFileIn(cache);
    if (!file) return out;
    std::vector<std::string> archives, names, kinds, stamps;
    xml::ReadCacheList(*file, &archives, &names, &kinds, &stamps);
    for (size_t i = 0; i < archives.size(); ++i) {
        out.archiveOf[names[i]] = archives[i];
        out.kindOf[names[i]] = kinds[i];
    }
    return out;
}

std::set<std::string> FilesIn(const std::string& folder) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder))
        if (!e.is_directory()) out.insert(e.path().filename().string());
    return out;
}

using Tree = std::vector<std::pair<std::string, std::string>>;

// The archive unpacked into a fresh folder: what it holds, by path.
Tree Unpacked(const std::string& archive, const std::string& into) {
    fs::remove_all(into);
    VFileFolderUnStream unpacker;
    if (unpacker.SetArchivePath(test_support::Text(archive)) != 0) return {};
    VText destination = test_support::Text(into);
    if (unpacker.SetDestinationFolder(destination) != 0 || unpacker.Restore() != 0) return {};
    return ReadFolderTree(into);
}

// What a tree of the source holds, with its paths below the source's parent.
Tree SourceTree(const std::string& parent, const std::string& item) {
    Tree out;
    const std::string path = parent + "/" + item;
    if (!fs::is_directory(path)) return {{item, ReadWholeFile(path)}};
    for (const auto& [below, content] : ReadFolderTree(path)) out.emplace_back(item + "/" + below, content);
    return out;
}

struct ModifiedAt {
    int64_t seconds = 0, nanoseconds = 0;
    bool operator==(const ModifiedAt&) const = default;
};
ModifiedAt Modified(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return {st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

// Moves a file's modification date an hour on, as an editor's save would.
void Touch(const std::string& path) {
    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::hours(1));
}

struct InstalledCodecs {
    InstalledCodecs() { InstallBlockCodecs(); }
    ~InstalledCodecs() { SetBlockCodecTable(nullptr); }
};

class Q7ServerResourceCache : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(program.Made());
        folder = fs::path(program.Database()).parent_path().string();
        plugins = folder + "/Plugins";
        fs::create_directories(plugins + "/delta/inner");
        ASSERT_TRUE(WriteWholeFile(plugins + "/alpha.so", std::string(5000, 'a')));
        ASSERT_TRUE(WriteWholeFile(plugins + "/beta.rsr", "beta resources"));
        ASSERT_TRUE(WriteWholeFile(plugins + "/gamma.rsr", "gamma"));
        ASSERT_TRUE(WriteWholeFile(plugins + "/delta/one.txt", "one"));
        ASSERT_TRUE(WriteWholeFile(plugins + "/delta/inner/two.bin", std::string(3000, '\x02')));
        // Beside the structure: an ordinary file and folder, the key pair,
        // and links that lead out of the folder.
        ASSERT_TRUE(WriteWholeFile(folder + "/notes.txt", "first notes"));
        ASSERT_TRUE(WriteWholeFile(folder + "/cert.pem", "CERTIFICATE"));
        ASSERT_TRUE(WriteWholeFile(folder + "/key.pem", "PRIVATE KEY"));
        fs::create_directories(folder + "/Docs");
        ASSERT_TRUE(WriteWholeFile(folder + "/Docs/manual.txt", "manual"));
        ASSERT_TRUE(WriteWholeFile(outside.Join("secret.txt"), "outside secret"));
        fs::create_symlink(outside.Join("secret.txt"), folder + "/outside.txt");
        fs::create_symlink(outside.Join("secret.txt"), folder + "/Docs/leak.txt");
        fs::create_symlink(outside.Path(), folder + "/away");
        // Folders holding a backup or a key are not packed at all.
        fs::create_directories(folder + "/Backups");
        ASSERT_TRUE(WriteWholeFile(folder + "/Backups/Clinic[0001].QBK", "backup"));
        fs::create_directories(folder + "/Settings/ssl");
        ASSERT_TRUE(WriteWholeFile(folder + "/Settings/ssl/key.pem", "PRIVATE KEY"));
        ASSERT_TRUE(WriteWholeFile(folder + "/Settings/prefs.txt", "prefs"));
        port = program.Start();
        ASSERT_NE(port, 0) << program.Output();
    }

    ServedProgram program{"q7server-cache"};
    TempFolder outside{"cache-outside"};
    std::string folder, plugins;
    uint16_t port = 0;
    InstalledCodecs codecs;
};

// Every entry of the catalog is a file of the listed folder, its size
// stated; the reply is the header and 84 bytes an entry.
void ExpectCatalogOf(const Catalog& c, const std::string& listed) {
    EXPECT_EQ(c.replySize, kHeader + kEntry * size_t(c.count));
    EXPECT_FALSE(c.server.empty());
    std::set<std::string> names;
    for (const CatalogEntry& e : c.entries) {
        names.insert(e.name);
        EXPECT_EQ(e.size, fs::file_size(listed + "/" + e.name)) << e.name;
        EXPECT_EQ(e.trailer, 0xFFFFFFFFu);
        EXPECT_TRUE(e.target.empty());
    }
    EXPECT_EQ(names, FilesIn(listed));
}

TEST_F(Q7ServerResourceCache, PluginsCacheFollowsItsSourceOncePerRun) {
    const std::string cache = plugins + "/Cache";
    {
        LoggedInClient a(port);
        ASSERT_TRUE(a.ok) << a.loginStatus;
        const auto first = AskCatalog(a, kPlugins | kWindows);
        ASSERT_TRUE(first);
        ExpectCatalogOf(*first, cache);
        EXPECT_EQ(first->count, 5);  // four archives and "Cache.xml"
        const CacheListing listing = ReadListing(cache);
        ASSERT_EQ(listing.archiveOf.size(), 4u);
        EXPECT_EQ(listing.kindOf.at("delta"), "Folder");
        EXPECT_EQ(listing.kindOf.at("alpha.so"), "File");
        for (const auto& [name, archive] : listing.archiveOf) {
            SCOPED_TRACE(name);
            EXPECT_EQ(Unpacked(cache + "/" + archive, outside.Join("unpacked")), SourceTree(plugins, name));
        }
        // Within the run the cache is not brought up to date again.
        fs::remove(plugins + "/gamma.rsr");
        Touch(plugins + "/alpha.so");
        const ModifiedAt listSaved = Modified(cache + "/Cache.xml");
        const auto second = AskCatalog(a, kPlugins | kWindows);
        ASSERT_TRUE(second);
        EXPECT_EQ(second->count, 5);
        EXPECT_EQ(Modified(cache + "/Cache.xml"), listSaved);
        EXPECT_EQ(ReadListing(cache).archiveOf, listing.archiveOf);
    }
    const CacheListing before = ReadListing(cache);
    const ModifiedAt betaPacked = Modified(cache + "/" + before.archiveOf.at("beta.rsr"));
    ASSERT_TRUE(program.Stop());
    ASSERT_NE(program.Start(), 0) << program.Output();
    LoggedInClient b(program.Port());
    ASSERT_TRUE(b.ok) << b.loginStatus;
    // The next run: the removed plug-in leaves the cache and its list, the
    // touched one is packed anew under another name, the rest stays.
    const auto next = AskCatalog(b, kPlugins | kWindows);
    ASSERT_TRUE(next);
    ExpectCatalogOf(*next, cache);
    EXPECT_EQ(next->count, 4);
    const CacheListing after = ReadListing(cache);
    EXPECT_EQ(after.archiveOf.count("gamma.rsr"), 0u);
    EXPECT_FALSE(fs::exists(cache + "/" + before.archiveOf.at("gamma.rsr")));
    ASSERT_EQ(after.archiveOf.count("alpha.so"), 1u);
    EXPECT_NE(after.archiveOf.at("alpha.so"), before.archiveOf.at("alpha.so"));
    EXPECT_FALSE(fs::exists(cache + "/" + before.archiveOf.at("alpha.so")));
    EXPECT_EQ(Unpacked(cache + "/" + after.archiveOf.at("alpha.so"), outside.Join("unpacked")),
              SourceTree(plugins, "alpha.so"));
    EXPECT_EQ(after.archiveOf.at("beta.rsr"), before.archiveOf.at("beta.rsr"));
    EXPECT_EQ(after.archiveOf.at("delta"), before.archiveOf.at("delta"));
    EXPECT_EQ(Modified(cache + "/" + after.archiveOf.at("beta.rsr")), betaPacked);
    // Cut short, the request changes nothing.
    const auto cut = b.Request(kCatalogCode, RequestData().Word(kPlugins));
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->status, -50);
    EXPECT_TRUE(cut->data.empty());
}

TEST_F(Q7ServerResourceCache, StructureFolderCacheAtEveryRequestWithoutTheDatabaseFiles) {
    const std::string cache = folder + "/Cache";
    LoggedInClient a(port);
    ASSERT_TRUE(a.ok) << a.loginStatus;
    const auto first = AskCatalog(a, kStructureFolder | kWindows);
    ASSERT_TRUE(first);
    ExpectCatalogOf(*first, cache);
    const CacheListing listing = ReadListing(cache);
    std::set<std::string> items;
    for (const auto& [name, archive] : listing.archiveOf) items.insert(name);
    // The ordinary file and the two folders; no database file, no key or
    // certificate, no folder holding one, no link, not the cache itself.
    EXPECT_EQ(items, (std::set<std::string>{"Docs", "Plugins", "notes.txt"}));
    EXPECT_EQ(first->count, 4);
    EXPECT_EQ(Unpacked(cache + "/" + listing.archiveOf.at("notes.txt"), outside.Join("unpacked")),
              SourceTree(folder, "notes.txt"));
    // The link inside "Docs" that leads out is not in its archive.
    EXPECT_EQ(Unpacked(cache + "/" + listing.archiveOf.at("Docs"), outside.Join("unpacked")),
              (Tree{{"Docs/manual.txt", "manual"}}));

    // Nothing changed: the second request writes nothing.
    const std::set<std::string> files = FilesIn(cache);
    std::map<std::string, ModifiedAt> dates;
    for (const std::string& f : files) dates[f] = Modified(cache + "/" + f);
    const auto second = AskCatalog(a, kStructureFolder | kWindows);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->count, first->count);
    EXPECT_EQ(FilesIn(cache), files);
    for (const std::string& f : files) EXPECT_EQ(Modified(cache + "/" + f), dates[f]) << f;

    // A change beside the structure is taken at the very next request.
    ASSERT_TRUE(WriteWholeFile(folder + "/notes.txt", "second notes, longer"));
    Touch(folder + "/notes.txt");
    const auto third = AskCatalog(a, kStructureFolder | kWindows);
    ASSERT_TRUE(third);
    ExpectCatalogOf(*third, cache);
    const CacheListing changed = ReadListing(cache);
    EXPECT_NE(changed.archiveOf.at("notes.txt"), listing.archiveOf.at("notes.txt"));
    EXPECT_FALSE(fs::exists(cache + "/" + listing.archiveOf.at("notes.txt")));
    EXPECT_EQ(Unpacked(cache + "/" + changed.archiveOf.at("notes.txt"), outside.Join("unpacked")),
              SourceTree(folder, "notes.txt"));
    EXPECT_EQ(changed.archiveOf.at("Docs"), listing.archiveOf.at("Docs"));

    // The cache changed by hand: a lost archive is packed again, a stray
    // file goes.
    ASSERT_TRUE(fs::remove(cache + "/" + changed.archiveOf.at("Docs")));
    ASSERT_TRUE(WriteWholeFile(cache + "/stray.bin", "stray"));
    const auto fourth = AskCatalog(a, kStructureFolder | kWindows);
    ASSERT_TRUE(fourth);
    ExpectCatalogOf(*fourth, cache);
    EXPECT_FALSE(fs::exists(cache + "/stray.bin"));
    const CacheListing repaired = ReadListing(cache);
    ASSERT_EQ(repaired.archiveOf.count("Docs"), 1u);
    EXPECT_EQ(Unpacked(cache + "/" + repaired.archiveOf.at("Docs"), outside.Join("unpacked")),
              (Tree{{"Docs/manual.txt", "manual"}}));
    EXPECT_EQ(repaired.archiveOf.at("notes.txt"), changed.archiveOf.at("notes.txt"));
}

TEST_F(Q7ServerResourceCache, MacCatalogListsOnlyResourceFiles) {
    const std::string mac = folder + "/MacQ7X";
    const std::string windows = folder + "/WinQ7X";
    fs::create_directories(mac + "/folder.rsr");
    fs::create_directories(windows);
    ASSERT_TRUE(WriteWholeFile(mac + "/one.rsr", "one"));
    ASSERT_TRUE(WriteWholeFile(mac + "/Two.RSR", "two two"));
    ASSERT_TRUE(WriteWholeFile(mac + "/three.txt", "three"));
    ASSERT_TRUE(WriteWholeFile(windows + "/four.dll", "four"));
    ASSERT_TRUE(WriteWholeFile(windows + "/five.rsr", "five"));
    LoggedInClient a(port);
    ASSERT_TRUE(a.ok) << a.loginStatus;
    const auto macs = AskCatalog(a, kPlatformPlugins);
    ASSERT_TRUE(macs);
    std::set<std::string> names;
    for (const CatalogEntry& e : macs->entries) names.insert(e.name);
    EXPECT_EQ(names, (std::set<std::string>{"Two.RSR", "one.rsr"}));
    EXPECT_EQ(macs->replySize, kHeader + 2 * kEntry);
    // A plug-in rewritten in place is listed as it now is.
    {
        std::ofstream rewrite(mac + "/one.rsr", std::ios::binary | std::ios::in | std::ios::out);
        rewrite << "one, rewritten in place";
    }
    const auto again = AskCatalog(a, kPlatformPlugins);
    ASSERT_TRUE(again);
    ASSERT_EQ(again->count, 2);
    for (const CatalogEntry& e : again->entries) EXPECT_EQ(e.size, fs::file_size(mac + "/" + e.name)) << e.name;
    const auto windowsCatalog = AskCatalog(a, kPlatformPlugins | kWindows);
    ASSERT_TRUE(windowsCatalog);
    ExpectCatalogOf(*windowsCatalog, windows);
    EXPECT_EQ(windowsCatalog->count, 2);
    // A kind that lists nothing answers the header alone.
    const auto none = AskCatalog(a, 12 | kWindows);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->count, 0);
    EXPECT_EQ(none->replySize, kHeader);
}

}  // namespace q7server_cache
