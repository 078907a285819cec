// The folder archive over the real block codecs: every combination of
// compression, redundancy and interlacing, on small segments, restores a
// random tree byte for byte; a check of a damaged archive finds the damage
// and writes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/support/PathText.h"
#include "tests/support/TempFolder.h"
#include "toolbox/streams/archive/BlockCodecHooks.h"
#include "toolbox/streams/archive/BlockCodecInstaller.h"
#include "toolbox/streams/archive/VFileFolderStream.h"
#include "toolbox/streams/archive/VFileFolderUnStream.h"

namespace fs = std::filesystem;

namespace {

using test_support::Native;
using test_support::Text;

using TreeContent = std::vector<std::pair<std::string, std::string>>;

// Files of text-like, random and empty content in nested folders.
void MakeRandomTree(const std::string& root, uint32_t seed, int files) {
    // The fixed seed gives the same tree on each run, so a failing combination can be repeated.
    std::mt19937 random(seed);
    const char* folders[] = {"", "a/", "a/b/", "c/"};
    for (int i = 0; i < files; ++i) {
        std::string folder = root + "/" + folders[random() % 4];
        fs::create_directories(folder);
        // File 0 is empty, whatever the seed; the others hold 0 to 49999 bytes.
        size_t size = i == 0 ? 0 : random() % 50000;
        std::string content(size, '\0');
        bool text = random() % 2 == 0;
        for (char& c : content) c = text ? "the quick brown fox "[random() % 20] : char(random());
        ASSERT_TRUE(WriteWholeFile(folder + "f" + std::to_string(i) + ".dat", content));
    }
}

// The destructor takes the codecs out again even when an ASSERT leaves the test early, so tests
// that count on stored blocks do not inherit them.
struct InstalledCodecs {
    InstalledCodecs() { InstallBlockCodecs(); }
    ~InstalledCodecs() { SetBlockCodecTable(nullptr); }
};

// A setup error returns before first is filled. Once Pack has run, first is filled whether or not
// packing worked.
int16_t Pack(const std::string& folder, const std::string& archive, int32_t compression, int32_t r, int32_t n,
             int32_t segment, std::string* first) {
    VFileFolderStream packer;
    packer.SetCompression(compression);
    packer.SetRedundancy(r);
    packer.SetInterlacing(n);
    packer.SetSegmentSize(segment);
    VText path = Text(folder);
    if (int16_t e = packer.AddFolder(path); e != 0) return e;
    if (int16_t e = packer.SetArchivePath(Text(archive)); e != 0) return e;
    int16_t error = packer.Pack();
    VText firstPath;
    packer.GetFirstPath(firstPath);
    *first = Native(firstPath);
    return error;
}

// An empty destination leaves SetDestinationFolder uncalled, which turns the restore into a check
// that reads the archive and writes no files.
int16_t Restore(const std::string& archive, const std::string& destination) {
    VFileFolderUnStream unpacker;
    unpacker.SetArchivePath(Text(archive));
    if (!destination.empty()) {
        VText d = Text(destination);
        if (int16_t e = unpacker.SetDestinationFolder(d); e != 0) return e;
    }
    return unpacker.Restore();
}

}  // namespace

TEST(FolderArchiveRoundTrip, EverySettingRestoresTheTree) {
    InstalledCodecs codecs;
    TempFolder temp("archive-matrix");
    MakeRandomTree(temp.Join("src/tree"), 7, 5);
    TreeContent original = ReadFolderTree(temp.Join("src/tree"));
    // The loops make 3 x 4 x 4 = 48 combinations, all compared with one snapshot of the source
    // tree.
    for (int32_t compression : {kFolderCompressionNone, kFolderCompressionFast, kFolderCompressionCompact}) {
        for (int32_t r : {0, 8, 16, 32}) {
            for (int32_t n : {0, 16, 32, 64}) {
                SCOPED_TRACE(testing::Message() << "compression " << compression << " R" << r << " N" << n);
                // Parts or restored files left by the previous combination could satisfy the
                // checks below, so both folders go first.
                fs::remove_all(temp.Join("out"));
                fs::remove_all(temp.Join("restore"));
                std::string first;
                ASSERT_EQ(Pack(temp.Join("src/tree"), temp.Join("out/x.q7a"), compression, r, n, 65536, &first), 0);
                EXPECT_TRUE(fs::exists(temp.Join("out/x.part002.q7a")));  // small segments split it
                // The check run comes before the real one, on the same archive, so both ways of
                // reading are tried for each setting.
                ASSERT_EQ(Restore(first, ""), 0);
                ASSERT_EQ(Restore(first, temp.Join("restore")), 0);
                EXPECT_EQ(ReadFolderTree(temp.Join("restore/tree")), original);
            }
        }
    }
}

TEST(FolderArchiveRoundTrip, CheckOfADamagedArchiveWritesNothing) {
    InstalledCodecs codecs;
    TempFolder temp("archive-damage");
    MakeRandomTree(temp.Join("src/tree"), 11, 9);
    struct Case {
        int32_t compression, r, n;
    };
    for (Case c : {Case{kFolderCompressionCompact, 0, 0}, Case{kFolderCompressionFast, 8, 16}}) {
        SCOPED_TRACE(testing::Message() << "compression " << c.compression << " R" << c.r);
        fs::remove_all(temp.Join("out"));
        std::string first;
        // Segment size 0 keeps the archive in one file, so the damage below and the size test both
        // concern the whole archive.
        ASSERT_EQ(Pack(temp.Join("src/tree"), temp.Join("out/x.q7a"), c.compression, c.r, c.n, 0, &first), 0);
        std::string bytes = ReadWholeFile(first);
        // A run of damage longer than the interlacing can spread thin enough
        // for the redundancy to rebuild.
        ASSERT_GT(bytes.size(), 80000u);
        // One byte in every 512 is changed over 40000 bytes, 79 in all. XOR with a nonzero value
        // is sure to alter each of them. With more than 80000 bytes the run starts at a quarter
        // and ends before the end of the string.
        for (size_t at = bytes.size() / 4; at < bytes.size() / 4 + 40000; at += 512) bytes[at] ^= 0x5A;
        ASSERT_TRUE(WriteWholeFile(first, bytes));
        // Taken after the damage is written and over the whole temporary folder, so a stray file
        // shows up wherever it lands.
        TreeContent before = ReadFolderTree(temp.Path());
        EXPECT_EQ(Restore(first, ""), kStreamErrDamaged);
        EXPECT_EQ(ReadFolderTree(temp.Path()), before);
    }
}
