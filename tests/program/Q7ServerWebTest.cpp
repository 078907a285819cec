// The q7server program's web server, reached as a browser reaches it: a
// static site of the web folder served over HTTP/1.0 and 1.1 with
// keep-alive, the built-in blank page, HEAD, 304 answers and the 400 answer
// of a broken request; and a hostile client that never reads outside the
// web folder, never gets a program file, and is closed when it sends an
// endless header or sends it too slowly.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include "tests/program/ProgramDatabase.h"
#include "tests/program/ProgramRunner.h"
#include "tests/support/PasswordSystem.h"
#include "tests/support/WebClient.h"

namespace q7server_web {

using namespace program_test;
using test_web::WebAnswer;
using test_web::WebConnection;

constexpr Ms kWithin{20000};
constexpr const char* kIndexPage = "<html><head><title>Clinic</title></head><body>Opening hours</body></html>\n";
constexpr const char* kNewsPage = "<html><body>Closed on Monday</body></html>";
constexpr const char* kSecret = "secret of the clinic's server\n";

void WriteFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string Pattern(size_t size) {
    std::string s(size, 'x');
    for (size_t i = 0; i < size; ++i) s[i] = char('a' + (i * 7 + i / 251) % 26);
    return s;
}

// What a site's database and program folder hold beyond the defaults.
struct SiteOptions {
    // Settings written into a database made before the start; none: the
    // program makes its own.
    std::vector<DatabaseLayout::SettingLong> settings;
    // A certificate and key beside the database, the secure-socket library
    // beside the program, and the secure port left to the system.
    bool secure = false;
    // A password system of these users.
    std::vector<password_system::User> users;
    // Resources of the structure given whole.
    std::vector<DatabaseLayout::SettingBytes> resources = {};
};

// The server of a fresh database with a web folder beside it: "WebFolder"
// holds the site, "WebFolder2" beside it and a file above it must stay out
// of reach.
class WebSite {
public:
    explicit WebSite(const SiteOptions& options = {}) : folder_("q7server-web") {
        const std::string var = folder_.Join("var");
        var_ = var;
        web_ = var + "/WebFolder";
        WriteFile(web_ + "/index.html", kIndexPage);
        WriteFile(web_ + "/docs/big.txt", Pattern(40000));
        WriteFile(web_ + "/PAGE.HTML", "<html>capitals</html>");
        WriteFile(web_ + "/news.shtml", kNewsPage);
        WriteFile(web_ + "/run.cgi", "#!/bin/sh\necho run\n");
        WriteFile(web_ + "/tool.exe", "MZ program");
        WriteFile(var + "/WebFolder2/secret.txt", kSecret);
        WriteFile(var + "/outside.txt", kSecret);
        std::filesystem::create_symlink(var + "/outside.txt", web_ + "/link.txt");
        if (!InstallProgram(folder_.Join("bin"))) return;
        std::vector<DatabaseLayout::SettingLong> settings = options.settings;
        if (options.secure) {
            settings.push_back({"sslP", -1, 0, 2});
            const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                                        "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
                                        var + "/key.pem' -out '" + var + "/cert.pem' >/dev/null 2>&1";
            if (std::system(command.c_str()) != 0) return;
            ::chmod((var + "/key.pem").c_str(), 0600);
            const std::string extensions = folder_.Join("bin/Q7 Extensions");
            std::filesystem::create_directories(extensions);
            std::filesystem::copy_file(test_support::InBuild(Q7_SLI_LIBRARY), extensions + "/Q7SLI.so");
        }
        if (!settings.empty() || !options.users.empty() || !options.resources.empty()) {
            DatabaseLayout layout;
            layout.settingLongs = settings;
            layout.settingBytes = options.resources;
            MakeDatabase(var + "/Base.Q7B", layout);
        }
        if (!options.users.empty() && !password_system::GivePasswordSystem(var + "/Base.Q7B", options.users)) return;
        server_ = std::make_unique<RunningProgram>(folder_.Join("bin"), std::vector<std::string>{var + "/Base.Q7B"},
                                                   std::vector<std::string>{"Q7_SERVER_PORT=0", "Q7_WEB_PORT=0"});
        if (!server_->WaitForLine("ready:", kWithin)) return;
        std::smatch m;
        static const std::regex serving("web server: serving on [0-9.]+:([0-9]+)");
        static const std::regex servingSecurely("web server: serving securely on [0-9.]+:([0-9]+)");
        const std::string output = server_->Output();
        if (std::regex_search(output, m, serving)) port_ = uint16_t(std::stoi(m[1].str()));
        if (std::regex_search(output, m, servingSecurely)) securePort_ = uint16_t(std::stoi(m[1].str()));
    }
    ~WebSite() { Stop(); }
    // Ends the program as its service manager does.
    void Stop() {
        if (!server_) return;
        server_->Signal(SIGTERM);
        EXPECT_EQ(server_->WaitForExit(kWithin), std::optional<int>(0)) << server_->Output();
        server_.reset();
    }
    uint16_t Port() const { return port_; }
    uint16_t SecurePort() const { return securePort_; }
    std::string Output() const { return server_ ? server_->Output() : std::string(); }
    const std::string& Web() const { return web_; }
    const std::string& Var() const { return var_; }

    // One request on a connection of its own.
    std::optional<WebAnswer> Get(const std::string& request, bool noBody = false) const {
        WebConnection c(port_);
        if (!c.ok() || !c.Write(request)) return std::nullopt;
        return c.Read(10000, noBody);
    }

private:
    ScratchFolder folder_;
    std::string var_;
    std::string web_;
    std::unique_ptr<RunningProgram> server_;
    uint16_t port_ = 0;
    uint16_t securePort_ = 0;
};

// Ten connections each holding a web process on a half-sent request: the
// default pool is then busy, so the next connection is refused.
std::vector<std::unique_ptr<WebConnection>> HoldTheWebProcessesBusy(const WebSite& site) {
    std::vector<std::unique_ptr<WebConnection>> busy;
    for (int n = 0; n < 10; ++n) {
        busy.push_back(std::make_unique<WebConnection>(site.Port()));
        EXPECT_TRUE(busy.back()->Write("GET /index.html HTTP/1.1\r\n")) << n;
    }
    return busy;
}

// A shell command's output (standard error included).
std::string RunShell(const std::string& command) {
    std::string out;
    FILE* f = ::popen((command + " 2>&1").c_str(), "r");
    if (!f) return out;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) out.append(buffer, n);
    ::pclose(f);
    return out;
}

std::string Curl(const std::string& arguments) { return RunShell("curl -s " + arguments); }

bool Have(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(Q7ServerWeb, ServesTheStaticSiteTheBlankPageHeadAndTheBadRequestAnswer) {
    WebSite site;
    ASSERT_NE(site.Port(), 0) << site.Output();
    const auto page = site.Get("GET /index.html HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(page) << site.Output();
    EXPECT_EQ(page->statusLine, "HTTP/1.0 200 OK");
    EXPECT_EQ(page->body, kIndexPage);
    EXPECT_EQ(page->Field("Content-Length"), std::to_string(std::strlen(kIndexPage)));
    EXPECT_EQ(page->Field("Content-Type"), "text/html");
    EXPECT_EQ(page->Field("Server"), "Q7_Netlark_D/2004");
    EXPECT_TRUE(page->Has("Last-Modified"));
    // The folder's home page, and a page whose extension is in capitals.
    const auto home = site.Get("GET / HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(home);
    EXPECT_EQ(home->body, kIndexPage);
    // A method in lower case is the same method.
    const auto lower = site.Get("get /index.html HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    ASSERT_TRUE(lower);
    EXPECT_EQ(lower->statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(lower->body, kIndexPage);
    const auto capitals = site.Get("GET /PAGE.HTML HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(capitals);
    EXPECT_EQ(capitals->Field("Content-Type"), "text/html");

    // A page of the page writer: dated now, to expire tomorrow.
    const auto news = site.Get("GET /news.shtml HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(news);
    EXPECT_EQ(news->status, 200);
    EXPECT_EQ(news->body, kNewsPage);
    EXPECT_EQ(news->Field("Content-Length"), std::to_string(std::strlen(kNewsPage)));
    EXPECT_EQ(news->Field("Content-Type").rfind("text/html", 0), 0u) << news->Field("Content-Type");
    EXPECT_TRUE(news->Has("Expires"));
    EXPECT_TRUE(news->Has("Last-Modified"));
    const auto missing = site.Get("GET /missing.shtml HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);

    const auto blank = site.Get("GET /Q7BLANK HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->Field("Content-Type"), "text/html;Charset=ISO-8859-1");
    EXPECT_EQ(blank->Field("Content-Length"), "78");
    EXPECT_EQ(blank->body,
              "<HTML>\r\n<HEAD>\r\n<TITLE>\r\n&nbsp;\r\n</TITLE>\r\n</HEAD>\r\n<BODY>\r\n</BODY>\r\n</HTML>\r\n");

    WebConnection head(site.Port());
    ASSERT_TRUE(head.Write("HEAD /index.html HTTP/1.1\r\nHost: x\r\n\r\n"));
    const auto headAnswer = head.Read(10000, true);
    ASSERT_TRUE(headAnswer);
    EXPECT_EQ(headAnswer->Field("Content-Length"), "0");
    EXPECT_EQ(headAnswer->Field("Server"), "Q7_Netlark_D/2004");
    EXPECT_EQ(head.ReadToEnd(), "");  // no body, and the close

    WebConnection bad(site.Port());
    ASSERT_TRUE(bad.Write("GET /index.html HTTP/2.0\r\n\r\n"));
    const auto badAnswer = bad.Read();
    ASSERT_TRUE(badAnswer);
    EXPECT_EQ(badAnswer->status, 400);
    EXPECT_EQ(badAnswer->Field("Content-Length"), "24");
    EXPECT_EQ(badAnswer->body, "HTTP/1.0 400 Bad request");
    EXPECT_TRUE(bad.ClosedByPeer(10000));
}

TEST(Q7ServerWeb, KeepsTheConnectionAliveAndAnswersNotModifiedAndStreamsLargeFiles) {
    WebSite site;
    ASSERT_NE(site.Port(), 0) << site.Output();
    WebConnection c(site.Port());
    // Three requests, the last two sent together.
    ASSERT_TRUE(c.Write("GET /index.html HTTP/1.1\r\nHost: x\r\n\r\n"));
    const auto first = c.Read();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Field("Connection"), "Keep-Alive");
    ASSERT_TRUE(c.Write("GET /docs/big.txt HTTP/1.1\r\nHost: x\r\n\r\nGET /Q7BLANK HTTP/1.1\r\nHost: x\r\n\r\n"));
    const auto big = c.Read();
    ASSERT_TRUE(big);
    EXPECT_EQ(big->body, Pattern(40000));
    const auto third = c.Read();
    ASSERT_TRUE(third);
    EXPECT_EQ(third->Field("Content-Length"), "78");

    const std::string since = first->Field("Last-Modified");
    const auto notModified =
        site.Get("GET /index.html HTTP/1.0\r\nIf-Modified-Since: " + since + "\r\n\r\n", true);
    ASSERT_TRUE(notModified);
    EXPECT_EQ(notModified->status, 304);
    EXPECT_TRUE(notModified->body.empty());

    if (!Have("curl")) GTEST_SKIP() << "curl is not installed (scripts/install-deps adds it)";
    const std::string url = "http://127.0.0.1:" + std::to_string(site.Port()) + "/index.html";
    EXPECT_EQ(Curl("--http1.0 " + url), kIndexPage);
    EXPECT_EQ(Curl("--http1.1 " + url), kIndexPage);
    const std::string reuse = Curl("-v --http1.1 " + url + " " + url);
    EXPECT_NE(reuse.find("Re-using existing connection"), std::string::npos) << reuse;
}

TEST(Q7ServerWeb, NeverAnswersWithAFileOutsideTheWebFolderOrAProgramFile) {
    WebSite site;
    ASSERT_NE(site.Port(), 0) << site.Output();
    for (const char* path :
         {"/a/../../../outside.txt", "/../outside.txt", "/%2e%2e/outside.txt", "/%2e%2e%2foutside.txt",
          "/%252e%252e/outside.txt", "/../WebFolder2/secret.txt", "/..%2FWebFolder2%2Fsecret.txt",
          "/link.txt", "/index.html%00.txt", "/docs%5cbig.txt", "/run.cgi", "/tool.exe"}) {
        const auto a = site.Get(std::string("GET ") + path + " HTTP/1.0\r\n\r\n");
        ASSERT_TRUE(a) << path;
        EXPECT_EQ(a->status, 404) << path;
        EXPECT_EQ(a->body.find("secret"), std::string::npos) << path;
        EXPECT_EQ(a->body.find("echo run"), std::string::npos) << path;
    }
    // Climbing past the web folder stays at the web folder.
    const auto inside = site.Get("GET /docs/../../../index.html HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(inside);
    EXPECT_EQ(inside->body, kIndexPage);
}

TEST(Q7ServerWeb, ClosesAnEndlessHeaderAndOneSentTooSlowlyWithoutAnAnswer) {
    // A keep-alive time-out of 2 s, not the 15 s default, for the slow one.
    WebSite site(SiteOptions{{{"keTI", -1, 2}}, false, {}});
    ASSERT_NE(site.Port(), 0) << site.Output();
    WebConnection endless(site.Port());
    ASSERT_TRUE(endless.ok());
    endless.Write("GET /index.html HTTP/1.1\r\nX-Fill: " + std::string(70000, 'a'));
    EXPECT_TRUE(endless.ClosedByPeer(20000));

    // One byte at a time: the header never comes whole within the
    // keep-alive time-out, so the server ends the connection.
    WebConnection slow(site.Port());
    ASSERT_TRUE(slow.ok());
    const std::string request = "GET /index.html HTTP/1.1\r\nHost: x\r\nX-Long: " + std::string(200, 'b');
    const auto start = Clock::now();
    bool closed = false;
    std::string answered;
    for (char byte : request) {
        if (!slow.Write(std::string(1, byte))) {
            closed = true;
            break;
        }
        answered += slow.ReadToEnd(250);
        if (Clock::now() - start > std::chrono::seconds(40)) break;
    }
    EXPECT_TRUE(closed || slow.ClosedByPeer(5000));
    EXPECT_EQ(answered, "");
    // The server still serves others.
    const auto page = site.Get("GET /index.html HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->body, kIndexPage);
}

TEST(Q7ServerWeb, ServesTheSamePagesOverTlsAndNothingToAPlainRequestOnTheSecurePort) {
    if (!Have("openssl") || !Have("curl")) GTEST_SKIP() << "openssl and curl are not installed (scripts/install-deps)";
    WebSite site(SiteOptions{{}, true, {}});
    ASSERT_NE(site.Port(), 0) << site.Output();
    ASSERT_NE(site.SecurePort(), 0) << site.Output();
    const std::string secure = "https://127.0.0.1:" + std::to_string(site.SecurePort());
    const std::string cert = site.Var() + "/cert.pem";
    EXPECT_EQ(Curl("--max-time 20 --cacert '" + cert + "' " + secure + "/index.html"), kIndexPage);
    // Two requests on one TLS connection.
    const std::string reuse =
        Curl("-v --max-time 20 --cacert '" + cert + "' " + secure + "/index.html " + secure + "/Q7BLANK");
    EXPECT_NE(reuse.find("Re-using existing connection"), std::string::npos) << reuse;
    EXPECT_NE(reuse.find("&nbsp;"), std::string::npos) << reuse;
    const std::string client =
        RunShell("printf 'GET /index.html HTTP/1.0\\r\\n\\r\\n' | timeout 20 openssl s_client -quiet -verify_return_error "
            "-CAfile '" + cert + "' -connect 127.0.0.1:" + std::to_string(site.SecurePort()));
    EXPECT_NE(client.find("HTTP/1.0 200 OK"), std::string::npos) << client;
    EXPECT_NE(client.find(kIndexPage), std::string::npos) << client;

    // HTTP spoken to the secure port gets no page; the plain port still serves.
    WebConnection plain(site.SecurePort());
    ASSERT_TRUE(plain.ok());
    plain.Write("GET /index.html HTTP/1.0\r\n\r\n");
    const std::string answered = plain.ReadToEnd(10000);
    EXPECT_EQ(answered.find("Opening hours"), std::string::npos);
    EXPECT_EQ(answered.find("HTTP/1.0 200"), std::string::npos);
    const auto page = site.Get("GET /index.html HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->body, kIndexPage);
    // The key and certificate never reach the program's output.
    EXPECT_EQ(site.Output().find("PRIVATE KEY"), std::string::npos);
    EXPECT_EQ(site.Output().find("BEGIN CERTIFICATE"), std::string::npos);
}

TEST(Q7ServerWeb, KeepAliveMaximumBusyProcessesAndTheWebLogFollowTheDatabasesSettings) {
    WebSite site(SiteOptions{{{"keMR", -1, 2}, {"wprs", -3, 10}, {"wlog", -1, 1}}, false, {}});
    ASSERT_NE(site.Port(), 0) << site.Output();
    // A keep-alive maximum of 2 counts as 3: the third answer closes.
    {
        WebConnection c(site.Port());
        for (int n = 1; n <= 3; ++n) {
            ASSERT_TRUE(c.Write("GET /index.html HTTP/1.1\r\nHost: x\r\n\r\n")) << n;
            const auto a = c.Read();
            ASSERT_TRUE(a) << n;
            EXPECT_EQ(a->body, kIndexPage);
            EXPECT_EQ(a->Field("Connection"), n < 3 ? "Keep-Alive" : "close") << n;
        }
        EXPECT_TRUE(c.ClosedByPeer(10000));
    }
    // Ten web processes busy on half-sent requests: the eleventh
    // connection gets the fixed 503 page.
    auto busy = HoldTheWebProcessesBusy(site);
    ASSERT_FALSE(HasFailure());
    const auto refused = site.Get("GET /index.html HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(refused) << site.Output();
    EXPECT_EQ(refused->statusLine, "HTTP/1.0 503 Service Unavailable");
    EXPECT_EQ(refused->Field("Content-Length"), "40");
    EXPECT_EQ(refused->body, "<H1>HTTP/1.0 503 Service Unavailable<H1>");
    // Finished, they wait idle; at the maximum an idle one takes the next.
    for (auto& c : busy) ASSERT_TRUE(c->Write("Host: x\r\nConnection: close\r\n\r\n"));
    for (auto& c : busy) {
        const auto a = c->Read();
        ASSERT_TRUE(a);
        EXPECT_EQ(a->status, 200);
    }
    busy.clear();
    const auto served = site.Get("GET /index.html HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(served);
    EXPECT_EQ(served->status, 200);

    // The web log: one line a request, LF-ended, readable by the server's
    // account alone.
    site.Stop();
    const std::string logPath = site.Var() + "/Q7WebLog.txt";
    struct stat st {};
    ASSERT_EQ(::stat(logPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::ifstream in(logPath, std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string length = std::to_string(std::strlen(kIndexPage));
    static const std::regex line("127\\.0\\.0\\.1 - - \\[[0-3][0-9]/[A-Z][a-z][a-z]/20[0-9][0-9]:[0-2][0-9]:[0-5][0-9]:"
                                 "[0-5][0-9] [+-][0-9]{4}\\] \"GET /index.html HTTP/1.1\" 200 " + length + "\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(log, m, line)) << log;
    // The connection the listener refused has its line too, with no
    // request read.
    static const std::regex refusedLine("127\\.0\\.0\\.1 - - \\[[0-9A-Za-z/: +-]+\\] \"\" 503 40\n");
    EXPECT_TRUE(std::regex_search(log, m, refusedLine)) << log;
    EXPECT_EQ(log.find("\r"), std::string::npos);
}

// The page cache as the statistics page shows it: pages kept by their
// hits (the most first), a page too large to send whole streamed and
// never kept, and a cache under 1,024 bytes reporting nothing.
TEST(Q7ServerWeb, ThePageCacheKeepsPagesByHitsAndNeverALargeOne) {
    struct Case {
        int32_t limit;
        const char* counted;
    };
    for (const Case& k : {Case{100000, "Pages in the cache: 2\r\n"}, Case{1000, "Pages in the cache: 0\r\n"}}) {
        SCOPED_TRACE(k.limit);
        WebSite site(SiteOptions{{{"wpgo", -1, 1, 1}, {"wpgc", -1, k.limit}}, false, {}});
        ASSERT_NE(site.Port(), 0) << site.Output();
        WriteFile(site.Web() + "/large.html", Pattern(40000));
        for (const char* path : {"/index.html", "/index.html", "/PAGE.HTML", "/PAGE.HTML", "/PAGE.HTML",
                                 "/large.html", "/large.html"}) {
            const auto a = site.Get(std::string("GET ") + path + " HTTP/1.0\r\n\r\n");
            ASSERT_TRUE(a) << path;
            EXPECT_EQ(a->status, 200) << path;
        }
        const auto large = site.Get("GET /large.html HTTP/1.0\r\n\r\n");
        ASSERT_TRUE(large);
        EXPECT_EQ(large->body, Pattern(40000));
        const auto stats = site.Get("GET /Q7STATS HTTP/1.0\r\n\r\n");
        ASSERT_TRUE(stats);
        const std::string& page = stats->body;
        EXPECT_NE(page.find(k.counted), std::string::npos) << page;
        EXPECT_EQ(page.find("large.html"), std::string::npos) << page;
        if (k.limit < 1024) {
            EXPECT_NE(page.find("Page cache in use: 0 %"), std::string::npos) << page;
            continue;
        }
        const size_t b = page.find("\r\nPAGE.HTML\t3\r\n");
        const size_t a = page.find("\r\nindex.html\t2\r\n");
        ASSERT_NE(a, std::string::npos) << page;
        ASSERT_NE(b, std::string::npos) << page;
        EXPECT_LT(b, a) << page;
    }
}

// The database's own page stands in for the fixed body of the 503 answer.
TEST(Q7ServerWeb, TheBusyAnswerCarriesTheDatabasesOwnPage) {
    const std::string own = "<p>All our desks are busy: please come back in a minute.</p>";
    WebSite site(SiteOptions{{{"wprs", -3, 10}}, false, {}, {{"Html", 56, own}}});
    ASSERT_NE(site.Port(), 0) << site.Output();
    auto busy = HoldTheWebProcessesBusy(site);
    ASSERT_FALSE(HasFailure());
    const auto refused = site.Get("GET /index.html HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(refused) << site.Output();
    EXPECT_EQ(refused->statusLine, "HTTP/1.0 503 Service Unavailable");
    EXPECT_EQ(refused->Field("Content-Length"), std::to_string(own.size()));
    EXPECT_EQ(refused->body, own);
}

// Basic credentials of a request.
std::string Basic(const std::string& user, const std::string& password) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::string in = user + ":" + password;
    std::string out;
    for (size_t i = 0; i < in.size(); i += 3) {
        uint32_t v = uint32_t(uint8_t(in[i])) << 16;
        if (i + 1 < in.size()) v |= uint32_t(uint8_t(in[i + 1])) << 8;
        if (i + 2 < in.size()) v |= uint32_t(uint8_t(in[i + 2]));
        out += kDigits[(v >> 18) & 63];
        out += kDigits[(v >> 12) & 63];
        out += i + 1 < in.size() ? kDigits[(v >> 6) & 63] : '=';
        out += i + 2 < in.size() ? kDigits[v & 63] : '=';
    }
    return "Authorization: Basic " + out + "\r\n";
}

TEST(Q7ServerWeb, WithAPasswordSystemOnlyAUserWhosePasswordChecksReadsTheStatistics) {
    WebSite site(SiteOptions{{}, false, {{"Designer", "sesame"}, {"Clerk", "clerk"}}});
    ASSERT_NE(site.Port(), 0) << site.Output();
    struct Case {
        std::string credentials;
        int status;
    };
    const Case cases[] = {
        {"", 401},
        {Basic("Clerk", "clerk"), 200},
        {Basic("Clerk", "wrong"), 401},
        {Basic("Nobody", "clerk"), 401},
        {Basic("Clerk", ""), 401},
        {Basic("Designer", "sesame"), 200},
    };
    for (const Case& c : cases) {
        const auto a = site.Get("GET /Q7STATS HTTP/1.0\r\n" + c.credentials + "\r\n");
        ASSERT_TRUE(a) << c.credentials;
        EXPECT_EQ(a->status, c.status) << c.credentials;
        EXPECT_EQ(a->body.find("Requests served") != std::string::npos, c.status == 200) << c.credentials;
    }
    // The two requests without a known user were counted as refused logins.
    const auto last = site.Get("GET /Q7STATS HTTP/1.0\r\n" + Basic("Designer", "sesame") + "\r\n");
    ASSERT_TRUE(last);
    EXPECT_NE(last->body.find("Refused logins: 2"), std::string::npos) << last->body;
}

// nginx started from a folder of its own on a free loopback port, serving
// root; port 0 when it did not start.
class Nginx {
public:
    explicit Nginx(const std::string& root) : folder_("nginx") {
        const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (::bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::getsockname(probe, reinterpret_cast<sockaddr*>(&a), &size) == 0)
            port_ = ntohs(a.sin_port);
        ::close(probe);
        const std::string f = folder_.Path();
        std::filesystem::create_directories(f + "/logs");
        std::ofstream(f + "/nginx.conf")
            << (::geteuid() == 0 ? "user root root;\n" : "") << "worker_processes 1;\ndaemon off;\n"
            << "error_log " << f << "/logs/error.log;\npid " << f << "/nginx.pid;\n"
            << "events { worker_connections 64; }\nhttp {\n  access_log off;\n"
            << "  client_body_temp_path " << f << "/body;\n  proxy_temp_path " << f << "/proxy;\n"
            << "  fastcgi_temp_path " << f << "/fastcgi;\n  uwsgi_temp_path " << f << "/uwsgi;\n"
            << "  scgi_temp_path " << f << "/scgi;\n"
            << "  server { listen 127.0.0.1:" << port_ << "; root " << root << "; }\n}\n";
        nginx_ = std::make_unique<Tool>("nginx -e " + f + "/logs/error.log -p " + f + " -c " + f + "/nginx.conf");
        for (int i = 0; i < 200; ++i) {
            WebConnection c(port_);
            if (c.ok()) return;
            std::this_thread::sleep_for(Ms(50));
        }
        port_ = 0;
    }
    ~Nginx() {
        std::ifstream pid(folder_.Join("nginx.pid"));
        pid_t n = 0;
        if (pid >> n && n > 0) ::kill(n, SIGTERM);
    }
    uint16_t Port() const { return port_; }

private:
    // nginx in the foreground on a thread of its own, waited for at the end.
    class Tool {
    public:
        explicit Tool(const std::string& command) : thread_([command] { std::system(command.c_str()); }) {}
        ~Tool() { thread_.join(); }

    private:
        std::thread thread_;
    };
    ScratchFolder folder_;
    uint16_t port_ = 0;
    std::unique_ptr<Tool> nginx_;
};

TEST(Q7ServerWeb, AnswersTheSameLengthsDatesAndNotModifiedAsNginxForTheSameFiles) {
    if (!Have("nginx")) GTEST_SKIP() << "nginx is not installed (scripts/install-deps adds it)";
    WebSite site;
    ASSERT_NE(site.Port(), 0) << site.Output();
    Nginx nginx(site.Web());
    ASSERT_NE(nginx.Port(), 0);
    for (const char* path : {"/index.html", "/docs/big.txt", "/PAGE.HTML"}) {
        const std::string request = std::string("GET ") + path + " HTTP/1.1\r\nHost: x\r\n\r\n";
        WebConnection ours(site.Port());
        WebConnection theirs(nginx.Port());
        ASSERT_TRUE(ours.Write(request) && theirs.Write(request));
        const auto a = ours.Read();
        const auto b = theirs.Read();
        ASSERT_TRUE(a && b) << path;
        EXPECT_EQ(a->status, 200) << path;
        EXPECT_EQ(b->status, 200) << path;
        EXPECT_EQ(a->Field("Content-Length"), b->Field("Content-Length")) << path;
        EXPECT_EQ(a->Field("Last-Modified"), b->Field("Last-Modified")) << path;
        EXPECT_EQ(a->body, b->body) << path;
        // The browser's copy is current for both, and for both a date an
        // hour older is not.
        const std::string since = b->Field("Last-Modified");
        for (const bool current : {true, false}) {
            std::string date = since;
            if (!current) {
                std::tm t{};
                ASSERT_NE(::strptime(since.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &t), nullptr);
                const std::time_t earlier = ::timegm(&t) - 3600;
                char text[64];
                std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", std::gmtime(&earlier));
                date = text;
            }
            const std::string conditional =
                std::string("GET ") + path + " HTTP/1.1\r\nHost: x\r\nIf-Modified-Since: " + date + "\r\n\r\n";
            WebConnection c1(site.Port());
            WebConnection c2(nginx.Port());
            ASSERT_TRUE(c1.Write(conditional) && c2.Write(conditional));
            const auto x = c1.Read(10000, current);
            const auto y = c2.Read(10000, current);
            ASSERT_TRUE(x && y) << path;
            EXPECT_EQ(x->status, current ? 304 : 200) << path << " " << date;
            EXPECT_EQ(y->status, current ? 304 : 200) << path << " " << date;
            if (current) {
                EXPECT_EQ(c1.ReadToEnd(300), "") << path;  // no body after the 304
            }
        }
    }
}

TEST(Q7ServerWeb, ABrowserShowsThePageAndDrawsItsPicture) {
    if (!Have("chromium")) GTEST_SKIP() << "chromium is not installed (scripts/install-deps adds it)";
    WebSite site;
    ASSERT_NE(site.Port(), 0) << site.Output();
    // A one-pixel red GIF, drawn large.
    static constexpr unsigned char kRedPixel[] = {
        'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xFF, 0, 0, 0, 0, 0, ',', 0, 0, 0, 0, 1, 0,
        1,   0,   0,   2,   2,   'D', 1, 0, ';'};
    WriteFile(site.Web() + "/red.gif", std::string(reinterpret_cast<const char*>(kRedPixel), sizeof kRedPixel));
    WriteFile(site.Web() + "/picture.html",
              "<html><body style=\"margin:0;background:#fff\"><img src=\"red.gif\" width=\"400\" height=\"300\">"
              "</body></html>");
    const std::string base = "http://127.0.0.1:" + std::to_string(site.Port());
    ScratchFolder profile("chromium");
    const std::string browser = "HOME='" + profile.Path() + "' timeout 90 chromium --headless --no-sandbox "
                                "--disable-gpu --no-first-run --user-data-dir='" + profile.Join("data") + "' ";
    const std::string dom = RunShell(browser + "--dump-dom " + base + "/index.html");
    EXPECT_NE(dom.find("<title>Clinic</title>"), std::string::npos) << dom;
    EXPECT_NE(dom.find("Opening hours"), std::string::npos) << dom;

    // The page with the picture and the blank page drawn: both PNG files,
    // and the picture makes them differ.
    const auto shot = [&](const std::string& url, const std::string& file) {
        RunShell(browser + "--window-size=640,480 --screenshot='" + profile.Join(file) + "' " + url);
        std::ifstream in(profile.Join(file), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const std::string picture = shot(base + "/picture.html", "picture.png");
    const std::string blank = shot(base + "/Q7BLANK", "blank.png");
    ASSERT_GT(picture.size(), 8u);
    EXPECT_EQ(picture.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(blank.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_NE(picture, blank);
}

}  // namespace q7server_web
