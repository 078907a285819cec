// The POSIX path calls: length limits, kinds and dates, access checks, the
// shared-access mode bits, realpath without PATH and the desktop opener.
#include "platform/os/Paths.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include "tests/support/TempFolder.h"

namespace {

// Exercises the path calls on real files, with a fixture that hands each test a temporary folder
// and a way to make files of an exact mode. Results are compared with what stat, realpath and the
// effective ids say. The shared group, the current directory and the display variables belong to
// the whole process, so they are put back after use: the group in TearDown, the others at the end
// of the test that changes them.
class PathsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fTemp.Ok());
        fDir = fTemp.Path();
    }
    void TearDown() override { os::SetSharedGroup(nullptr); }
    std::string MakeFile(const std::string& name, mode_t mode) {
        std::string p = fDir + "/" + name;
        // The temporary stream is closed at the end of this statement, so the five bytes are
        // written before a mode such as 0444 takes write access away.
        std::ofstream(p) << "hello";
        // The umask trims the mode a file is created with; an explicit chmod sets exactly the bits
        // asked for.
        chmod(p.c_str(), mode);
        return p;
    }
    static mode_t ModeOf(const std::string& p) {
        struct stat st;
        // The mask keeps the permission and set-id bits and drops the file type. A failed stat
        // gives 0, which matches none of the expected modes.
        return stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
    }
    TempFolder fTemp{"paths"};
    std::string fDir;
};

TEST_F(PathsTest, LengthLimits) {
    struct Case {
        std::string path;
        bool valid;
    };
    // Two limits apply: 255 bytes for one name and 4095 for the whole path. The 255 + 2 + 255 + 1
    // = 513 byte case passes because slashes split it into two names that each fit, while the rows
    // of slashes hold no name at all and test the total alone.
    const Case cases[] = {
        {"", false},
        {"/a/b", true},
        {"/" + std::string(255, 'n'), true},
        {"/" + std::string(256, 'n') + "/x", false},
        {std::string(255, 'n'), true},
        {std::string(256, 'n'), false},
        {"a/" + std::string(255, 'n'), true},
        {"/a/" + std::string(256, 'n'), false},
        {std::string(255, 'n') + "//" + std::string(255, 'm') + "/", true},
        {std::string(4095, '/'), true},
        {std::string(4096, '/'), false},
    };
    // The size is printed on failure, as the paths run to thousands of characters.
    for (const Case& c : cases) EXPECT_EQ(os::IsPathLengthValid(c.path.c_str()), c.valid) << c.path.size();
    EXPECT_FALSE(os::IsPathLengthValid(nullptr));

    os::PathInfo info;
    std::string longName = fDir + "/" + std::string(300, 'x');
    EXPECT_EQ(os::GetPathInfo(longName.c_str(), &info), ENAMETOOLONG);
    EXPECT_EQ(info.kind, os::PathKind::kNone);
    // The buffer starts uninitialised, so the empty result below shows that a failing RealPath
    // still writes a terminator.
    char out[64];
    EXPECT_EQ(os::RealPath(longName.c_str(), out, sizeof out), ENAMETOOLONG);
    EXPECT_STREQ(out, "");
}

TEST_F(PathsTest, KindsSizesAndDates) {
    std::string file = MakeFile("f.txt", 0644);
    os::PathInfo info;
    ASSERT_EQ(os::GetPathInfo(file.c_str(), &info), 0);
    EXPECT_EQ(info.kind, os::PathKind::kFile);
    EXPECT_EQ(info.size, 5);
    EXPECT_GT(info.created.seconds, 0);

    // Known times come back to the second.
    struct timespec times[2] = {{978307200 + 5, 0}, {1000000000, 250}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    ASSERT_EQ(os::GetPathInfo(file.c_str(), &info), 0);
    EXPECT_EQ(info.accessed.seconds, 978307205);
    EXPECT_EQ(info.modified.seconds, 1000000000);
    EXPECT_EQ(info.modified.nanoseconds, 250);

    ASSERT_EQ(os::GetPathInfo(fDir.c_str(), &info), 0);
    EXPECT_EQ(info.kind, os::PathKind::kFolder);

    std::string missing = fDir + "/none";
    EXPECT_EQ(os::GetPathInfo(missing.c_str(), &info), ENOENT);
    // The struct still held the folder's answer from the call before, so kNone shows that a
    // failure resets the kind.
    EXPECT_EQ(info.kind, os::PathKind::kNone);
    EXPECT_EQ(os::GetPathInfo("", &info), ENOENT);
}

TEST_F(PathsTest, AccessChecksUseEffectiveIds) {
    std::string file = MakeFile("rw", 0644);
    EXPECT_TRUE(os::CanRead(file.c_str()));
    EXPECT_TRUE(os::CanWrite(file.c_str()));
    std::string missing = fDir + "/none";
    EXPECT_FALSE(os::CanRead(missing.c_str()));
    EXPECT_FALSE(os::CanWrite(missing.c_str()));
    std::string ro = MakeFile("ro", 0444);
    std::string shared = MakeFile("shared", 0666);
    // An ordinary user can be refused by the mode bits directly, so the check runs in this process
    // and the test ends here.
    if (geteuid() != 0) {
        EXPECT_TRUE(os::CanRead(ro.c_str()));
        EXPECT_FALSE(os::CanWrite(ro.c_str()));
        return;
    }
    // Root may write anything: check as an unprivileged user in a child.
    ASSERT_EQ(chmod(fDir.c_str(), 0755), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The group goes first: once the user id is given up, the process may no longer change its
        // group. If either call fails, the checks are skipped and the child reports failure.
        bool ok = setresgid(65534, 65534, 65534) == 0 && setresuid(65534, 65534, 65534) == 0;
        ok = ok && os::CanRead(ro.c_str()) && !os::CanWrite(ro.c_str()) && os::CanWrite(shared.c_str());
        // The child answers through its exit code, because a failed expectation there would not
        // reach the parent. _exit skips the exit handlers and stream buffers copied from the
        // parent.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(PathsTest, SharedAccessModeBits) {
    struct Case {
        const char* name;
        bool folder;
        mode_t before;
        mode_t after;
    };
    // The owner and the group gain read and write (folders also search), others lose write, and
    // the other bits stay. For files that is (mode | 0660) & ~0002: 0666 becomes 0664 and 0444
    // becomes 0664.
    const Case cases[] = {
        {"private", false, 0600, 0660}, {"world", false, 0666, 0664},  {"readonly", false, 0444, 0664},
        {"dir", true, 0700, 0770},      {"opendir", true, 0777, 0775},
    };
    for (const Case& c : cases) {
        std::string p = fDir + "/" + c.name;
        if (c.folder) {
            ASSERT_EQ(mkdir(p.c_str(), c.before), 0);
            // mkdir applies the umask, so 0777 could arrive as 0755 and the loss of the write bit
            // for others would go untested.
            chmod(p.c_str(), c.before);
        } else {
            p = MakeFile(c.name, c.before);
        }
        EXPECT_EQ(os::GrantSharedAccess(p.c_str()), 0) << c.name;
        EXPECT_EQ(ModeOf(p), c.after) << c.name;
    }
    std::string missing = fDir + "/none";
    EXPECT_EQ(os::GrantSharedAccess(missing.c_str()), ENOENT);
}

TEST_F(PathsTest, SharedGroupSetting) {
    EXPECT_EQ(os::GetSharedGroup(), -1);
    // The process's own group is used because an unprivileged owner may give a file only to a
    // group it belongs to.
    std::string own = std::to_string(getegid());
    ASSERT_TRUE(os::SetSharedGroup(own.c_str()));
    EXPECT_EQ(os::GetSharedGroup(), int64_t(getegid()));
    EXPECT_FALSE(os::SetSharedGroup("q7-no-such-group"));
    // This number does not fit a 32-bit group id. As with the unknown name, the refusal keeps the
    // group set before.
    EXPECT_FALSE(os::SetSharedGroup("99999999999"));
    EXPECT_EQ(os::GetSharedGroup(), int64_t(getegid()));

    std::string file = MakeFile("g", 0600);
    EXPECT_EQ(os::GrantSharedAccess(file.c_str()), 0);
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, getegid());

    EXPECT_TRUE(os::SetSharedGroup(""));
    EXPECT_EQ(os::GetSharedGroup(), -1);
}

TEST_F(PathsTest, RealPathNeverSearchesPath) {
    std::string file = MakeFile("target", 0644);
    std::string link = fDir + "/link";
    ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
    char out[4096];
    ASSERT_EQ(os::RealPath(link.c_str(), out, sizeof out), 0);
    char expected[4096];
    // The expected text also goes through realpath, since the temporary folder may itself lie
    // behind a symbolic link.
    ASSERT_NE(realpath(file.c_str(), expected), nullptr);
    EXPECT_STREQ(out, expected);
    // Four bytes cannot hold the path; the answer is an error and empty text, not a shortened
    // path.
    char tiny[4];
    EXPECT_EQ(os::RealPath(link.c_str(), tiny, sizeof tiny), ENAMETOOLONG);
    EXPECT_STREQ(tiny, "");

    // "sh" is on PATH but not in the current directory: not found.
    char saved[4096];
    // The current directory is shared by the whole process, so it is saved here and restored at
    // the end for the tests that follow.
    ASSERT_EQ(os::CurrentDirectory(saved, sizeof saved), 0);
    ASSERT_EQ(chdir(fDir.c_str()), 0);
    EXPECT_EQ(os::RealPath("sh", out, sizeof out), ENOENT);
    os::PathInfo info;
    EXPECT_EQ(os::GetPathInfo("sh", &info), ENOENT);
    // A relative name that does exist here is found, so the ENOENT for "sh" is not a refusal of
    // relative names.
    EXPECT_EQ(os::GetPathInfo("target", &info), 0);
    ASSERT_EQ(chdir(saved), 0);
}

TEST_F(PathsTest, DesktopOpenerNeedsADesktop) {
    // The values are copied into strings because the pointers from getenv need not survive the
    // unsetenv and setenv calls below.
    std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    std::string wayland = std::getenv("WAYLAND_DISPLAY") ? std::getenv("WAYLAND_DISPLAY") : "";
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    EXPECT_FALSE(os::DesktopAvailable());
    EXPECT_FALSE(os::OpenOnDesktop(fDir.c_str()));
    // Relative texts are refused before anything runs.
    setenv("DISPLAY", ":99", 1);
    EXPECT_FALSE(os::OpenOnDesktop("-x"));
    EXPECT_FALSE(os::OpenOnDesktop("relative"));
    unsetenv("DISPLAY");
    if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
    if (!wayland.empty()) setenv("WAYLAND_DISPLAY", wayland.c_str(), 1);
}

}  // namespace
