// The q7server program's gateways of "/cgi-bin/", reached with curl on
// loopback: a CGI program built by the tests and Perl scripts see the
// CGI/1.1 variables of their request (compared with RFC 3875's for the same
// request) and its body; a silent program, one past the time limit and one
// that floods its error stream; an ISAPI extension of the web folder's
// "/cgi-bin/", loaded once and only while the administrator allows code of
// the database's folders.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "tests/program/ProgramDatabase.h"
#include "tests/program/ProgramRunner.h"

namespace q7server_gateway {

using namespace program_test;

// An upper limit, not a delay: the waits for start, exit and the end of a process group return as
// soon as their condition holds.
constexpr Ms kWithin{20000};

// Makes the missing parent folders first and replaces an existing file. The temporary stream
// closes at the end of its statement, so the bytes are written out before the mode changes or a
// program reads them.
void WriteFile(const std::string& path, const std::string& bytes, bool executable = false) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    if (executable) ::chmod(path.c_str(), 0755);
}

// Returns what the command wrote to its standard output. Its exit status is dropped and its error
// text discarded, so a failed curl shows up only as an empty or short answer, which the callers'
// comparisons then catch.
std::string RunShell(const std::string& command) {
    std::string out;
    FILE* f = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (!f) return out;
    char buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) out.append(buffer, n);
    ::pclose(f);
    return out;
}

// Prints the body in hex, so that NUL bytes and line breaks in it cannot disturb the line format
// that Variables and StdinOf read. It reads to end of file, so it answers only once its input is
// closed.
constexpr const char* kEnvScript =
    "print \"Content-Type: text/plain\\r\\n\\r\\n\";\n"
    "foreach my $k (sort keys %ENV) { print \"$k=$ENV{$k}\\n\"; }\n"
    "binmode STDIN; my $in = do { local $/; <STDIN> }; print 'STDIN:', unpack('H*', $in), \"\\n\";\n";
// Writes its process id before it sleeps, to a relative path: the test looks for it in Bin(), so
// the script has to run in its own folder. The forked child sleeps too, so ending the parent alone
// would leave a live process in the group.
constexpr const char* kSlowScript =
    "open(my $f, '>', 'slow.pid'); print $f \"$$\\n\"; close $f;\n"
    "if (fork() == 0) { sleep 60; exit 0; }\nsleep 60;\n";
// Writes 1 MiB of errors before it reads any input. A server that sent the whole body first and
// left a piped error stream undrained would wait on the script while the script waits on it.
constexpr const char* kFloodScript =
    "binmode STDERR; print STDERR 'e' x 1048576;\n"
    "binmode STDIN; my $in = do { local $/; <STDIN> };\n"
    "print \"Content-Type: text/plain\\r\\n\\r\\nread=\", length($in), \"\\n\";\n";

// An answer the program asks to be chunked, written in two pieces; a
// redirection with status 200 and a line break encoded in its address.
constexpr const char* kRelayScript =
    "$| = 1; print \"Content-Type: text/plain\\r\\nTransfer-Encoding: chunked\\r\\n\\r\\nhello\"; print \" world\";\n";
// Decoded, the %0d%0a would end the Location line and start a Set-Cookie field; the test therefore
// wants the address back still encoded.
constexpr const char* kMovedScript =
    "print \"Status: 200\\r\\nLocation: /next.html%0d%0aSet-Cookie:%20taken=1\\r\\n\\r\\n\";\n";

// One installed program with its own web folder, running for the object's lifetime. The
// constructor reports no failed start itself; it leaves the port at 0, so each test asserts Port()
// before its first request.
class GatewaySite {
public:
    explicit GatewaySite(bool databaseCode) : folder_("q7server-gateway") {
        const std::string var = folder_.Join("var");
        bin_ = var + "/WebFolder/cgi-bin";
        // This first write also creates the cgi-bin folder, which the copy_file calls below need,
        // as they make no folders.
        WriteFile(bin_ + "/env.pl", kEnvScript);
        WriteFile(bin_ + "/silent.pl", "exit 0;\n");
        WriteFile(bin_ + "/slow.pl", kSlowScript);
        WriteFile(bin_ + "/flood.pl", kFloodScript);
        WriteFile(bin_ + "/relay.pl", kRelayScript);
        WriteFile(bin_ + "/moved.pl", kMovedScript);
        std::filesystem::copy_file(test_support::InBuild(Q7_TEST_CGI_PROGRAM), bin_ + "/env.exe");
        std::filesystem::copy_file(test_support::InBuild(Q7_TEST_ISAPI), bin_ + "/ext.dll");
        std::filesystem::copy_file(test_support::InBuild(Q7_TEST_ISAPI_NOPROC), bin_ + "/noproc.dll");
        // The same library outside "/cgi-bin/".
        std::filesystem::copy_file(test_support::InBuild(Q7_TEST_ISAPI), var + "/WebFolder/ext.dll");
        // On this early return server_ stays null, which Output and the destructor allow for.
        if (!InstallProgram(folder_.Join("bin"))) return;
        MakeDatabase(var + "/Base.Q7B", DatabaseLayout());
        mark_ = folder_.Join("isapi.mark");
        // Port 0 leaves the choice of port to the system, so the real number has to be read from
        // the program's output below. The gateway limit of 2 is far below the 60 s that slow.pl
        // sleeps.
        std::vector<std::string> environment = {"Q7_SERVER_PORT=0", "Q7_WEB_PORT=0", "Q7_GATEWAY_TIMEOUT=2",
                                                "Q7_TEST_ISAPI_MARK=" + mark_};
        // Without this flag neither the setting nor the folder that holds it is given to the
        // program, which is the refused case of the ISAPI test.
        if (databaseCode) {
            WriteFile(folder_.Join("ini/Q7.INI"), "[Q7_Server]\nDATABASECODE=1\n");
            environment.push_back("Q7_INI_DIR=" + folder_.Join("ini"));
        }
        server_ = std::make_unique<RunningProgram>(folder_.Join("bin"), std::vector<std::string>{var + "/Base.Q7B"},
                                                   environment);
        if (!server_->WaitForLine("ready:", kWithin)) return;
        std::smatch m;
        static const std::regex serving("web server: serving on [0-9.]+:([0-9]+)");
        const std::string output = server_->Output();
        if (std::regex_search(output, m, serving)) port_ = std::stoi(m[1].str());
    }
    // Every test that started a program thus also checks that it ends with status 0 on SIGTERM.
    // This runs while folder_ still exists, as members are destroyed after the destructor's body.
    ~GatewaySite() {
        if (!server_) return;
        server_->Signal(SIGTERM);
        EXPECT_EQ(server_->WaitForExit(kWithin), std::optional<int>(0)) << server_->Output();
    }
    int Port() const { return port_; }
    std::string Output() const { return server_ ? server_->Output() : std::string(); }
    const std::string& Bin() const { return bin_; }
    const std::string& Mark() const { return mark_; }
    // The URL stands in single quotes, so the shell leaves "&" and "?" alone, but it must not hold
    // a single quote itself. The arguments go in as they are and need their own quoting; -g stops
    // curl from expanding brackets and braces.
    std::string Curl(const std::string& arguments, const std::string& url) const {
        return RunShell("curl -s -g " + arguments + " 'http://127.0.0.1:" + std::to_string(port_) + url + "'");
    }
    // Drops the body and returns the status code as text; curl prints "000" when no answer came.
    std::string Status(const std::string& arguments, const std::string& url) const {
        return Curl("-o /dev/null -w '%{http_code}' " + arguments, url);
    }

private:
    // Declared before server_ and so destroyed after it: the folder outlasts the program that runs
    // in it.
    ScratchFolder folder_;
    std::string bin_;
    std::string mark_;
    std::unique_ptr<RunningProgram> server_;
    int port_ = 0;
};

// NAME=value lines of a gateway's answer.
std::map<std::string, std::string> Variables(const std::string& body) {
    std::map<std::string, std::string> out;
    std::istringstream lines(body);
    for (std::string line; std::getline(lines, line);) {
        // Splits at the first "=" only, so "QUERY_STRING=x=1&y=2" keeps "x=1&y=2" as its value.
        const size_t eq = line.find('=');
        if (eq != std::string::npos && line.compare(0, 6, "STDIN:") != 0) out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
}

std::string StdinOf(const std::string& body) {
    const size_t at = body.find("STDIN:");
    // "?" tells a missing marker from an empty input, which gives "". With the marker at 100 and
    // the line break at 108, the two characters from 106 are returned.
    return at == std::string::npos ? "?" : body.substr(at + 6, body.find('\n', at) - at - 6);
}

// Live (not zombie) processes of a process group.
int LiveInGroup(pid_t group) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string text;
        // Entries that are no process, and processes that ended since the listing, have no
        // readable stat line and are passed over.
        if (!std::getline(stat, text)) continue;
        // The name in parentheses may itself hold spaces or ")", so the fields are counted from
        // the last one: "42 (a) b) S 1 42" leaves "S 1 42", which is state, parent and group.
        const size_t close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 2));
        char state = 0;
        pid_t parent = 0, pgrp = 0;
        rest >> state >> parent >> pgrp;
        // A killed process stays listed as a zombie until its parent collects it, so it no longer
        // counts as running.
        if (pgrp == group && state != 'Z') ++count;
    }
    return count;
}

TEST(Q7ServerGateway, CgiProgramsAndScriptsSeeTheirRequestsVariablesAndBody) {
    GatewaySite site(false);
    ASSERT_NE(site.Port(), 0) << site.Output();
    for (const char* script : {"env.pl", "env.exe"}) {
        SCOPED_TRACE(script);
        // The part after the script's name should arrive as PATH_INFO, and the part after "?" as
        // QUERY_STRING.
        const std::string url = std::string("/cgi-bin/") + script + "/extra/path?x=1&y=2";
        // A Proxy header would become HTTP_PROXY by the usual naming rule, a name that many HTTP
        // libraries read as their own proxy setting. The -u option adds Basic credentials, of
        // which only the user's name may reach the program.
        const std::string get =
            site.Curl("-H 'X-Custom-Id: 42' -H 'Proxy: http://evil.example' -u clerk:secret", url);
        std::map<std::string, std::string> v = Variables(get);
        // What RFC 3875 gives for this request.
        const std::map<std::string, std::string> rfc = {
            {"GATEWAY_INTERFACE", "CGI/1.1"},
            {"REQUEST_METHOD", "GET"},
            {"QUERY_STRING", "x=1&y=2"},
            {"SCRIPT_NAME", std::string("/cgi-bin/") + script},
            {"PATH_INFO", "/extra/path"},
            {"SERVER_PROTOCOL", "HTTP/1.1"},
            {"SERVER_PORT", std::to_string(site.Port())},
            {"SERVER_SOFTWARE", "Q7_Netlark_D/2004"},
            {"REMOTE_ADDR", "127.0.0.1"},
            {"CONTENT_LENGTH", "0"},
            {"AUTH_TYPE", "Basic"},
            {"REMOTE_USER", "clerk"},
            {"HTTP_X_CUSTOM_ID", "42"},
        };
        // A missing variable reads as an empty string here and is inserted by the lookup, so the
        // checks for absence below use count instead.
        for (const auto& [name, value] : rfc) EXPECT_EQ(v[name], value) << name << "\n" << get;
        EXPECT_EQ(v.count("HTTP_PROXY"), 0u) << get;
        EXPECT_EQ(v.count("HTTP_AUTHORIZATION"), 0u) << get;
        EXPECT_EQ(get.find("secret"), std::string::npos) << get;
        EXPECT_EQ(v.count("ALL_RAW"), 0u) << get;
        const std::string translated = v["PATH_TRANSLATED"];
        // The suffix is 21 characters long; the size test also demands a folder in front of it and
        // keeps substr within range.
        EXPECT_TRUE(translated.size() > 21 && translated.substr(translated.size() - 21) == "/WebFolder/extra/path")
            << get;
        // A GET: one NUL byte, then the end.
        EXPECT_EQ(StdinOf(get), "00") << get;

        // The body is 16 bytes as sent, still encoded. Its first name decodes to "a=b,c", and the
        // expected FORMVAR_A_B_C has it in capitals with "=" and "," turned into "_".
        const std::string post = site.Curl("--data-binary 'a%3Db%2Cc=v1&n=2'", std::string("/cgi-bin/") + script);
        v = Variables(post);
        EXPECT_EQ(v["REQUEST_METHOD"], "POST");
        EXPECT_EQ(v["CONTENT_LENGTH"], "16");
        EXPECT_EQ(v["CONTENT_TYPE"], "application/x-www-form-urlencoded");
        EXPECT_EQ(v["FORMVAR_A_B_C"], "v1") << post;
        EXPECT_EQ(v["FORMVAR_N"], "2") << post;
        // The 16 body bytes unchanged, then the closing NUL, which CONTENT_LENGTH does not count.
        EXPECT_EQ(StdinOf(post), "6125334462253243633d7631266e3d3200") << post;
    }
    EXPECT_EQ(site.Status("", "/cgi-bin/silent.pl"), "500");
    EXPECT_EQ(site.Status("", "/cgi-bin/missing.pl"), "404");
    // Without --path-as-is curl would fold the path to "/cgi-bin/secret" before sending, and the
    // server would never see the "..".
    EXPECT_EQ(site.Status("--path-as-is", "/cgi-bin/env.pl/../secret"), "403");
}

// What a program answers goes on as it comes: chunked to a 1.1 client,
// ending with the last chunk, and collected under its length for a 1.0
// one; a redirection turns a 200 into 302, its address stays one field,
// and without a body it ends with the connection rather than leave a
// kept-alive client waiting.
TEST(Q7ServerGateway, AProgramsAnswerIsChunkedOrMeasuredByVersionAndItsRedirectStaysOneField) {
    GatewaySite site(false);
    ASSERT_NE(site.Port(), 0) << site.Output();
    const auto start = Clock::now();
    // With --raw curl leaves the chunk framing in the answer, so the last chunk can be checked.
    const std::string chunked = site.Curl("-i --raw --http1.1", "/cgi-bin/relay.pl");
    // Searching backwards from position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(chunked.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << chunked;
    EXPECT_NE(chunked.find("\r\nTransfer-Encoding: chunked\r\n"), std::string::npos) << chunked;
    EXPECT_EQ(chunked.find("Content-Length"), std::string::npos) << chunked;
    // Guards the substr below, whose start would wrap around for a shorter answer.
    ASSERT_GE(chunked.size(), 7u);
    EXPECT_EQ(chunked.substr(chunked.size() - 7), "\r\n0\r\n\r\n") << chunked;

    const std::string old = site.Curl("-i --raw --http1.0", "/cgi-bin/relay.pl");
    EXPECT_EQ(old.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << old;
    // The two pieces "hello" and " world" make 5 + 6 = 11 bytes.
    EXPECT_NE(old.find("\r\nContent-Length: 11\r\n"), std::string::npos) << old;
    EXPECT_EQ(old.find("Transfer-Encoding"), std::string::npos) << old;
    EXPECT_EQ(old.substr(old.size() - 15), "\r\n\r\nhello world") << old;

    const std::string moved = site.Curl("-i", "/cgi-bin/moved.pl");
    EXPECT_EQ(moved.rfind("HTTP/1.1 302 Redirect.\r\n", 0), 0u) << moved;
    EXPECT_NE(moved.find("\r\nLocation: /next.html%0d%0aSet-Cookie:%20taken=1\r\n"), std::string::npos) << moved;
    EXPECT_EQ(moved.find("\nSet-Cookie"), std::string::npos) << moved;
    // No body and no length: the close ends the answer, at once.
    EXPECT_NE(moved.find("\r\nConnection: close\r\n"), std::string::npos) << moved;
    // Covers all three requests; a connection left open after the redirection would keep curl
    // waiting.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
}

TEST(Q7ServerGateway, APostFloodingStderrCompletesAndASlowProgramIsKilledWithItsGroup) {
    GatewaySite site(false);
    ASSERT_NE(site.Port(), 0) << site.Output();
    const std::string body(1 << 20, 'b');
    // Two levels above cgi-bin is the folder that holds WebFolder, so the file lies outside what
    // the web server serves.
    const std::string file = site.Bin() + "/../../body.bin";
    WriteFile(file, body);
    // The script counts 1048577 bytes: the 1048576 of the body and the NUL after it.
    EXPECT_EQ(site.Curl("--data-binary @" + file, "/cgi-bin/flood.pl"), "read=" + std::to_string((1 << 20) + 1) + "\n");

    EXPECT_EQ(site.Status("", "/cgi-bin/slow.pl"), "504");
    std::ifstream pidFile(site.Bin() + "/slow.pid");
    pid_t group = 0;
    pidFile >> group;
    // The script's process id is taken as its group's number, so it must lead a group of its own.
    // A missing or empty file leaves 0, which is the group of the kernel's threads, and the test
    // stops here instead of counting those.
    ASSERT_GT(group, 1);
    // The 504 may arrive before the killed processes are gone, so they get time to vanish.
    const auto end = Clock::now() + kWithin;
    while (LiveInGroup(group) > 0 && Clock::now() < end) std::this_thread::yield();
    EXPECT_EQ(LiveInGroup(group), 0);
}

TEST(Q7ServerGateway, IsapiExtensionsAnswerFromTheCgiFolderOnlyWhenAllowed) {
    {
        // The inner block ends this program before the second one starts.
        GatewaySite refused(false);
        ASSERT_NE(refused.Port(), 0) << refused.Output();
        EXPECT_EQ(refused.Status("", "/cgi-bin/ext.dll"), "404");
        // The 404 alone would not show whether the library had been loaded; the absent mark file
        // does.
        EXPECT_FALSE(std::filesystem::exists(refused.Mark()));
    }
    GatewaySite site(true);
    ASSERT_NE(site.Port(), 0) << site.Output();
    EXPECT_EQ(site.Curl("", "/cgi-bin/ext.dll"), "served=1;method=GET;total=0");
    // The count goes on from the first request, so the library stayed loaded between them. The
    // later "served" numbers depend on the order too: another ext.dll request added in between
    // shifts them all.
    EXPECT_EQ(site.Curl("", "/cgi-bin/ext.dll"), "served=2;method=GET;total=0");
    EXPECT_EQ(site.Status("", "/cgi-bin/noproc.dll"), "404");
    // The library outside "/cgi-bin/" is never loaded.
    EXPECT_EQ(site.Status("", "/ext.dll"), "404");
    std::ifstream mark(site.Mark());
    std::string marks((std::istreambuf_iterator<char>(mark)), std::istreambuf_iterator<char>());
    EXPECT_EQ(marks, "loaded\nloaded\n");  // ext.dll once, noproc.dll once

    const std::string file = site.Bin() + "/../../body.bin";
    WriteFile(file, std::string(10000, 'r'));
    // The body comes in reads of 4096, 4096 and 1808 bytes, together the 10000 that were sent.
    EXPECT_EQ(site.Curl("--data-binary @" + file, "/cgi-bin/ext.dll?read"),
              "served=3;method=POST;total=10000;4096;4096;1808;error=122");
    EXPECT_EQ(site.Curl("", "/cgi-bin/ext.dll?transmit"), "served=4;method=GET;total=0;transmit=0/87");
    EXPECT_EQ(site.Curl("", "/cgi-bin/ext.dll?variables"),
              "served=5;method=GET;total=0;REQUEST_METHOD=GET;short=0/122/4;unknown=0/232;raw=1");
    const std::string redirect = site.Curl("-i", "/cgi-bin/ext.dll?redirect");
    EXPECT_EQ(redirect.rfind("HTTP/1.0 302 Moved Temporarily\r\nLocation: /elsewhere.html\r\n", 0), 0u) << redirect;
}

}  // namespace q7server_gateway
