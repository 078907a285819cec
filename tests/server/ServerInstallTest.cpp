// "make install"'s script on a build tree: the program folder, the network
// components in the shared data folder, and a unit systemd accepts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "platform/os/Process.h"
#include "tests/support/BuildTree.h"
#include "tests/support/TempFolder.h"

namespace {

// Runs the install script and a dry run of make's install target as child processes, then checks
// their exit status, their output and what they leave on disk. The fixture lays out a small build
// tree in a temporary folder, and Install hands that tree to the script with the prefix, unit
// folder and staging root a test picks. RunToEnd starts every outside program here and collects
// its output. The tests that rate or verify the unit skip that step where systemd-analyze is
// absent.
bool IsFile(const std::string& path, mode_t mode) {
    struct stat info {};
    // The permission bits must match exactly: a file at 0775 fails a check for 0755.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 0777) == mode;
}

bool IsFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Runs a program to its end: its exit status and what it wrote.
int32_t RunToEnd(const std::vector<std::string>& argv, std::string* output,
                 const std::vector<std::string>& environment = {}) {
    os::SpawnRequest request;
    request.argv = argv;
    request.pipeOutput = true;
    if (!environment.empty()) {
        request.environment = os::MergeEnvironment(environment);
        request.useEnvironment = true;
    }
    os::ChildProcess child;
    // A failed start gives -1, which can't be mistaken for the 0, 1 and 2 the tests expect.
    if (os::SpawnProcess(request, &child) != 0) return -1;
    // Both pipes are drained before the child is waited for, since a child that fills a pipe
    // blocks on its write and would never exit.
    for (;;) {
        char buffer[1024];
        bool open = false;
        for (int32_t* fd : {&child.output, &child.error}) {
            if (*fd < 0) continue;
            size_t done = 0;
            const int32_t result = os::ReadPipe(*fd, buffer, sizeof buffer, &done);
            // A successful read of no bytes is the end of that stream. ClosePipe takes the
            // descriptor's address, and the loop ends once both descriptors are negative.
            if (result == 0 && done == 0) os::ClosePipe(fd);
            // Output and error text land in one string, and it is appended to, never cleared. A
            // caller that searches the text of one run must clear the string first.
            output->append(buffer, done);
            open = open || *fd >= 0;
        }
        if (!open) break;
        os::WaitPipes(child.output, child.error, -1, 100);
    }
    int32_t status = -1;
    os::WaitProcess(child.pid, &status);
    return status;
}

class ServerInstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fFolder.Ok());
        // The build's program when there is one, else a stand-in.
        const std::string built = test_support::InBuild("apps/q7server");
        fBuild = fFolder.Join("build");
        const std::string apps = fBuild + "/apps/q7server";
        std::string output;
        ASSERT_EQ(RunToEnd({"/bin/mkdir", "-p", apps + "/Network", apps + "/Plugins/One"}, &output), 0) << output;
        // The built files are used only as a pair with these exact modes. Otherwise a copy of
        // /bin/true serves, because the unit check needs a real executable at the path the unit
        // names.
        if (IsFile(built + "/q7server", 0755) && IsFile(built + "/ResQ7.RSR", 0644)) {
            ASSERT_EQ(RunToEnd({"/bin/cp", built + "/q7server", built + "/ResQ7.RSR", apps}, &output), 0) << output;
        } else {
            ASSERT_EQ(RunToEnd({"/bin/cp", "/bin/true", apps + "/q7server"}, &output), 0) << output;
            ASSERT_TRUE(WriteWholeFile(apps + "/ResQ7.RSR", "resources"));
        }
        ASSERT_TRUE(WriteWholeFile(apps + "/Network/tcp.so", "component"));
        ASSERT_TRUE(WriteWholeFile(apps + "/Plugins/One/one.so", "plug-in"));
    }

    // Returns the script's own exit status. The arguments go as a list with no shell command line,
    // so spaces, quotes and newlines in a path reach the script unchanged. An empty destdir
    // installs in place.
    int32_t Install(const std::string& prefix, const std::string& unitdir, const std::string& destdir,
                    std::string* output) {
        return RunToEnd({test_support::InBuild(Q7_SOURCE_DIR "/scripts/install-server"), "--build", fBuild, "--prefix", prefix,
                         "--unitdir", unitdir, "--destdir", destdir},
                        output);
    }

    TempFolder fFolder{"install"};
    std::string fBuild;
};

TEST_F(ServerInstallTest, DestdirStagesTheProgramFolderAndTheUnit) {
    const std::string stage = fFolder.Join("stage");
    std::string output;
    ASSERT_EQ(Install("/usr/local", "/etc/systemd/system", stage, &output), 0) << output;
    const std::string folder = stage + "/usr/local/lib/q7server";
    EXPECT_TRUE(IsFile(folder + "/q7server", 0755));
    EXPECT_TRUE(IsFile(folder + "/ResQ7.RSR", 0644));
    EXPECT_TRUE(IsFolder(folder + "/Q7 Extensions"));
    EXPECT_TRUE(IsFile(folder + "/Plugins/One/one.so", 0644));
    // Network components go under the prefix's share folder, not the program folder, and the
    // XDG_DATA_DIRS line checked below must name that same share folder.
    EXPECT_TRUE(IsFile(stage + "/usr/local/share/Q7/Network/tcp.so", 0644));
    const std::string unitPath = stage + "/etc/systemd/system/q7server.service";
    ASSERT_TRUE(IsFile(unitPath, 0644));
    const std::string unit = ReadWholeFile(unitPath);
    // The unit names the installed places, never the staging root.
    EXPECT_EQ(unit.find(stage), std::string::npos);
    // Each expected text ends in a newline, so a longer value on the same line doesn't match.
    for (const char* line :
         {"Type=notify\n", "ExecStart=\"/usr/local/lib/q7server/q7server\" -s \"%S/q7server/Default.Q7B\"\n",
          "DynamicUser=yes\n", "StateDirectory=q7server\n", "NoNewPrivileges=yes\n", "ProtectSystem=strict\n",
          "Environment=\"XDG_DATA_DIRS=/usr/local/share\"\n"})
        EXPECT_NE(unit.find(line), std::string::npos) << line << unit;
    // No mark of the template is left (a system call group's '@' is no mark).
    EXPECT_FALSE(std::regex_search(unit, std::regex("@[A-Z]+@"))) << unit;
    EXPECT_EQ(unit.find("User=root"), std::string::npos);
}

// Gives nullptr when neither path is executable, and callers skip on that.
const char* SystemdAnalyze() {
    return ::access("/usr/bin/systemd-analyze", X_OK) == 0 ? "/usr/bin/systemd-analyze"
           : ::access("/bin/systemd-analyze", X_OK) == 0   ? "/bin/systemd-analyze"
                                                           : nullptr;
}

TEST_F(ServerInstallTest, TheInstalledUnitPassesSystemdAnalyzeVerify) {
    const char* tool = SystemdAnalyze();
    if (tool == nullptr) GTEST_SKIP() << "systemd-analyze is not installed: the unit is not verified";
    // Installed in place (no staging), so the program the unit names exists.
    const std::string prefix = fFolder.Join("opt/q7 100% $x");
    const std::string units = fFolder.Join("units");
    std::string output;
    ASSERT_EQ(Install(prefix, units, "", &output), 0) << output;
    const std::string runtime = fFolder.Join("runtime");
    ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
    // Drops the install script's text, which the search for "gnoring" would otherwise cover too.
    output.clear();
    EXPECT_EQ(RunToEnd({tool, "verify", units + "/q7server.service"}, &output,
                       {"XDG_RUNTIME_DIR=" + runtime, "SYSTEMD_LOG_LEVEL=notice"}),
              0)
        << output;
    // systemd can merely warn about a setting it doesn't know and ignore it. The missing first
    // letter matches both "Ignoring" and "ignoring".
    EXPECT_EQ(output.find("gnoring"), std::string::npos) << output;
}

TEST_F(ServerInstallTest, TheUnitsSandboxIsRatedAtMostThreeAndRestartsAfterAFailure) {
    const std::string units = fFolder.Join("units");
    std::string output;
    ASSERT_EQ(Install(fFolder.Join("usr"), units, "", &output), 0) << output;
    // The text checks come before the skip, so they run without systemd-analyze too.
    // "CapabilityBoundingSet=" must be followed at once by the newline: an empty set, with no
    // capability kept.
    const std::string unit = ReadWholeFile(units + "/q7server.service");
    // A stop waits longer than the server's own forced end of its clients.
    for (const char* line :
         {"Restart=on-failure\n", "TimeoutStopSec=90s\n", "CapabilityBoundingSet=\n",
          "SystemCallFilter=@system-service\n", "MemoryDenyWriteExecute=yes\n", "PrivateUsers=yes\n",
          "LockPersonality=yes\n", "ProtectKernelTunables=yes\n", "ProtectKernelModules=yes\n",
          "ProtectControlGroups=yes\n", "RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6 AF_NETLINK\n"})
        EXPECT_NE(unit.find(line), std::string::npos) << line;
    const char* tool = SystemdAnalyze();
    if (tool == nullptr) GTEST_SKIP() << "systemd-analyze is not installed: the sandbox is not rated";
    output.clear();
    // The offline rating reads the unit file itself, so the service needn't be loaded. Colours are
    // off to keep escape codes away from the number parsed below.
    ASSERT_EQ(RunToEnd({tool, "security", "--offline=yes", "--no-pager", units + "/q7server.service"}, &output,
                       {"SYSTEMD_COLORS=0"}),
              0)
        << output;
    const std::string mark = "Overall exposure level for q7server.service: ";
    const size_t at = output.find(mark);
    ASSERT_NE(at, std::string::npos) << output;
    // stod stops at the first character that isn't part of the number, so "2.7 OK" gives 2.7. A
    // lower exposure is better.
    const double exposure = std::stod(output.substr(at + mark.size()));
    EXPECT_LE(exposure, 3.0) << output;
}

TEST(ServerInstallMake, TheUnitGoesToTheDistributionsFolderForUsrAndTheAdministratorsOtherwise) {
    auto unitFolder = [](const std::string& prefix) {
        std::string output;
        // With -n make prints the recipe instead of running it, so nothing is written to the real
        // /usr or /etc.
        const int32_t status =
            RunToEnd({"/usr/bin/make", "-s", "-n", "-C", test_support::InBuild(Q7_SOURCE_DIR), "install", "PREFIX=" + prefix},
                     &output);
        const std::string mark = "--unitdir \"";
        const size_t at = output.find(mark);
        // The failure text can't equal a folder, so the comparison fails and shows make's output.
        if (status != 0 || at == std::string::npos) return "make: " + output;
        // Takes what lies between the quotes. With the 11-character mark at 30 and the closing
        // quote at 60, the length is 60 - 30 - 11 = 19, which is "/etc/systemd/system".
        return output.substr(at + mark.size(), output.find('"', at + mark.size()) - at - mark.size());
    };
    EXPECT_EQ(unitFolder("/usr"), "/usr/lib/systemd/system");
    // Starting with /usr is not enough: only the prefix /usr itself selects the distribution's
    // folder.
    EXPECT_EQ(unitFolder("/usr/local"), "/etc/systemd/system");
    EXPECT_EQ(unitFolder("/opt/q7"), "/etc/systemd/system");
}

TEST_F(ServerInstallTest, PathsSystemdCannotTakeAndAMissingProgramAreRefused) {
    std::string output;
    // Status 2 means a refused argument, 1 a missing program. A quote would end the unit's quoted
    // path, a newline would begin a new directive, and a relative path can't locate the program
    // for systemd.
    EXPECT_EQ(Install(fFolder.Join("a\"b"), fFolder.Join("units"), "", &output), 2) << output;
    EXPECT_EQ(Install(fFolder.Join("a\nExecStartPre=/bin/sh"), fFolder.Join("units"), "", &output), 2) << output;
    EXPECT_EQ(Install("relative", fFolder.Join("units"), "", &output), 2) << output;
    // All three refused runs named this folder, so its absence shows that each stopped before
    // creating it.
    EXPECT_FALSE(IsFolder(fFolder.Join("units")));
    // Only the program is removed; the rest of the build tree stays, so its absence alone must
    // cause the refusal.
    ASSERT_EQ(::unlink((fBuild + "/apps/q7server/q7server").c_str()), 0);
    output.clear();
    EXPECT_EQ(Install(fFolder.Join("p"), fFolder.Join("units"), "", &output), 1);
    EXPECT_NE(output.find("build the server first"), std::string::npos) << output;
    EXPECT_FALSE(IsFolder(fFolder.Join("p")));
}

}  // namespace
