// The POSIX file calls: 64-bit offsets, sharing modes, short writes, links
// and attributes. The toolbox layer's file manager over them is tested with
// that layer (tests/platform/toolbox/FileManagerTest.cpp).
#include <gtest/gtest.h>

#include <sys/uio.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <vector>
#include <filesystem>
#include <string>

#include "platform/os/Files.h"
#include "tests/support/TempFolder.h"

namespace {

// Drives the file calls on descriptors and paths in scratch folders and compares their errno
// results, the transferred counts and the resulting sizes. The calls return 0 or an error number
// and hand results back through pointers, so a short transfer can report both an error and a
// count. Several tests start from a small file made by the helper here, which creates it
// exclusively and so fails if the name is taken. Injected write failures are a setting shared by
// later writes and must be switched off again after use.
int32_t CreateFile(const std::string& path, const std::string& content) {
    int32_t fd = -1;
    int32_t e = os::OpenFile(path.c_str(), os::FileAccess::kReadWrite, os::FileSharing::kAll, true, &fd);
    if (e != 0) return e;
    size_t done = 0;
    e = os::WriteFileAt(fd, content.data(), content.size(), 0, &done);
    // Closed before the result of the write is returned, so a failed write does not leak the
    // descriptor.
    os::CloseFile(fd);
    return e;
}

TEST(FilesTest, TransfersAtOffsetsBeyondFourGigabytes) {
    TempFolder dir{"files"};
    std::string path = dir.Join("big");
    int32_t fd = -1;
    ASSERT_EQ(os::OpenFile(path.c_str(), os::FileAccess::kReadWrite, os::FileSharing::kAll, true, &fd), 0);
    // 5 * 2^30 = 5368709120, above the 4294967296 that 32 bits can count. Only four bytes are
    // written there; the space before them is a hole that reads as zeros.
    const int64_t far = int64_t(5) << 30;
    size_t done = 0;
    ASSERT_EQ(os::WriteFileAt(fd, "tail", 4, far, &done), 0);
    EXPECT_EQ(done, 4u);
    int64_t size = 0;
    ASSERT_EQ(os::GetFileSize(fd, &size), 0);
    EXPECT_EQ(size, far + 4);
    char back[8] = {};
    // Asks for 8 bytes where 4 are left. The call succeeds, so a caller has to look at the count
    // to notice the end.
    ASSERT_EQ(os::ReadFileAt(fd, back, sizeof back, far, &done), 0);
    EXPECT_EQ(done, 4u);  // the end is not an error
    EXPECT_EQ(std::string(back, 4), "tail");
    ASSERT_EQ(os::SetFileSize(fd, 10), 0);
    EXPECT_EQ(os::GetFileSizeOfPath(path.c_str(), &size), 0);
    EXPECT_EQ(size, 10);
    EXPECT_EQ(os::CloseFile(fd), 0);
    // The fourth argument asks for a new file, so an existing one is refused even for reading. The
    // variable still holds the number of the closed descriptor; it must come back as -1 so that
    // nobody closes that number twice.
    EXPECT_EQ(os::OpenFile(path.c_str(), os::FileAccess::kRead, os::FileSharing::kAll, true, &fd), EEXIST);
    EXPECT_EQ(fd, -1);
}

TEST(FilesTest, SharingModesRefuseConflictingWriters) {
    TempFolder dir{"files"};
    std::string path = dir.Join("shared");
    ASSERT_EQ(CreateFile(path, "x"), 0);
    struct Case {
        os::FileSharing first;
        os::FileSharing second;
        bool secondIsWriter;
        int32_t expected;
    };
    // Writers get along only if both share with writers; one side denying is enough for a refusal,
    // whichever came first. A reader that allows everything may join a writer that denies other
    // writers.
    const Case cases[] = {
        {os::FileSharing::kDenyWrite, os::FileSharing::kDenyWrite, true, EWOULDBLOCK},
        {os::FileSharing::kDenyWrite, os::FileSharing::kShareWriters, true, EWOULDBLOCK},
        {os::FileSharing::kShareWriters, os::FileSharing::kDenyWrite, true, EWOULDBLOCK},
        {os::FileSharing::kShareWriters, os::FileSharing::kShareWriters, true, 0},
        {os::FileSharing::kDenyWrite, os::FileSharing::kAll, false, 0},
    };
    for (const Case& c : cases) {
        int32_t a = -1;
        int32_t b = -1;
        // This descriptor stays open during the second attempt, since the conflict lasts only
        // while the first is held. Both opens happen in one process, so the refusal has to work
        // between descriptors, not just between processes.
        ASSERT_EQ(os::OpenFile(path.c_str(), os::FileAccess::kReadWrite, c.first, false, &a), 0);
        os::FileAccess access = c.secondIsWriter ? os::FileAccess::kReadWrite : os::FileAccess::kRead;
        EXPECT_EQ(os::OpenFile(path.c_str(), access, c.second, false, &b), c.expected);
        // A refused open must leave no usable descriptor behind, and a granted one must deliver
        // it.
        EXPECT_EQ(b >= 0, c.expected == 0);
        if (b >= 0) os::CloseFile(b);
        os::CloseFile(a);
    }
}

TEST(FilesTest, ShortAndFullWritesAreReported) {
    TempFolder dir{"files"};
    std::string path = dir.Join("short");
    int32_t fd = -1;
    ASSERT_EQ(os::OpenFile(path.c_str(), os::FileAccess::kWrite, os::FileSharing::kAll, true, &fd), 0);
    size_t done = 0;
    // The number names the write that fails: the first passes, the second stores half of its 4
    // bytes and reports a full disk with a count of 2.
    os::FailWritesAfter(2);
    EXPECT_EQ(os::WriteFileAt(fd, "abcd", 4, 0, &done), 0);
    EXPECT_EQ(os::WriteFileAt(fd, "efgh", 4, 4, &done), ENOSPC);
    EXPECT_EQ(done, 2u);
    // Zero turns the failures off. The repeated write then starts at offset 4 again and covers the
    // two bytes already stored.
    os::FailWritesAfter(0);
    EXPECT_EQ(os::WriteFileAt(fd, "efgh", 4, 4, &done), 0);
    os::CloseFile(fd);

    // On Linux this device answers writes with "no space left", which tests the real error path.
    // It is opened as existing, without creation, and passed over where it is not writable.
    if (access("/dev/full", W_OK) == 0) {
        ASSERT_EQ(os::OpenFile("/dev/full", os::FileAccess::kWrite, os::FileSharing::kAll, false, &fd), 0);
        EXPECT_EQ(os::WriteFileAt(fd, "abcd", 4, 0, &done), ENOSPC);
        os::CloseFile(fd);
    }
}

// Parts written one after another whatever their number and lengths (more
// than one call takes, empty ones among them), and a short write stopping
// at half the whole as a plain write does.
TEST(FilesTest, GatheredWritesLayThePartsEndToEnd) {
    TempFolder dir{"files"};
    const std::string path = dir.Join("gathered");
    int32_t fd = -1;
    ASSERT_EQ(os::OpenFile(path.c_str(), os::FileAccess::kReadWrite, os::FileSharing::kAll, true, &fd), 0);
    std::string bytes;
    for (int i = 0; i < 40000; ++i) bytes.push_back(char('a' + i % 23));
    for (const size_t partCount : {size_t(1), size_t(7), size_t(2500)}) {
        SCOPED_TRACE(partCount);
        std::vector<struct iovec> parts;
        for (size_t i = 0, at = 0; i < partCount; ++i) {
            // The last part takes whatever is left, so the lengths always add up to 40000. With 7
            // parts they are 1, 2, 0, 4, 5, 6 and 39982. With 2500 parts the list exceeds the 1024
            // that Linux accepts in one call, so it has to be split.
            const size_t n = i + 1 == partCount ? bytes.size() - at : (i % 5 == 2 ? 0 : std::min<size_t>(i % 9 + 1, bytes.size() - at));
            parts.push_back({bytes.data() + at, n});
            at += n;
        }
        size_t done = 0;
        // Starts at 10 rather than 0, so that an offset lost between the partial calls would
        // misplace the bytes.
        ASSERT_EQ(os::WriteFileGatheredAt(fd, parts.data(), int32_t(parts.size()), 10, &done), 0);
        EXPECT_EQ(done, bytes.size());
        std::string back(bytes.size(), '\0');
        ASSERT_EQ(os::ReadFileAt(fd, back.data(), back.size(), 10, &done), 0);
        EXPECT_EQ(back, bytes);
    }
    // Emptied first, so that the size read at the end comes from the failing write alone.
    ASSERT_EQ(os::SetFileSize(fd, 0), 0);
    // 3 + 5 = 8 bytes, and half of that is 4: the stop falls inside the second part, after its
    // first byte.
    struct iovec parts[] = {{bytes.data(), 3}, {bytes.data() + 3, 5}};
    size_t done = 0;
    os::FailWritesAfter(1);
    EXPECT_EQ(os::WriteFileGatheredAt(fd, parts, 2, 0, &done), ENOSPC);
    os::FailWritesAfter(0);
    EXPECT_EQ(done, 4u);
    int64_t size = 0;
    ASSERT_EQ(os::GetFileSize(fd, &size), 0);
    EXPECT_EQ(size, 4);
    os::CloseFile(fd);
}

// Asking for a write-out early changes nothing that is read back and is
// no failure where there is nothing to write out: a file's bytes and size
// stay as written (a range past its end too), a pipe answers 0.
TEST(FilesTest, StartingAWriteOutLeavesTheFileAsWritten) {
    TempFolder dir{"files"};
    const std::string path = dir.Join("written-out");
    // 12305 bytes, three blocks of 4096 and a remainder, so the end of the file is not on a block
    // boundary.
    const std::string bytes(3 * 4096 + 17, 'w');
    ASSERT_EQ(CreateFile(path, bytes), 0);
    int32_t fd = -1;
    ASSERT_EQ(os::OpenFile(path.c_str(), os::FileAccess::kReadWrite, os::FileSharing::kAll, false, &fd), 0);
    const struct {
        int64_t offset, count;
    } ranges[] = {{0, 4096}, {4096, 8192}, {0, int64_t(bytes.size())}, {8192, int64_t(1) << 20}, {0, 0}, {-1, 10}};
    // The ranges include an empty one, one that runs far past the end and one with a negative
    // offset. The answer is 0 for them as well, and the size check shows that the file was not
    // extended.
    for (const auto& range : ranges) {
        SCOPED_TRACE(range.offset);
        EXPECT_EQ(os::StartWritingOut(fd, range.offset, range.count), 0);
        int64_t size = 0;
        ASSERT_EQ(os::GetFileSize(fd, &size), 0);
        EXPECT_EQ(size, int64_t(bytes.size()));
    }
    EXPECT_EQ(os::SyncFileData(fd), 0);
    std::string back(bytes.size(), '\0');
    size_t done = 0;
    ASSERT_EQ(os::ReadFileAt(fd, back.data(), back.size(), 0, &done), 0);
    EXPECT_EQ(back, bytes);
    os::CloseFile(fd);
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    EXPECT_EQ(os::StartWritingOut(pipeEnds[1], 0, 4096), 0);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

TEST(FilesTest, RenameLinksAndAttributes) {
    TempFolder dir{"files"};
    std::string a = dir.Join("a");
    std::string b = dir.Join("b");
    ASSERT_EQ(CreateFile(a, "A"), 0);
    ASSERT_EQ(CreateFile(b, "B"), 0);
    EXPECT_EQ(os::RenameFileNoReplace(a.c_str(), b.c_str()), EEXIST);
    int64_t size = 0;
    // The refused rename left the source in place, which the next rename depends on.
    EXPECT_EQ(os::GetFileSizeOfPath(a.c_str(), &size), 0);
    EXPECT_EQ(os::RenameFileNoReplace(a.c_str(), (dir.Join("c")).c_str()), 0);
    EXPECT_EQ(os::DeleteFile((dir.Join("c")).c_str()), 0);
    EXPECT_EQ(os::DeleteFile((dir.Join("c")).c_str()), ENOENT);

    std::string link = dir.Join("link");
    // The target is stored as given, relative to the link's folder, and ReadLink returns the same
    // text unresolved.
    ASSERT_EQ(os::MakeSymbolicLink("b", link.c_str()), 0);
    EXPECT_TRUE(os::IsSymbolicLink(link.c_str()));
    EXPECT_FALSE(os::IsSymbolicLink(b.c_str()));
    std::string target;
    EXPECT_EQ(os::ReadLink(link.c_str(), &target), 0);
    EXPECT_EQ(target, "b");
    // An ordinary file has no target to read; that is EINVAL, not a missing file.
    EXPECT_EQ(os::ReadLink(b.c_str(), &target), EINVAL);

    char buffer[4];
    size_t got = 0;
    int32_t e = os::SetAttribute(b.c_str(), "user.q7test", "12345", 5);
    // The skip ends the test at once, so the checks of times and volume space below do not run on
    // such a file system.
    if (e == ENOTSUP) GTEST_SKIP() << "no user attributes here";
    ASSERT_EQ(e, 0);
    // The value has 5 bytes and the buffer 4. The call fails but still reports the full length, so
    // a caller can retry with enough room.
    EXPECT_EQ(os::GetAttribute(b.c_str(), "user.q7test", buffer, sizeof buffer, &got), ERANGE);
    EXPECT_EQ(got, 5u);
    EXPECT_EQ(os::GetAttribute(b.c_str(), "user.other", buffer, sizeof buffer, &got), ENODATA);

    os::FileTimes times;
    EXPECT_EQ(os::GetFileTimes(b.c_str(), &times), 0);
    EXPECT_GT(times.modified, 0);
    EXPECT_GT(times.created, 0);
    uint64_t freeBytes = 0;
    uint64_t totalBytes = 0;
    EXPECT_EQ(os::GetVolumeSpace(dir.Path().c_str(), &freeBytes, &totalBytes), 0);
    EXPECT_GT(totalBytes, 0u);
    // Only relations are checked, because the free space can change at any moment.
    EXPECT_LE(freeBytes, totalBytes);
}

}  // namespace
