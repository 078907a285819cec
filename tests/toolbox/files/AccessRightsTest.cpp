// Access rights of paths: the mode bits GrantFullAccess leaves on files and
// folders, the shared group setting, and HasWriteAccess on real files.
#include "toolbox/files/AccessRights.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/FileKinds.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ToolboxTexts.h"
#include "toolbox/files/VFile.h"
#include "toolbox/files/VFolder.h"

namespace {

using test_support::AnsiText;

// Gives each test a temporary folder of its own; the tests create real files in it and read their
// mode bits back with stat. The shared group is a setting outside the fixture, so TearDown clears
// it. Otherwise a group set by one test would change what GrantFullAccess does in the next.
class AccessRightsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fTemp.Ok());
        fDir = fTemp.Path();
    }
    void TearDown() override { SetSharedAccessGroup(VText()); }
    std::string MakeFile(const std::string& name, mode_t mode) {
        std::string p = fDir + "/" + name;
        std::ofstream(p) << "x";
        // The stream is a temporary and is closed by now. The mode is set with chmod because the
        // umask would cut the mode of a newly created file, while chmod applies it exactly.
        chmod(p.c_str(), mode);
        return p;
    }
    static mode_t ModeOf(const std::string& p) {
        struct stat st;
        // Only the permission bits are kept, without the file type. A path that cannot be read
        // gives 0, which matches none of the modes expected here.
        return stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
    }
    TempFolder fTemp{"access"};
    std::string fDir;
};

TEST_F(AccessRightsTest, GrantFullAccessSharesWithTheGroupOnly) {
    std::string priv = MakeFile("db.4dd", 0600);
    VFile file(AnsiText(priv), 0, 0, kFileKindGeneric);
    EXPECT_EQ(file.GrantFullAccess(), 0);
    // 0600 gains read and write for the group, 0060, and nothing for others.
    EXPECT_EQ(ModeOf(priv), mode_t(0660));

    std::string world = MakeFile("open.txt", 0666);
    VFile open(AnsiText(world), 0, 0, kFileKindGeneric);
    EXPECT_EQ(open.GrantFullAccess(), 0);
    EXPECT_EQ(ModeOf(world), mode_t(0664));  // never writable by everyone

    std::string sub = fDir + "/sub";
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    VFolder folder(AnsiText(sub));
    EXPECT_EQ(folder.GrantFullAccess(), 0);
    // A folder also gets the group's execute bit, without which the group could not reach what is
    // inside.
    EXPECT_EQ(ModeOf(sub), mode_t(0770));

    VFile missing(AnsiText(fDir + "/none"), 0, 0, kFileKindGeneric);
    EXPECT_EQ(missing.GrantFullAccess(), -1);
}

TEST_F(AccessRightsTest, SharedGroupSetting) {
    EXPECT_EQ(GetSharedAccessGroup(), -1);
    // The group can be given as a number in text form. The process's own group is used because an
    // owner may give a file to it without privileges.
    EXPECT_TRUE(SetSharedAccessGroup(AnsiText(std::to_string(getegid()))));
    EXPECT_EQ(GetSharedAccessGroup(), int64_t(getegid()));
    // An unknown name is refused and leaves the earlier setting in force.
    EXPECT_FALSE(SetSharedAccessGroup(AnsiText("q7-no-such-group")));
    EXPECT_EQ(GetSharedAccessGroup(), int64_t(getegid()));

    std::string p = MakeFile("g.dat", 0600);
    VFile file(AnsiText(p), 0, 0, kFileKindGeneric);
    EXPECT_EQ(file.GrantFullAccess(), 0);
    struct stat st;
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, getegid());
    EXPECT_EQ(st.st_mode & 07777, mode_t(0660));

    EXPECT_TRUE(SetSharedAccessGroup(VText()));
    EXPECT_EQ(GetSharedAccessGroup(), -1);
}

TEST_F(AccessRightsTest, HasWriteAccess) {
    std::string rw = MakeFile("rw.dat", 0644);
    VFile writable(AnsiText(rw), 0, 0, kFileKindGeneric);
    EXPECT_TRUE(writable.HasWriteAccess());
    VFolder folder(AnsiText(fDir));
    EXPECT_TRUE(folder.HasWriteAccess());
    VFile missing(AnsiText(fDir + "/none"), 0, 0, kFileKindGeneric);
    EXPECT_FALSE(missing.HasWriteAccess());
    // A folder where a file is expected does not exist as a file.
    VFile fileAtFolder(AnsiText(fDir), 0, 0, kFileKindGeneric);
    EXPECT_FALSE(fileAtFolder.HasWriteAccess());

    std::string ro = MakeFile("ro.dat", 0444);
    VFile readOnly(AnsiText(ro), 0, 0, kFileKindGeneric);
    // Mode bits do not stop root from writing, so the 0444 file can be tested directly only by
    // another user.
    if (geteuid() != 0) {
        EXPECT_FALSE(readOnly.HasWriteAccess());
        return;
    }
    // Root may write anything: ask as an unprivileged user in a child.
    ASSERT_EQ(chmod(fDir.c_str(), 0755), 0);
    // Giving up root cannot be undone, so it happens in a child and the test process keeps its
    // rights.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The group must change first: once the user is no longer root, setresgid would be
        // refused.
        bool ok = setresgid(65534, 65534, 65534) == 0 && setresuid(65534, 65534, 65534) == 0;
        readOnly.Invalidate();
        ok = ok && !readOnly.HasWriteAccess();
        // _exit ends the child without going on to the remaining tests or running destructors on
        // the parent's folder. The exit status carries the result, as a failure recorded in the
        // child would not reach the parent.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
