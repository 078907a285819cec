// The web server commands inside the q7server program's web processes,
// driven by curl on loopback: a method a "/Q7ACTION/" URL names answers
// with a text, a BLOB under its MIME type or a redirection, reads the
// request's header and body, runs a statement and asks for a folder; a
// redirection that would split the response sends nothing of it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "tests/program/ProgramDatabase.h"
#include "tests/program/ProgramRunner.h"

namespace q7server_web_commands {

using namespace program_test;

constexpr Ms kWithin{20000};

std::string RunShell(const std::string& command) {
    std::string out;
    FILE* f = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (!f) return out;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) out.append(buffer, n);
    ::pclose(f);
    return out;
}

// The program serving a database of these methods.
class CommandSite {
public:
    explicit CommandSite(const DatabaseLayout& layout) : folder_("q7server-web-commands") {
        const std::string var = folder_.Join("var");
        std::filesystem::create_directories(var + "/WebFolder");
        std::ofstream(var + "/WebFolder/index.html") << "home";
        if (!InstallProgram(folder_.Join("bin"))) return;
        MakeDatabase(var + "/Base.Q7B", layout);
        server_ = std::make_unique<RunningProgram>(folder_.Join("bin"), std::vector<std::string>{var + "/Base.Q7B"},
                                                   std::vector<std::string>{"Q7_SERVER_PORT=0", "Q7_WEB_PORT=0"});
        if (!server_->WaitForLine("ready:", kWithin)) return;
        std::smatch m;
        static const std::regex serving("web server: serving on [0-9.]+:([0-9]+)");
        const std::string output = server_->Output();
        if (std::regex_search(output, m, serving)) port_ = std::stoi(m[1].str());
    }
    ~CommandSite() {
        if (!server_) return;
        server_->Signal(SIGTERM);
        EXPECT_EQ(server_->WaitForExit(kWithin), std::optional<int>(0)) << server_->Output();
    }
    int Port() const { return port_; }
    std::string Output() const { return server_ ? server_->Output() : std::string(); }
    // The whole answer: status line, header and body, as curl received it.
    std::string Answer(const std::string& url, const std::string& arguments = {}) const {
        return RunShell("curl -s -i -g " + arguments + " 'http://127.0.0.1:" + std::to_string(port_) + url + "'");
    }

private:
    ScratchFolder folder_;
    std::unique_ptr<RunningProgram> server_;
    int port_ = 0;
};

std::string Body(const std::string& answer) {
    const size_t end = answer.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

std::string Status(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

// The value of a header field, "" when the answer has none.
std::string Field(const std::string& answer, const std::string& name) {
    const std::string head = answer.substr(0, answer.find("\r\n\r\n") + 2);
    std::smatch m;
    const std::regex field("\r\n" + name + ": ([^\r\n]*)\r\n", std::regex::icase);
    return std::regex_search(head, m, field) ? m[1].str() : std::string();
}

DatabaseLayout CommandLayout() {
    DatabaseLayout layout;
    layout.tables = {{"Visit", {{"Name", FieldType::alpha}}}};
    layout.projectMethods = {
        {"Empty", "Send HTML text(\"\")\n<>ok:=OK"},
        {"ShowOK", "Send HTML text(Value to text(<>ok))"},
        {"Mime", "Declare BLOB(vB)\nText to BLOB(\"bytes\";vB;3)\n"
                 "Send web BLOB(vB;\"application/" + std::string(58, 'x') + "\")"},
        {"Plain", "Declare BLOB(vB)\nText to BLOB(\"plain\";vB;3)\nSend web BLOB(vB;\"text/plain\")"},
        {"Header", "Array text(aN;0)\nArray text(aV;0)\nGet HTTP header(aN;aV)\n"
                   "Send HTML text(aN{1}+\"=\"+aV{1}+\"|\"+aN{3}+\"=\"+aV{3}+\"|\"+Value to text(Size of array(aN)))"},
        {"Body", "vT:=\"\"\nGet HTTP body(vT)\nSend HTML text(\"[\"+vT+\"]\")"},
        {"Go", "Send HTTP redirect(\"http://example.com/a b/c d\")"},
        {"Split", "Send HTTP redirect(\"a\"+Character(13)+Character(10)+\"Set-Cookie: x\")"},
        {"Formula", "vP:=\"before\"\nExecute formula(\"vP:=\"+Character(34)+\"assigned\"+Character(34))\n"
                    "Send HTML text(vP)"},
        {"Folder", "vF:=Select folder(\"Where?\")\nSend HTML text(\"[\"+vF+\"]\"+Value to text(OK))"},
        {"Reply", "Array text(aN;2)\nArray text(aV;2)\naN{1}:=\"X-Clinic\"\naV{1}:=\"open\"\n"
                  "aN{2}:=\"X-Split\"\naV{2}:=\"a\"+Character(10)+\"b\"\nSet HTTP header(aN;aV)\n"
                  "aN{2}:=\"X-Empty\"\naV{2}:=\"\"\nSet HTTP header(aN;aV)\nSend HTML text(\"with header\")"},
    };
    return layout;
}

TEST(Q7ServerWebCommands, MethodsAnswerTheirRequestsThroughTheWebCommands) {
    CommandSite site(CommandLayout());
    ASSERT_NE(site.Port(), 0) << site.Output();

    // An empty text is an empty page of its own, and OK says it was sent.
    std::string answer = site.Answer("/Q7ACTION/Empty");
    EXPECT_EQ(Status(answer), "HTTP/1.1 200 OK") << answer;
    EXPECT_EQ(Field(answer, "Content-Type").substr(0, 9), "text/html") << answer;
    EXPECT_EQ(Body(answer), "") << answer;
    EXPECT_EQ(Body(site.Answer("/Q7ACTION/ShowOK")), "1");

    // A MIME type of 70 characters goes out as its first 63.
    answer = site.Answer("/Q7ACTION/Mime");
    EXPECT_EQ(Field(answer, "Content-Type"), "application/" + std::string(51, 'x')) << answer;
    EXPECT_EQ(Body(answer), "bytes");
    // Two arguments: the connection is not kept.
    answer = site.Answer("/Q7ACTION/Plain");
    EXPECT_EQ(Body(answer), "plain") << answer;
    EXPECT_EQ(Field(answer, "Connection"), "close") << answer;

    // The request's method, address and version come first, then its fields.
    answer = site.Answer("/Q7ACTION/Header", "-d 'v=1'");
    EXPECT_EQ(Body(answer).substr(0, 32), "X-METHOD=POST|X-VERSION=HTTP/1.1") << answer;
    EXPECT_GT(std::stoi(Body(answer).substr(Body(answer).rfind('|') + 1)), 3) << answer;
    EXPECT_EQ(Body(site.Answer("/Q7ACTION/Body", "--data-binary 'the body'")), "[the body]");

    // Only the path of a redirection is encoded.
    answer = site.Answer("/Q7ACTION/Go");
    EXPECT_EQ(Status(answer).substr(0, 12), "HTTP/1.1 302") << answer;
    EXPECT_EQ(Field(answer, "Location"), "http://example.com/a%20b/c%20d") << answer;
    // A redirection that holds a line break is refused whole.
    answer = site.Answer("/Q7ACTION/Split");
    EXPECT_EQ(Field(answer, "Location"), "") << answer;
    EXPECT_EQ(Field(answer, "Set-Cookie"), "") << answer;
    EXPECT_EQ(answer.find("Set-Cookie"), std::string::npos) << answer;

    // A statement run as text assigns the method's process variable; no one
    // answers a folder dialog in a web process.
    EXPECT_EQ(Body(site.Answer("/Q7ACTION/Formula")), "assigned");
    EXPECT_EQ(Body(site.Answer("/Q7ACTION/Folder")), "[]0");

    // Reply fields with a line break are refused, empty values left out.
    answer = site.Answer("/Q7ACTION/Reply");
    EXPECT_EQ(Body(answer), "with header") << answer;
    EXPECT_EQ(Field(answer, "X-Clinic"), "open") << answer;
    EXPECT_EQ(answer.find("X-Split"), std::string::npos) << answer;
    EXPECT_EQ(answer.find("X-Empty"), std::string::npos) << answer;
}

}  // namespace q7server_web_commands
