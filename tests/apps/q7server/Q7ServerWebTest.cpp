// The q7server program's web server, reached as a browser reaches it: a
// static site of the web folder served over HTTP/1.0 and 1.1 with
// keep-alive, the built-in blank page, HEAD, 304 answers and the 400 answer
// of a broken request; and a hostile client that never reads outside the
// web folder, never gets a program file, and is closed when it sends an
// endless header or sends it too slowly.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include "tests/apps/q7server/ProgramRunner.h"
#include "tests/support/WebClient.h"

namespace q7server_web {

using namespace program_test;
using test_web::WebAnswer;
using test_web::WebConnection;

// Bounds both waits on the program: for its "ready:" line and, in the destructor, for its exit.
constexpr Ms kWithin{20000};
constexpr const char* kIndexPage = "<html><head><title>Clinic</title></head><body>Opening hours</body></html>\n";
// The test of forbidden paths searches each body for the word "secret", so this text must keep
// that word.
constexpr const char* kSecret = "secret of the clinic's server\n";

// The folders are made first because an output stream creates a file but no missing folder. The
// stream is a temporary, so the file is flushed and closed when the statement ends, before the
// server can look at it.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Each letter follows from its position, so a block sent out of place shows in a comparison.
// Positions 0 and 1 give 'a' and 'h'. The term i / 251 shifts the cycle of 26 letters by one every
// 251 bytes: position 251 gives (1757 + 1) % 26 = 16, 'q', where the plain cycle would give 'p'.
std::string Pattern(size_t size) {
    std::string s(size, 'x');
    for (size_t i = 0; i < size; ++i) s[i] = char('a' + (i * 7 + i / 251) % 26);
    return s;
}

// The server of a fresh database with a web folder beside it: "WebFolder"
// holds the site, "WebFolder2" beside it and a file above it must stay out
// of reach.
class WebSite {
public:
    // The whole site is written before the program starts. A failed installation, a missing
    // "ready:" line or an unmatched output leaves port_ at 0, as a constructor cannot return a
    // failure, so every test asserts on Port() before it sends anything.
    WebSite() : folder_("q7server-web") {
        const std::string var = folder_.Join("var");
        web_ = var + "/WebFolder";
        WriteFile(web_ + "/index.html", kIndexPage);
        WriteFile(web_ + "/docs/big.txt", Pattern(40000));
        WriteFile(web_ + "/PAGE.HTML", "<html>capitals</html>");
        WriteFile(web_ + "/run.cgi", "#!/bin/sh\necho run\n");
        WriteFile(web_ + "/tool.exe", "MZ program");
        // This folder's name begins with the web folder's own name, so a check that compared only
        // the start of the path's text would take it for the inside.
        WriteFile(var + "/WebFolder2/secret.txt", kSecret);
        WriteFile(var + "/outside.txt", kSecret);
        // The link's own path lies inside the web folder and only its target lies outside, so the
        // path's text alone does not tell that it must be refused.
        std::filesystem::create_symlink(var + "/outside.txt", web_ + "/link.txt");
        if (!InstallProgram(folder_.Join("bin"))) return;
        // Port 0 lets the system pick free ports, so that runs do not collide. The web server's
        // real port is then known only from the program's output.
        server_ = std::make_unique<RunningProgram>(folder_.Join("bin"), std::vector<std::string>{var + "/Base.Q7B"},
                                                   std::vector<std::string>{"Q7_SERVER_PORT=0", "Q7_WEB_PORT=0"});
        if (!server_->WaitForLine("ready:", kWithin)) return;
        std::smatch m;
        static const std::regex serving("web server: serving on [0-9.]+:([0-9]+)");
        // The match keeps iterators into the text it searched, so the output needs a named string
        // that lives as long as the match is read.
        const std::string output = server_->Output();
        if (std::regex_search(output, m, serving)) port_ = uint16_t(std::stoi(m[1].str()));
    }
    // Every test also checks an orderly end: SIGTERM must lead to exit code 0 in time. Without a
    // server, after a failed installation, there is nothing to stop.
    ~WebSite() {
        if (!server_) return;
        server_->Signal(SIGTERM);
        EXPECT_EQ(server_->WaitForExit(kWithin), std::optional<int>(0)) << server_->Output();
    }
    uint16_t Port() const { return port_; }
    std::string Output() const { return server_ ? server_->Output() : std::string(); }
    const std::string& Web() const { return web_; }

    // One request on a connection of its own.
    std::optional<WebAnswer> Get(const std::string& request, bool noBody = false) const {
        // The connection lasts for this call only, so requests made through Get never share one;
        // tests of keep-alive hold a WebConnection themselves. A failed connection or write gives
        // nullopt.
        WebConnection c(port_);
        if (!c.ok() || !c.Write(request)) return std::nullopt;
        return c.Read(10000, noBody);
    }

private:
    // Declared first and so destroyed last: the running program goes before the folder that holds
    // its files.
    ScratchFolder folder_;
    std::string web_;
    std::unique_ptr<RunningProgram> server_;
    uint16_t port_ = 0;
};

// The arguments pass through the shell as they stand, so a caller must quote what the shell would
// interpret. Errors are merged into the output because curl writes its -v trace there, and the
// keep-alive test searches that trace. A failed start gives an empty string.
std::string Curl(const std::string& arguments) {
    std::string out;
    FILE* f = ::popen(("curl -s " + arguments + " 2>&1").c_str(), "r");
    if (!f) return out;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) out.append(buffer, n);
    ::pclose(f);
    return out;
}

// "command -v" is the shell's own lookup and exits with 0 only when it finds the program.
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
    const auto capitals = site.Get("GET /PAGE.HTML HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(capitals);
    EXPECT_EQ(capitals->Field("Content-Type"), "text/html");

    // WebSite writes no file of this name, so the page can only come from the program itself.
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
    // This needs the connection held open here: after the header the peer must send nothing more
    // and close, although the request was HTTP/1.1 without a "Connection" field.
    EXPECT_EQ(head.ReadToEnd(), "");  // no body, and the close

    WebConnection bad(site.Port());
    // The path exists and the request is otherwise well formed, so the version is what earns the
    // 400. The 24 bytes of the body are the status text itself.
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
    // Both requests arrive in one write, so the server must keep the bytes after the first blank
    // line as the start of the next request. The answers come in the order of the requests, and
    // the third can be read properly only if all 40000 bytes of the second were taken first.
    ASSERT_TRUE(c.Write("GET /docs/big.txt HTTP/1.1\r\nHost: x\r\n\r\nGET /Q7BLANK HTTP/1.1\r\nHost: x\r\n\r\n"));
    const auto big = c.Read();
    ASSERT_TRUE(big);
    EXPECT_EQ(big->body, Pattern(40000));
    const auto third = c.Read();
    ASSERT_TRUE(third);
    EXPECT_EQ(third->Field("Content-Length"), "78");

    // The server's own date is sent back unchanged, so the file cannot count as newer and the test
    // needs no date format of its own.
    const std::string since = first->Field("Last-Modified");
    const auto notModified =
        site.Get("GET /index.html HTTP/1.0\r\nIf-Modified-Since: " + since + "\r\n\r\n", true);
    ASSERT_TRUE(notModified);
    EXPECT_EQ(notModified->status, 304);
    EXPECT_TRUE(notModified->body.empty());

    // The skip ends the test here, so it stands after the socket checks, which count with or
    // without curl.
    if (!Have("curl")) GTEST_SKIP() << "curl is not installed (scripts/install-deps adds it)";
    const std::string url = "http://127.0.0.1:" + std::to_string(site.Port()) + "/index.html";
    EXPECT_EQ(Curl("--http1.0 " + url), kIndexPage);
    EXPECT_EQ(Curl("--http1.1 " + url), kIndexPage);
    // Both addresses go to one run of curl, which can reuse its connection only if the server left
    // it open.
    const std::string reuse = Curl("-v --http1.1 " + url + " " + url);
    EXPECT_NE(reuse.find("Re-using existing connection"), std::string::npos) << reuse;
}

TEST(Q7ServerWeb, NeverAnswersWithAFileOutsideTheWebFolderOrAProgramFile) {
    WebSite site;
    ASSERT_NE(site.Port(), 0) << site.Output();
    // The paths climb plainly, with encoded dots and slashes, and encoded twice ("%252e" decodes
    // once to "%2e"). "%00" would cut a C string down to the existing "/index.html", and "%5c" is
    // a backslash, which must not lead to docs/big.txt. The last two exist in the web folder but
    // are programs.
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
    // "docs" and the first ".." cancel out, and the two further ".." are held at the web folder,
    // so index.html is found. "/../outside.txt" above is held in the same way and finds no such
    // file there.
    ASSERT_TRUE(inside);
    EXPECT_EQ(inside->body, kIndexPage);
}

TEST(Q7ServerWeb, ClosesAnEndlessHeaderAndOneSentTooSlowlyWithoutAnAnswer) {
    WebSite site;
    ASSERT_NE(site.Port(), 0) << site.Output();
    WebConnection endless(site.Port());
    ASSERT_TRUE(endless.ok());
    // The result of the write is ignored, as the server may close before it has taken all the
    // bytes.
    endless.Write("GET /index.html HTTP/1.1\r\nX-Fill: " + std::string(70000, 'a'));
    EXPECT_TRUE(endless.ClosedByPeer(20000));

    // One byte at a time: the header never comes whole within the
    // keep-alive time-out, so the server ends the connection.
    WebConnection slow(site.Port());
    ASSERT_TRUE(slow.ok());
    // No blank line ends this header, so even all 243 bytes would not complete it.
    const std::string request = "GET /index.html HTTP/1.1\r\nHost: x\r\nX-Long: " + std::string(200, 'b');
    const auto start = Clock::now();
    bool closed = false;
    std::string answered;
    for (char byte : request) {
        // A close by the server may show here as a failed write, or only after the loop, so the
        // check below accepts either.
        if (!slow.Write(std::string(1, byte))) {
            closed = true;
            break;
        }
        answered += slow.ReadToEnd(250);
        // Ends the loop against a server that never closes; the check after it then decides.
        if (Clock::now() - start > std::chrono::seconds(40)) break;
    }
    EXPECT_TRUE(closed || slow.ClosedByPeer(5000));
    EXPECT_EQ(answered, "");
    // The server still serves others.
    const auto page = site.Get("GET /index.html HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->body, kIndexPage);
}

}  // namespace q7server_web
