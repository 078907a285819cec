// The services as systemd units: the names, the command line, and install
// and removal in a scratch unit folder with systemctl replaced.
#include "server/ServiceUnits.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "platform/os/Process.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempFolder.h"

namespace {

using shell::ServiceUnitName;

TEST(ServiceNamesTest, KeyAndDisplayNamesFollowTheDatabaseName) {
    struct Case {
        std::string name;  // ANSI
        std::string key;
        std::string display;
    };
    const Case cases[] = {
        {"Base.Q7B", "Q7S Base.Q7B", "Q7 Server: Base"},
        {"a\\b", "Q7S a..b", "Q7 Server: "},
        {"Clinic.v2.Q7B", "Q7S Clinic.v2.Q7B", "Q7 Server: Clinic.v2"},
        {".hidden", "Q7S .hidden", "Q7 Server: "},
        {"x\\y.Q7B", "Q7S x..y.Q7B", "Q7 Server: x..y"},
        // Small accented letters are escaped in the key only; capitals never.
        {"\xE9t\xE9.Q7B", "Q7S :'et:'e.Q7B", "Q7 Server: \xE9t\xE9"},
        {"\xC9\xE7\xFC\xE0", "Q7S \xC9:#c:#u:`a", "Q7 Server: "},
    };
    for (const Case& c : cases) {
        std::string key, display;
        ASSERT_TRUE(shell::MakeServiceKeyNameFromAnsi(c.name, &key)) << c.name;
        ASSERT_TRUE(shell::MakeServiceDisplayNameFromAnsi(c.name, &display)) << c.name;
        EXPECT_EQ(key, c.key);
        EXPECT_EQ(display, c.display);
    }
    // The UTF-8 names of file references reach the same ANSI names.
    std::string key, display;
    ASSERT_TRUE(shell::MakeServiceKeyName("\xC3\xA9t\xC3\xA9.Q7B", &key));
    ASSERT_TRUE(shell::MakeServiceDisplayName("\xC3\xA9t\xC3\xA9.Q7B", &display));
    EXPECT_EQ(key, "Q7S :'et:'e.Q7B");
    EXPECT_EQ(display, "Q7 Server: \xE9t\xE9");
}

TEST(ServiceNamesTest, NamesReachingTheLimitAreRefused) {
    std::string key = "unchanged";
    EXPECT_TRUE(shell::MakeServiceKeyNameFromAnsi(std::string(250, 'n'), &key));
    EXPECT_EQ(key.size(), 254u);
    key = "unchanged";
    EXPECT_FALSE(shell::MakeServiceKeyNameFromAnsi(std::string(251, 'n'), &key));
    EXPECT_EQ(key, "unchanged");
    EXPECT_FALSE(shell::MakeServiceKeyNameFromAnsi(std::string(249, 'n') + "\\\\", &key));
    std::string display;
    EXPECT_FALSE(shell::MakeServiceDisplayNameFromAnsi(std::string(251, 'n'), &display));
    // The escaping is skipped when it would pass 255 characters; the name
    // itself is still accepted.
    ASSERT_TRUE(shell::MakeServiceKeyNameFromAnsi(std::string(100, '\xE9'), &key));
    EXPECT_EQ(key, "Q7S " + std::string(100, '\xE9'));
    std::string text(85, '\xE9');
    EXPECT_TRUE(shell::EscapeServiceNameAccents(&text));
    EXPECT_EQ(text.size(), 255u);
    text.assign(86, '\xE9');
    EXPECT_FALSE(shell::EscapeServiceNameAccents(&text));
    EXPECT_EQ(text, std::string(86, '\xE9'));
}

TEST(ServiceNamesTest, UnitNamesAreSafeForSystemdAndKeptApart) {
    EXPECT_EQ(ServiceUnitName("Q7S Base.Q7B"), "Q7S\\x20Base.Q7B.service");
    EXPECT_EQ(ServiceUnitName("Q7S :'e/x"), "Q7S\\x20\\x3a\\x27e\\x2fx.service");
    EXPECT_TRUE(shell::IsServiceUnitName("Q7S\\x20Base.Q7B.service"));
    EXPECT_FALSE(shell::IsServiceUnitName("Q7S\\x20Base.Q7B.service.tmp1"));
    EXPECT_FALSE(shell::IsServiceUnitName("postgresql.service"));
    // A long key is cut and ends with its digest, within systemd's 255.
    const std::string a = "Q7S " + std::string(240, ' ') + "a";
    const std::string b = "Q7S " + std::string(240, ' ') + "b";
    const std::string unitA = ServiceUnitName(a);
    const std::string unitB = ServiceUnitName(b);
    EXPECT_LE(unitA.size(), 255u);
    EXPECT_NE(unitA, unitB);
    EXPECT_TRUE(shell::IsServiceUnitName(unitA));
    EXPECT_EQ(unitA.find("\\x2"), 3u);
    // Every cut lands between escapes.
    const size_t dash = unitA.rfind('-');
    EXPECT_EQ((dash - 3) % 4, 0u) << unitA;
}

TEST(ServiceCommandTest, TheProgramPartIsFoundWithAndWithoutQuotes) {
    struct Case {
        std::string line;
        bool found;
        std::string program;
    };
    const Case cases[] = {
        {"\"/opt/q7/q7server\" -s \"/data/Base.Q7B\"", true, "/opt/q7/q7server"},
        {"/opt/q7/q7server -s /data/Base.Q7B", true, "/opt/q7/q7server"},
        {"\"/opt/my q7/q -s x\" -s \"/d/B.Q7B\"", true, "/opt/my q7/q -s x"},
        {"/opt/q7/q7server -s relative.Q7B", false, "/opt/q7/q7server -s relative.Q7B"},
        {"/opt/q7/q7server", false, "/opt/q7/q7server"},
    };
    for (const Case& c : cases) {
        std::string program;
        EXPECT_EQ(shell::SplitServiceCommand(c.line, &program), c.found) << c.line;
        EXPECT_EQ(program, c.program) << c.line;
    }
    // What the unit writer escapes comes back as it was.
    const std::string odd = "/opt/a b 100% $HOME/q7server";
    const std::string line = shell::MakeServiceCommand(odd, "/data/\"x\" \\ $y.Q7B");
    EXPECT_EQ(line, "\"/opt/a b 100%% $HOME/q7server\" -s \"/data/\\\"x\\\" \\\\ $$y.Q7B\"");
    std::string program;
    EXPECT_TRUE(shell::SplitServiceCommand(line, &program));
    EXPECT_EQ(program, odd);
}

// systemctl as the tests want it: the units named running are not stopped.
std::vector<std::string> gRunning;
int gReloads = 0;

bool FakeStopped(const std::string& unit, bool) {
    for (const std::string& r : gRunning)
        if (r == unit) return false;
    return true;
}

void FakeReload(bool) { ++gReloads; }

std::string ReadText(const std::string& path) { return ReadWholeFile(path); }

bool Exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

class ServiceUnitsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fFolder.Ok());
        gRunning.clear();
        gReloads = 0;
        fUnits = fFolder.Join("units");
        ASSERT_EQ(::mkdir(fFolder.Join("data").c_str(), 0755), 0);
        shell::ServiceUnitSettings settings;
        settings.folder = fUnits;
        // Root tests the system's units (owned by the database's owner),
        // anyone else the user's.
        fRoot = ::geteuid() == 0;
        settings.userScope = !fRoot;
        settings.userScopeSet = true;
        shell::SetServiceUnitSettings(settings);
        shell::SetServiceUnitHooks({&FakeStopped, &FakeReload});
    }

    // A database file, given to an ordinary account when we are root.
    std::string MakeDatabase(const std::string& name) {
        const std::string path = fFolder.Join("data/" + name);
        EXPECT_TRUE(WriteWholeFile(path, "structure"));
        if (fRoot) {
            EXPECT_EQ(::chown(path.c_str(), 65534, 65534), 0);
            EXPECT_EQ(::chown(fFolder.Join("data").c_str(), 65534, 65534), 0);
        }
        return path;
    }

    std::string UnitOf(const std::string& key) { return fUnits + "/" + ServiceUnitName(key); }

    // A unit of another program under one of our names.
    void WriteForeignUnit(const std::string& key, const std::string& program) {
        ASSERT_EQ(::mkdir(fUnits.c_str(), 0755) == 0 || errno == EEXIST, true);
        ASSERT_TRUE(WriteWholeFile(UnitOf(key), "[Service]\nExecStart=\"" + program + "\" -s \"/elsewhere/x.Q7B\"\n"));
    }

    TempFolder fFolder{"units"};
    std::string fUnits;
    bool fRoot = false;
};

TEST_F(ServiceUnitsTest, InstallWritesAHardenedUnitThatRunsThisProgram) {
    const std::string database = MakeDatabase("Base.Q7B");
    ASSERT_EQ(shell::InstallService("Q7S Base.Q7B", "Q7 Server: Base", database), 0);
    EXPECT_EQ(gReloads, 1);
    const std::string unit = UnitOf("Q7S Base.Q7B");
    const std::string text = ReadText(unit);
    EXPECT_NE(text.find("Description=Q7 Server: Base\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Type=notify\n"), std::string::npos);
    EXPECT_NE(text.find("ExecStart=\"" + shell::ServiceProgramPath() + "\" -s \"" + database + "\"\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("NoNewPrivileges=yes\n"), std::string::npos);
    EXPECT_EQ(text.find("nteractive"), std::string::npos);
    if (fRoot) {
        EXPECT_NE(text.find("User=nobody\n"), std::string::npos) << text;
        EXPECT_NE(text.find("ProtectSystem=strict\n"), std::string::npos);
    } else {
        EXPECT_EQ(text.find("User="), std::string::npos);
    }
    struct stat info {};
    ASSERT_EQ(::stat(unit.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    EXPECT_EQ(shell::CountInstalledServices(), 1);
    EXPECT_FALSE(shell::IsServiceInteractive("Q7S Base.Q7B"));

    // Installed, through the file reference, and cached until cleared.
    shell::DatabaseFile reference;
    ASSERT_EQ(mac::GetToolboxSpecFromPath(database.c_str(), &reference), mac::noErr);
    EXPECT_TRUE(shell::IsDatabaseServiceInstalled(reference));
    EXPECT_EQ(shell::ServiceInstalledCache(), 1);
    ASSERT_EQ(::unlink(unit.c_str()), 0);
    EXPECT_TRUE(shell::IsDatabaseServiceInstalled(reference));
    shell::ClearServiceInstalledCache();
    EXPECT_FALSE(shell::IsDatabaseServiceInstalled(reference));
    EXPECT_EQ(shell::ServiceInstalledCache(), 2);

    // The database's own install and removal through its file reference.
    EXPECT_TRUE(shell::InstallDatabaseService(reference));
    EXPECT_EQ(shell::ServiceInstalledCache(), 0);
    EXPECT_TRUE(shell::IsDatabaseServiceInstalled(reference));
    EXPECT_TRUE(shell::RemoveDatabaseService(reference));
    EXPECT_FALSE(Exists(unit));
    EXPECT_FALSE(shell::IsDatabaseServiceInstalled(reference));
    // Removing what was never installed succeeds.
    EXPECT_EQ(shell::RemoveService("Q7S Never.Q7B"), 0);
}

TEST_F(ServiceUnitsTest, OnlyUnitsOfThisExecutableAreTouched) {
    const std::string base = MakeDatabase("Base.Q7B");
    const std::string other = MakeDatabase("Other.Q7B");
    WriteForeignUnit("Q7S Foreign.Q7B", "/opt/another/q7server");
    WriteForeignUnit("Q7S Other.Q7B", "/opt/another/q7server");
    const std::string foreign = ReadText(UnitOf("Q7S Foreign.Q7B"));

    ASSERT_EQ(shell::InstallService("Q7S Base.Q7B", "Q7 Server: Base", base), 0);
    // Another installation's unit of the same name stays, and so does ours.
    EXPECT_EQ(shell::InstallService("Q7S Other.Q7B", "Q7 Server: Other", other), shell::kServiceNotOurs);
    EXPECT_EQ(ReadText(UnitOf("Q7S Other.Q7B")).find(shell::ServiceProgramPath()), std::string::npos);
    EXPECT_EQ(shell::RemoveService("Q7S Foreign.Q7B"), shell::kServiceNotOurs);
    EXPECT_EQ(ReadText(UnitOf("Q7S Foreign.Q7B")), foreign);
    EXPECT_EQ(shell::CountInstalledServices(), 3);

    // Stopped or not, the foreign units survive the sweep; ours goes.
    EXPECT_TRUE(shell::RemoveAllStoppedServices());
    EXPECT_TRUE(Exists(UnitOf("Q7S Foreign.Q7B")));
    EXPECT_TRUE(Exists(UnitOf("Q7S Other.Q7B")));
    EXPECT_FALSE(Exists(UnitOf("Q7S Base.Q7B")));
}

TEST_F(ServiceUnitsTest, ARunningUnitOfThisProgramBlocksAnotherAndAStoppedOneMakesWay) {
    const std::string base = MakeDatabase("Base.Q7B");
    const std::string second = MakeDatabase("Second.Q7B");
    ASSERT_EQ(shell::InstallService("Q7S Base.Q7B", "Q7 Server: Base", base), 0);
    gRunning = {ServiceUnitName("Q7S Base.Q7B")};
    EXPECT_EQ(shell::InstallService("Q7S Second.Q7B", "Q7 Server: Second", second), shell::kServiceOtherRunning);
    EXPECT_FALSE(Exists(UnitOf("Q7S Second.Q7B")));
    EXPECT_TRUE(shell::RemoveAllStoppedServices());
    EXPECT_TRUE(Exists(UnitOf("Q7S Base.Q7B")));

    gRunning.clear();
    ASSERT_EQ(shell::InstallService("Q7S Second.Q7B", "Q7 Server: Second", second), 0);
    EXPECT_FALSE(Exists(UnitOf("Q7S Base.Q7B")));
    EXPECT_TRUE(Exists(UnitOf("Q7S Second.Q7B")));
    // Reinstalling the same database replaces its own stopped unit.
    ASSERT_EQ(shell::InstallService("Q7S Second.Q7B", "Q7 Server: Second", second), 0);
    EXPECT_EQ(shell::CountInstalledServices(), 1);
}

TEST_F(ServiceUnitsTest, UnsafeInstallsAreRefusedAndWriteNothing) {
    const std::string base = MakeDatabase("Base.Q7B");
    // A line break in a path would add a setting to the unit.
    EXPECT_EQ(shell::InstallService("Q7S A.Q7B", "Q7 Server: A", base + "\nExecStartPre=/bin/sh"), EINVAL);
    EXPECT_EQ(shell::InstallService("Q7S A.Q7B", "Q7 Server: A", "relative/Base.Q7B"), EINVAL);
    // systemd runs no program whose path holds a quote.
    shell::ServiceUnitSettings settings;
    settings.folder = fUnits;
    settings.userScope = !fRoot;
    settings.userScopeSet = true;
    settings.programPath = "/opt/\"q7\"/q7server";
    shell::SetServiceUnitSettings(settings);
    EXPECT_EQ(shell::InstallService("Q7S A.Q7B", "Q7 Server: A", base), EINVAL);
    settings.programPath.clear();
    shell::SetServiceUnitSettings(settings);
    // A line break in a name only reaches the description as a blank.
    ASSERT_EQ(shell::InstallService("Q7S B.Q7B", "Q7 Server: B\nUser=root", base), 0);
    const std::string text = ReadText(UnitOf("Q7S B.Q7B"));
    EXPECT_NE(text.find("Description=Q7 Server: B User=root\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("\nUser=root"), std::string::npos);
    if (fRoot) {
        // A database of root's would make a unit that runs as root.
        const std::string rootOwned = fFolder.Join("root.Q7B");
        ASSERT_TRUE(WriteWholeFile(rootOwned, "x"));
        EXPECT_EQ(shell::InstallService("Q7S root.Q7B", "Q7 Server: root", rootOwned), shell::kServiceWouldRunAsRoot);
        EXPECT_FALSE(Exists(UnitOf("Q7S root.Q7B")));
    }
}

TEST_F(ServiceUnitsTest, WrittenUnitsPassSystemdAnalyzeVerify) {
    const char* tool = ::access("/usr/bin/systemd-analyze", X_OK) == 0 ? "/usr/bin/systemd-analyze"
                       : ::access("/bin/systemd-analyze", X_OK) == 0   ? "/bin/systemd-analyze"
                                                                       : nullptr;
    if (tool == nullptr) GTEST_SKIP() << "systemd-analyze is not installed: the units are not verified";
    ASSERT_EQ(::mkdir(fFolder.Join("data/my 100% \"d\" \\ x").c_str(), 0755), 0);
    const std::string database = fFolder.Join("data/my 100% \"d\" \\ x/B\xC3\xA9 $x \"q\" \\.Q7B");
    ASSERT_TRUE(WriteWholeFile(database, "structure"));
    if (fRoot) {
        ASSERT_EQ(::chown(database.c_str(), 65534, 65534), 0);
    }
    const std::string key = "Q7S B:'e $x.Q7B";
    ASSERT_EQ(shell::InstallService(key, "Q7 Server: B\xE9 $x 100%", database), 0);

    const std::string runtime = fFolder.Join("runtime");
    ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
    os::SpawnRequest request;
    request.argv = {tool, "verify"};
    if (!fRoot) request.argv.push_back("--user");
    request.argv.push_back(UnitOf(key));
    request.environment = os::MergeEnvironment({"XDG_RUNTIME_DIR=" + runtime, "SYSTEMD_LOG_LEVEL=notice"});
    request.useEnvironment = true;
    request.pipeOutput = true;
    os::ChildProcess child;
    ASSERT_EQ(os::SpawnProcess(request, &child), 0);
    std::string output;
    int32_t status = -1;
    for (;;) {
        char buffer[1024];
        size_t done = 0;
        bool open = false;
        for (int32_t* fd : {&child.output, &child.error}) {
            if (*fd < 0) continue;
            const int32_t result = os::ReadPipe(*fd, buffer, sizeof buffer, &done);
            if (result == 0 && done == 0) os::ClosePipe(fd);
            output.append(buffer, done);
            open = open || *fd >= 0;
        }
        if (!open) break;
        os::WaitPipes(child.output, child.error, -1, 100);
    }
    ASSERT_EQ(os::WaitProcess(child.pid, &status), 0);
    EXPECT_EQ(status, 0) << output;
    // A setting systemd could not take would be named "ignoring".
    EXPECT_EQ(output.find("gnoring"), std::string::npos) << output;
}

TEST_F(ServiceUnitsTest, TheDefaultFolderIsTheSystemsAsRootAndTheUsersOtherwise) {
    TempFolder home("home");
    shell::ServiceUnitSettings settings;
    settings.userScope = true;
    settings.userScopeSet = true;
    shell::SetServiceUnitSettings(settings);
    {
        ScopedEnvironment config("XDG_CONFIG_HOME", home.Path().c_str());
        EXPECT_EQ(shell::ServiceUnitFolder(), home.Path() + "/systemd/user");
    }
    settings.userScope = false;
    shell::SetServiceUnitSettings(settings);
    EXPECT_EQ(shell::ServiceUnitFolder(), "/etc/systemd/system");
    shell::SetServiceUnitSettings({});
    EXPECT_EQ(shell::ServiceUnitsForUser(), ::geteuid() != 0);
}

}  // namespace

namespace {

TEST_F(ServiceUnitsTest, TheRealSystemctlFindsAUnitNoManagerKnowsStopped) {
    // systemctl only answers a question here; a folder of a setting is never
    // reloaded into a manager.
    shell::SetServiceUnitHooks({});
    const std::string base = MakeDatabase("Base.Q7B");
    ASSERT_EQ(shell::InstallService("Q7S Base.Q7B", "Q7 Server: Base", base), 0);
    EXPECT_TRUE(shell::RemoveAllStoppedServices());
    EXPECT_FALSE(Exists(UnitOf("Q7S Base.Q7B")));
}

}  // namespace
