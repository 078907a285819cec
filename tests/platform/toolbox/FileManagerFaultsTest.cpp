// Fault injection of the toolbox file calls: the n-th read, write or flush
// from now fails with a chosen error, once or several times in a row.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/toolbox/FileManager.h"
#include "tests/support/TempFolder.h"

namespace {

class FileManagerFaultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fFolder.Ok());
        const std::string path = fFolder.Join("f");
        ASSERT_TRUE(WriteWholeFile(path, "0123456789"));
        ASSERT_EQ(mac::OpenFileByPath(path.c_str(), mac::fsRdWrPerm, &fRef), mac::noErr);
    }
    void TearDown() override {
        mac::ClearFileCallFailures();
        mac::FSClose(fRef);
    }

    OSErr Read(char* out) {
        int32_t count = 2;
        return mac::FSRead(fRef, &count, out);
    }

    TempFolder fFolder{"filefaults"};
    int16_t fRef = 0;
};

TEST_F(FileManagerFaultsTest, NthCallFailsTheGivenTimesWithoutMoving) {
    mac::FailFileCallAfter(mac::FileCallKind::kRead, 2, mac::ioErr, 2);
    char bytes[2] = {};
    EXPECT_EQ(Read(bytes), mac::noErr);
    EXPECT_EQ(Read(bytes), mac::ioErr);
    EXPECT_EQ(Read(bytes), mac::ioErr);
    int64_t mark = 0;
    mac::GetFPos(fRef, &mark);
    EXPECT_EQ(mark, 2);
    EXPECT_EQ(Read(bytes), mac::noErr);
    EXPECT_EQ(bytes[0], '2');

    // Kinds are independent; a disarmed kind never fails.
    mac::FailFileCallAfter(mac::FileCallKind::kWrite, 1, mac::dskFulErr);
    EXPECT_EQ(mac::FlushFile(fRef), mac::noErr);
    int32_t count = 1;
    EXPECT_EQ(mac::FSWrite(fRef, &count, "x"), mac::dskFulErr);
    EXPECT_EQ(count, 0);
    count = 1;
    EXPECT_EQ(mac::FSWrite(fRef, &count, "x"), mac::noErr);

    {
        mac::ScopedFileCallFailure flush(mac::FileCallKind::kFlush, 1, mac::ioErr);
        EXPECT_EQ(mac::FlushFile(fRef), mac::ioErr);
        mac::FailFileCallAfter(mac::FileCallKind::kFlush, 1, mac::ioErr);
    }
    EXPECT_EQ(mac::FlushFile(fRef), mac::noErr);
    // An unknown reference is refused before any injected failure counts.
    mac::FailFileCallAfter(mac::FileCallKind::kRead, 1, mac::ioErr);
    count = 2;
    EXPECT_EQ(mac::FSRead(0, &count, bytes), mac::rfNumErr);
    EXPECT_EQ(Read(bytes), mac::ioErr);
}

// The file-size limit as the disk being full: a write that reaches it
// moves the bytes that fit and answers dskFulErr, and one past it none.
TEST_F(FileManagerFaultsTest, AWritePastTheFileSizeLimitIsShortAndTheDiskFull) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{16, 16};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        int32_t count = 10;
        mac::SetFPos(fRef, mac::fsFromStart, 10);
        const OSErr err = mac::FSWrite(fRef, &count, "abcdefghij");
        int32_t after = 4;
        const OSErr past = mac::FSWrite(fRef, &after, "klmn");
        ::_exit(err == mac::dskFulErr && count == 6 && past == mac::dskFulErr && after == 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadWholeFile(fFolder.Join("f")), "0123456789abcdef");
}

}  // namespace
