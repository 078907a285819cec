// Tests of the copies, moves and whole-file writes through temporary files,
// the folder searches and sound playback on ALSA's null device.
#include "platform/os/FileTransfer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/os/DirectorySearch.h"
#include "platform/os/Sound.h"
#include "tests/support/TempFolder.h"

namespace {

// Exercises file copies, moves and whole-file writes on real scratch folders, then the folder
// search and the sound player. The transfer tests look at three things after a call: the error
// number, the content at the target, and how many entries the folder holds, which exposes
// temporary files left behind. The sound test passes a small wave image from the parser to the
// playback, in the order open, write, drain.
std::string TransferText(const std::string& path) {
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// Hidden names are counted as well, while "." and ".." are skipped by the iterator. A leftover
// temporary file therefore raises the count whatever its name.
size_t TransferEntryCount(const std::string& folder) {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++n;
    return n;
}

TEST(FileTransferTest, WholeFileWritesReplaceAtomicallyWithTheirMode) {
    TempFolder folder("transfer");
    const std::string path = folder.Join("file");
    ASSERT_EQ(os::WriteFileAtomically(path.c_str(), "first", 5, 0600), 0);
    // The second write finds the file there and must replace both its content and its mode: 0600
    // becomes 0640.
    ASSERT_EQ(os::WriteFileAtomically(path.c_str(), "second", 6, 0640), 0);
    EXPECT_EQ(TransferText(path), "second");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // One entry means that neither write left its temporary file beside the target.
    EXPECT_EQ(TransferEntryCount(folder.Path()), 1u);
    // The parent folder "no" does not exist and is not created on the way.
    EXPECT_NE(os::WriteFileAtomically(folder.Join("no/folder").c_str(), "x", 1, 0600), 0);
}

TEST(FileTransferTest, CopiesCarryAttributesAndReplaceOnlyWhenAsked) {
    TempFolder folder("transfer");
    const std::string a = folder.Join("a"), b = folder.Join("b");
    std::ofstream(a) << "alpha";
    std::ofstream(b) << "beta";
    // Some file systems have no user attributes. The result is kept so that the check on the copy
    // is left out there instead of failing.
    const bool attributes = ::setxattr(a.c_str(), "user.test", "v", 1, 0) == 0;
    // Without leave to replace, the existing target is reported and keeps its content.
    EXPECT_EQ(os::CopyFileAtomically(a.c_str(), b.c_str(), false), EEXIST);
    EXPECT_EQ(TransferText(b), "beta");
    EXPECT_EQ(os::CopyFileAtomically(a.c_str(), b.c_str(), true), 0);
    EXPECT_EQ(TransferText(b), "alpha");
    char value[4] = {};
    if (attributes) {
        // getxattr returns the length of the value, here the single byte "v".
        EXPECT_EQ(::getxattr(b.c_str(), "user.test", value, sizeof value), 1);
    }
    EXPECT_EQ(os::CopyFileAtomically(folder.Path().c_str(), folder.Join("c").c_str(), false), EISDIR);
    EXPECT_EQ(os::CopyFileAtomically(folder.Join("none").c_str(), folder.Join("c").c_str(), false), ENOENT);
    // Still only a and b: the refused copies created neither the target "c" nor a temporary file.
    EXPECT_EQ(TransferEntryCount(folder.Path()), 2u);
    // A link copies what it leads to; a pipe is no file to copy.
    ASSERT_EQ(::symlink("a", folder.Join("toA").c_str()), 0);
    EXPECT_EQ(os::CopyFileAtomically(folder.Join("toA").c_str(), folder.Join("c").c_str(), false), 0);
    EXPECT_FALSE(std::filesystem::is_symlink(folder.Join("c")));
    EXPECT_EQ(TransferText(folder.Join("c")), "alpha");
    ASSERT_EQ(::mkfifo(folder.Join("pipe").c_str(), 0600), 0);
    // Nothing writes to this pipe, so a copy that opened it in blocking mode for reading would
    // hang the test rather than return.
    EXPECT_EQ(os::CopyFileAtomically(folder.Join("pipe").c_str(), folder.Join("d").c_str(), false), EINVAL);
    EXPECT_FALSE(std::filesystem::exists(folder.Join("d")));
}

// Over a copy's step (32 MB) and not a whole number of its buffers, copied
// within the scratch root's file system and onto the disk's (where the two
// differ the system refuses the copy and it goes through the buffer).
TEST(FileTransferTest, CopiesKeepEveryByteWithinAndAcrossFileSystems) {
    TempFolder folder("transfer");
    const std::string source = folder.Join("source");
    // 33554432 + 4099 = 33558531 bytes, so the last round of the copy is a partial one.
    std::vector<uint8_t> bytes((size_t(32) << 20) + 4099);
    // The second term changes the pattern from one 4096-byte block to the next: byte 0 is 0 and
    // byte 4096 is 1. A neighbouring block written twice or in the wrong place would thus show,
    // which a plain repeating pattern would hide.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 131 + i / 4096);
    ASSERT_TRUE(WriteWholeFile(source, bytes));
    ASSERT_EQ(::chmod(source.c_str(), 0640), 0);
    // On the disk whatever the scratch root is; removed however the test ends.
    struct DiskFolder {
        // Ends in the six X characters that mkdtemp requires and overwrites in place, so the same
        // string names the folder afterwards.
        std::string path = "/var/tmp/q7-transfer-XXXXXX";
        ~DiskFolder() {
            std::error_code ec;
            // While the path still ends in X, as the unfilled template does, nothing is removed.
            // The error code overload keeps the destructor from throwing.
            if (path.back() != 'X') std::filesystem::remove_all(path, ec);
        }
    } disk;
    ASSERT_NE(::mkdtemp(disk.path.data()), nullptr);
    for (const std::string& target : {folder.Join("copy"), disk.path + "/copy"}) {
        ASSERT_EQ(os::CopyFileAtomically(source.c_str(), target.c_str(), false), 0) << target;
        EXPECT_TRUE(ReadWholeBytes(target) == bytes) << target;
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u) << target;
        // The target exists since the copy above, so the same call is now refused, on either file
        // system.
        EXPECT_EQ(os::CopyFileAtomically(source.c_str(), target.c_str(), false), EEXIST) << target;
    }
    // The source and one copy; the second copy went to the disk folder, which is not counted here.
    EXPECT_EQ(TransferEntryCount(folder.Path()), 2u);
}

TEST(FileTransferTest, MovesRefuseAnythingInTheWay) {
    TempFolder folder("transfer");
    const std::string a = folder.Join("a"), link = folder.Join("link");
    std::ofstream(a) << "alpha";
    ASSERT_EQ(::symlink("nowhere", link.c_str()), 0);  // a dangling link is in the way too
    // The link leads nowhere, so a check that followed it would find the name free. The link
    // itself counts as taken.
    EXPECT_EQ(os::MoveEntry(a.c_str(), link.c_str()), EEXIST);
    EXPECT_EQ(TransferText(a), "alpha");
    EXPECT_EQ(os::MoveEntry(folder.Join("none").c_str(), folder.Join("x").c_str()), ENOENT);
    // The move renames the link and does not touch or need what it points to.
    ASSERT_EQ(os::MoveEntry(link.c_str(), folder.Join("link2").c_str()), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(folder.Join("link2")));
}

TEST(DirectorySearchTest, PatternsMatchByFnmatchOnly) {
    TempFolder folder("search");
    for (const char* name : {"a.txt", "b.TXT", "[x].txt", "a\\b"}) std::ofstream(folder.Join(name)) << name;
    os::DirectorySearch search;
    struct Case {
        const char* pattern;
        size_t matches;  // "." and ".." count where they match; "[x].txt" is a name like any
    };
    // Six names take part, four files plus "." and "..". "*.txt" skips b.TXT because case counts;
    // "?.*" finds a.txt, b.TXT and ".."; "[[]" is a set holding only "[", and the backslash stands
    // for itself instead of escaping the b.
    for (const Case& c : {Case{"*.txt", 2}, Case{"?.*", 3}, Case{"[[]x].txt", 1}, Case{"a\\b", 1}, Case{"*", 6}}) {
        const int32_t e = search.Open(folder.Path() + "/" + c.pattern);
        // A failed Open counts as no matches, so the count is read only after success. The one
        // search object is reused, and matches of an earlier pattern must not carry over.
        EXPECT_EQ(e == 0 ? search.MatchCount() : 0u, c.matches) << c.pattern;
    }
    EXPECT_EQ(search.Open(folder.Path() + "/*.none"), ENOENT);
    EXPECT_NE(search.Open(folder.Join("missing") + "/*"), 0);
}

TEST(SoundTest, WaveFilesPlayOnTheNullDevice) {
    std::vector<uint8_t> wave = {'R', 'I', 'F', 'F', 0, 0, 0,    0,    'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0,
                                 0,   0,   1,   0,   2, 0, 0x40, 0x1F, 0,   0,   0,   0,   0,   0,   4,   0,   16, 0,
                                 'd', 'a', 't', 'a', 8, 0, 0,    0,    1,   2,   3,   4,   5,   6,   7,   8};
    os::PcmFormat format;
    // The span owns no bytes, so the memory it views has to stay alive until the playback has
    // taken the samples.
    std::span<const uint8_t> samples;
    ASSERT_TRUE(os::ParseWaveFile(wave, &format, &samples));
    EXPECT_EQ(format.rate, 8000u);
    EXPECT_EQ(format.channels, 2);
    EXPECT_EQ(format.bitsPerSample, 16);
    // Two channels of 16 bits make 4 bytes a frame, so these 8 bytes are two frames.
    EXPECT_EQ(samples.size(), 8u);
    os::PcmPlayback playback;
    // ALSA's "null" device takes samples and discards them, so no sound hardware is needed. The
    // format must come from a successful parse.
    ASSERT_EQ(playback.Open("null", format), 0);
    EXPECT_EQ(playback.Write(samples), 0);
    EXPECT_EQ(playback.Drain(), 0);
    // A cut data chunk and a compressed format are refused.
    std::vector<uint8_t> cut(wave.begin(), wave.end() - 2);
    EXPECT_FALSE(os::ParseWaveFile(cut, &format, &samples));
    wave[20] = 2;
    EXPECT_FALSE(os::ParseWaveFile(wave, &format, &samples));
    // An unknown device gives a negative error, unlike the positive errno values of the file
    // calls.
    EXPECT_LT(playback.Open("no-such-device", format), 0);
}

}  // namespace
