// The backup and log requests on the real q7server: only a super user may
// start a backup, talk to it or change the log file; a backup asked for by
// 112 runs in the backup process and answers its status; 116 with no
// backup running answers -9961; 197 streams the settings the opening
// loaded (here made with the creation defaults into Backup.xml, which an
// outside reader finds) and 198 the last integration's cleared date and
// time.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/toolbox/FourCharCode.h"
#include "tests/program/ServedProgram.h"
#include "tests/support/ClientRequests.h"
#include "tests/support/PasswordSystem.h"

namespace q7server_backup {

using namespace program_test;
using namespace test_client;

constexpr int16_t kSetLogFileCode = 111;
constexpr int16_t kFullBackupCode = 112;
constexpr int16_t kIncrementalBackupCode = 113;
constexpr int16_t kSendToBackupCode = 116;
constexpr int16_t kBackupInfoCode = 197;
constexpr int16_t kRestoreInfoCode = 198;

// The structure asks for settings made on creation ('bprf' 130).
bool AskForCreatedSettings(const std::string& structure) {
    StartEngine();
    const int16_t file = PseudoOpenResFileAt(structure.c_str());
    bool written = false;
    if (file > 0) {
        PseudoUseResFile(file);
        const uint8_t yes = 1;
        written = WriteResourceBytes(mac::FourCharCode("bprf"), 130, &yes, 1, true) == 0;
        PseudoCloseResFile(file, true);
    }
    ResetEngine();
    ResetToolbox();
    mac::ResetToolboxLayer();
    os::ResetOs();
    return written;
}

// The stream forms of 197 and 198, host (little-endian) order.
class StreamReader {
public:
    explicit StreamReader(const std::vector<uint8_t>& bytes) : fBytes(bytes) {}
    bool Ok() const { return fOk; }
    bool AtEnd() const { return fAt == fBytes.size(); }
    uint8_t Byte() { return Has(1) ? fBytes[fAt++] : 0; }
    int16_t Word() {
        if (!Has(2)) return 0;
        const int16_t v = int16_t(fBytes[fAt] | fBytes[fAt + 1] << 8);
        fAt += 2;
        return v;
    }
    int32_t Long() {
        if (!Has(4)) return 0;
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t(fBytes[fAt + size_t(i)]) << (8 * i);
        fAt += 4;
        return int32_t(v);
    }
    // Length, and with characters the set and the UTF-16 units with their
    // closing zero (ASCII is enough here).
    std::string Text() {
        const int32_t length = Long();
        std::string text;
        if (length <= 0) return text;
        Long();
        for (int32_t i = 0; i <= length; ++i) {
            const int16_t unit = Word();
            if (i < length) text.push_back(char(unit));
        }
        return text;
    }
    std::vector<int16_t> Date() { return {Word(), Word(), Word()}; }

private:
    bool Has(size_t n) {
        if (fAt + n > fBytes.size()) fOk = false;
        return fOk;
    }
    const std::vector<uint8_t>& fBytes;
    size_t fAt = 0;
    bool fOk = true;
};

std::string XPath(const std::string& file, const std::string& key) {
    const std::string command = "xmllint --xpath 'string(/PreferencesQ7/Backup" + key + ")' '" + file + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return "?";
    std::string out;
    char buffer[256];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    ::pclose(pipe);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

TEST(Q7ServerBackupRequests, SuperUsersStartBackupsAndReadTheSettings) {
    ServedProgram program("q7server-backup");
    ASSERT_TRUE(program.Made());
    ASSERT_TRUE(password_system::GivePasswordSystem(program.Database(), {{"Designer", "sesame"}, {"Administrator", "admin"}, {"Clerk", "clerk"}}));
    ASSERT_TRUE(AskForCreatedSettings(program.Database()));
    const uint16_t port = program.Start();
    ASSERT_NE(port, 0) << program.Output();
    const std::string folder = std::filesystem::path(program.Database()).parent_path().string() + "/";
    const std::string settings = folder + "Preferences/Backup/Backup.xml";

    // Made at the opening with the creation defaults.
    ASSERT_TRUE(std::filesystem::exists(settings)) << program.Output();
    EXPECT_EQ(XPath(settings, "/Settings/Scheduler/Frequency"), "Weekly");
    EXPECT_EQ(XPath(settings, "/Settings/Scheduler/Daily/Every"), "7");
    EXPECT_EQ(XPath(settings, "/Settings/General/DestinationFolder"), "/");
    EXPECT_EQ(XPath(settings, "/DataBase/DatabaseName/Item1"), program.DataFile());

    LoggedInClient clerk(port, "Clerk", "clerk"), designer(port, "Designer", "sesame");
    ASSERT_TRUE(clerk.ok) << clerk.loginStatus;
    ASSERT_TRUE(designer.ok) << designer.loginStatus;
    for (int16_t code : {kFullBackupCode, kIncrementalBackupCode, kSendToBackupCode, kSetLogFileCode}) {
        const auto refused = clerk.Request(code, RequestData().Byte(0));
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, -9949) << code;
    }

    const auto info = designer.Request(kBackupInfoCode);
    ASSERT_TRUE(info);
    ASSERT_EQ(info->status, 0);
    StreamReader r(info->data);
    EXPECT_EQ(r.Text(), "");  // last backup path
    EXPECT_EQ(r.Text(), "");  // last log backup path
    r.Date();
    r.Long();
    EXPECT_EQ(r.Long(), 0);  // current set
    EXPECT_EQ(r.Byte(), 1);  // structure
    EXPECT_EQ(r.Byte(), 1);  // data
    EXPECT_EQ(r.Byte(), 0);  // alternate structure
    EXPECT_EQ(r.Long(), 0);  // included files
    EXPECT_EQ(r.Text(), folder);
    EXPECT_EQ(r.Byte(), 1);
    EXPECT_EQ(r.Long(), 3);  // sets kept
    r.Byte();
    r.Byte();
    EXPECT_EQ(r.Long(), 0);  // segment size
    r.Byte();
    EXPECT_EQ(r.Long(), 180);
    r.Byte();
    EXPECT_EQ(r.Long(), 60);
    EXPECT_EQ(r.Long(), 3);  // weekly
    EXPECT_EQ(r.Long(), 12);
    EXPECT_EQ(r.Long(), 0);
    EXPECT_EQ(r.Long(), 7);  // daily every
    EXPECT_EQ(r.Long(), 0);
    EXPECT_EQ(r.Long(), 1);  // weekly every
    for (int day = 0; day < 7; ++day) EXPECT_EQ(r.Long(), 0);
    for (int day = 0; day < 7; ++day) EXPECT_EQ(r.Byte(), day == 6 ? 1 : 0) << day;
    EXPECT_EQ(r.Long(), 1);
    EXPECT_EQ(r.Long(), 0);
    EXPECT_EQ(r.Long(), 1);  // monthly day
    EXPECT_EQ(r.Word(), 0);  // last backup's status
    EXPECT_EQ(r.Byte(), 0);
    EXPECT_EQ(r.Long(), 5);
    EXPECT_EQ(r.Long(), 0);  // failed attempts
    EXPECT_TRUE(r.Ok());
    EXPECT_TRUE(r.AtEnd());

    const auto restore = designer.Request(kRestoreInfoCode);
    ASSERT_TRUE(restore);
    EXPECT_EQ(restore->status, 0);
    EXPECT_EQ(restore->data, std::vector<uint8_t>(10, 0)) << "cleared when the database opened";

    const auto none = designer.Request(kSendToBackupCode, RequestData().Long(7));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->status, -9961);
    EXPECT_TRUE(none->data.empty());

    // 111: an empty name stops a log file that is not there; a path is no name.
    EXPECT_EQ(designer.Request(kSetLogFileCode, RequestData().Byte(0))->status, 0);
    std::vector<uint8_t> path = {4, '.', '.', '/', 'x'};
    EXPECT_EQ(designer.Request(kSetLogFileCode, path)->status, -5000);
    // A bare name is the log file's writer's: no log before a backup made
    // the database ready for one.
    std::vector<uint8_t> bare = {8, 'N', 'e', 'w', 'L', '.', 'Q', '7', 'L'};
    EXPECT_EQ(designer.Request(kSetLogFileCode, bare)->status, -4447);

    // A backup runs in its process and answers its status; a second one
    // after it runs again.
    for (int16_t code : {kFullBackupCode, kIncrementalBackupCode}) {
        const auto backup = designer.Request(code);
        ASSERT_TRUE(backup);
        EXPECT_EQ(backup->status, 0) << code << program.Output();
    }
    // The clerk's session still works after the backups held the database.
    const auto after = clerk.Request(kBackupInfoCode);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 0);
}

}  // namespace q7server_backup
