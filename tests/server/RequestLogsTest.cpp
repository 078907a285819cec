// The client's request log: its mode from the client-local preferences (the
// key written as 0 when missing, no log outside the client's local folder),
// table lines of answers only in mode 1, detailed entries with hex dumps and
// masked passwords in the other modes, and the dump's 1000-byte bound.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "server/RequestLogs.h"
#include "server/RequestWire.h"
#include "tests/support/TempFolder.h"
#include "xml/VXmlPrefsFile.h"

namespace {

std::string LogFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int Occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The client's local folder with its preferences saying mode (none: no key).
std::string LocalFolder(TempFolder& base, const char* name, std::optional<int32_t> mode) {
    const std::string folder = base.Join(name);
    mkdir(folder.c_str(), 0700);
    xml::VXmlPrefsFile prefs(folder + "/" + kClientLocalPrefsFile, kClientLocalNamespace);
    EXPECT_TRUE(prefs.Load());
    EXPECT_TRUE(prefs.SetText("/ClientLocal/Name", "ward-3"));
    if (mode) {
        EXPECT_TRUE(prefs.SetLong(kRequestClientLogKey, *mode));
    }
    EXPECT_TRUE(prefs.Save());
    return folder;
}

std::vector<uint8_t> LoggedHeader(int16_t code, int32_t length) {
    std::vector<uint8_t> h(6);
    h[0] = uint8_t(code);
    h[1] = uint8_t(uint16_t(code) >> 8);
    for (int i = 0; i < 4; ++i) h[size_t(2 + i)] = uint8_t(uint32_t(length) >> (8 * i));
    return h;
}

TEST(RequestLogsTest, TheClientLogsModeComesFromItsLocalPreferences) {
    TempFolder base("clientlog");
    ASSERT_TRUE(base.Ok());
    {
        // No key: no log, and the key is written as 0.
        const std::string folder = LocalFolder(base, "ClientLocal", std::nullopt);
        VRequestClientLogger log(folder);
        EXPECT_FALSE(log.IsOpen());
        xml::VXmlPrefsFile prefs(folder + "/" + kClientLocalPrefsFile, kClientLocalNamespace);
        ASSERT_TRUE(prefs.Load());
        int32_t mode = -1;
        EXPECT_TRUE(prefs.GetLong(kRequestClientLogKey, &mode));
        EXPECT_EQ(mode, 0);
    }
    {
        // Another folder's preferences never switch a log on.
        VRequestClientLogger log(LocalFolder(base, "elsewhere", 1));
        EXPECT_FALSE(log.IsOpen());
    }
    // Mode 1: a header line, a line per answer (6 + its data), nothing for
    // a request sent.
    const std::string folder = LocalFolder(base, "clientLOCAL", 1);
    VRequestClientLogger table(folder);
    ASSERT_TRUE(table.IsOpen());
    EXPECT_EQ(table.Mode(), 1);
    const std::vector<uint8_t> sent = LoggedHeader(51, 0);
    table.LogTraffic("send", 0, 51, 0, 0, sent.data(), {});
    const std::vector<uint8_t> reply(100, 7);
    const std::vector<uint8_t> replyHeader = LoggedHeader(0, 100);
    table.LogTraffic("reply", 1, 51, 106, 250, replyHeader.data(), reply);
    const std::string path = table.Path();
    EXPECT_NE(path.find("/Q7ClientRequestsLog_1.txt"), std::string::npos) << path;
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string text = LogFileText(path);
    EXPECT_EQ(text.rfind("1 nth log opened on ", 0), 0u) << text;
    EXPECT_NE(text.find("\n\ntime\trequest name\trequest number\tbytes\tduration\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\treq_CountFiles\t51\t106\t250\n"), std::string::npos) << text;
    EXPECT_EQ(Occurrences(text, "req_CountFiles"), 1);
}

TEST(RequestLogsTest, DetailedEntriesDumpTheDataWithPasswordsMasked) {
    TempFolder base("clientdump");
    ASSERT_TRUE(base.Ok());
    VRequestClientLogger log(LocalFolder(base, "ClientLocal", 2));
    ASSERT_TRUE(log.IsOpen());
    // An identification block: its password field never shows.
    std::vector<uint8_t> block(129, 0);
    const std::string password = "Sesame42";
    block[64] = uint8_t(password.size());
    std::copy(password.begin(), password.end(), block.begin() + 65);
    log.LogTraffic("send", 0, 44, int32_t(block.size()), 0, block.data(), {});
    // An answer of 1001 bytes: 63 dump lines, then the warning.
    const std::vector<uint8_t> big(1001, 'A');
    const std::vector<uint8_t> header = LoggedHeader(0, 1001);
    log.LogTraffic("reply", 1, 121, 1007, 9, header.data(), big);
    const std::string text = LogFileText(log.Path());
    EXPECT_EQ(text.find("Sesame"), std::string::npos) << text;
    EXPECT_NE(text.find("\tRequest: req_sendid (44)\n\tRequest Length: 129\n\tData:\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\tReturn Length: 1007 bytes\n\tTime spent: 9 micro\n"), std::string::npos) << text;
    EXPECT_EQ(Occurrences(text, "AAAAAAAAAAAAAAAA \n"), 62);
    EXPECT_EQ(Occurrences(text, "\t\tWarning: More than 1000 Bytes\n"), 1);
    // The first dump line of the answer's data: groups of two bytes.
    EXPECT_NE(text.find("\t\t4141 4141 4141 4141 4141 4141 4141 4141     AAAAAAAAAAAAAAAA \n"), std::string::npos)
        << text;
}

}  // namespace
