// The q7server program's SOAP server and WSDL, reached as a partner's
// system reaches them: zeep (an independent client) loads "/Q7WSDL/DOC" and
// calls the document-style methods, a hand-written client of the
// remote-procedure-call style (tests/support/soap_rpc_client.py, written
// from the WSDL and the SOAP encodings) calls "/Q7SOAP" in SOAP 1.1 and
// 1.2, curl posts raw envelopes for the faults and the hostile cases, and
// xmllint checks every WSDL and compiles its schema.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "tests/program/ProgramDatabase.h"
#include "tests/program/ProgramRunner.h"
#include "tests/support/BuildTree.h"
#include "tests/support/PasswordSystem.h"

namespace q7server_soap {

using namespace program_test;

constexpr Ms kWithin{20000};
constexpr uint8_t kPublished = 0x06;  // offered as a web service and in the WSDL
constexpr uint8_t kOfferedOnly = 0x02;
constexpr int32_t kMaxRequest = 20000;
constexpr const char* kSoap11 = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr const char* kSoap12 = "http://www.w3.org/2003/05/soap-envelope";
constexpr const char* kNamespace = "http://www.q7.example/namespace/default";

std::string RunShell(const std::string& command) {
    std::string out;
    FILE* f = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (!f) return out;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) out.append(buffer, n);
    ::pclose(f);
    return out;
}

std::string Quoted(const std::string& s) {
    std::string out = "'";
    for (const char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The Python that has zeep (Debian's), else the one on the path.
std::string Python(bool needsZeep = false) {
    static const std::string debian = "/usr/bin/python3";
    if (::access(debian.c_str(), X_OK) == 0 && (!needsZeep || RunShell(debian + " -c 'import zeep; print(1)'") == "1\n"))
        return debian;
    if (needsZeep) return {};
    return "python3";
}

std::string Support(const std::string& file) { return test_support::InBuild(Q7_SOURCE_DIR "/tests/support/" + file); }

// A server of a database made from layout.
class SoapSite {
public:
    explicit SoapSite(const DatabaseLayout& layout, const std::vector<password_system::User>& users = {},
                      bool secure = false)
        : folder_("q7server-soap") {
        const std::string var = folder_.Join("var");
        var_ = var;
        if (!InstallProgram(folder_.Join("bin"))) return;
        std::filesystem::create_directories(var);
        DatabaseLayout made = layout;
        if (secure) {
            made.settingLongs.push_back({"sslP", -1, 0, 2});
            const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                                        "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
                                        var + "/key.pem' -out '" + var + "/cert.pem' >/dev/null 2>&1";
            std::filesystem::create_directories(var);
            if (std::system(command.c_str()) != 0) return;
            ::chmod((var + "/key.pem").c_str(), 0600);
            const std::string extensions = folder_.Join("bin/Q7 Extensions");
            std::filesystem::create_directories(extensions);
            std::filesystem::copy_file(test_support::InBuild(Q7_SLI_LIBRARY), extensions + "/Q7SLI.so");
        }
        MakeDatabase(var + "/Base.Q7B", made);
        if (!users.empty() && !password_system::GivePasswordSystem(var + "/Base.Q7B", users)) return;
        server_ = std::make_unique<RunningProgram>(folder_.Join("bin"), std::vector<std::string>{var + "/Base.Q7B"},
                                                   std::vector<std::string>{"Q7_SERVER_PORT=0", "Q7_WEB_PORT=0"});
        if (!server_->WaitForLine("ready:", kWithin)) return;
        std::smatch m;
        static const std::regex serving("web server: serving on [0-9.]+:([0-9]+)");
        static const std::regex servingSecurely("web server: serving securely on [0-9.]+:([0-9]+)");
        const std::string output = server_->Output();
        if (std::regex_search(output, m, serving)) port_ = std::stoi(m[1].str());
        if (std::regex_search(output, m, servingSecurely)) securePort_ = std::stoi(m[1].str());
    }
    ~SoapSite() {
        if (!server_) return;
        server_->Signal(SIGTERM);
        EXPECT_EQ(server_->WaitForExit(kWithin), std::optional<int>(0)) << server_->Output();
    }
    int Port() const { return port_; }
    int SecurePort() const { return securePort_; }
    pid_t Pid() const { return server_ ? server_->Pid() : -1; }
    std::string Output() const { return server_ ? server_->Output() : std::string(); }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    const std::string& Var() const { return var_; }

    // curl's answer: "code:NNN\n" then the body.
    std::string Post(const std::string& path, const std::string& body, const std::string& arguments = {}) const {
        const std::string file = var_ + "/request.xml";
        WriteFile(file, body);
        return RunShell("curl -s -g -H 'Expect:' -H 'Content-Type: text/xml; charset=utf-8' -w 'code:%{http_code}\\n' "
                        "-o " + Quoted(var_ + "/answer.xml") + " " + arguments + " --data-binary @" + Quoted(file) +
                        " " + Quoted(Base() + path)) +
               ReadFile(var_ + "/answer.xml");
    }
    std::string Get(const std::string& path, const std::string& arguments = {}) const {
        return RunShell("curl -s -g " + arguments + " " + Quoted(Base() + path));
    }
    std::string GetStatus(const std::string& path, const std::string& arguments = {}) const {
        return RunShell("curl -s -g -o /dev/null -w '%{http_code}' " + arguments + " " + Quoted(Base() + path));
    }
    // The hand-written client's JSON answer.
    std::string Rpc(const std::vector<std::string>& arguments) const {
        std::string command = Python() + " " + Quoted(Support("soap_rpc_client.py")) + " --port " + std::to_string(port_);
        for (const std::string& a : arguments) command += " " + Quoted(a);
        return RunShell(command);
    }
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    ScratchFolder folder_;
    std::string var_;
    std::unique_ptr<RunningProgram> server_;
    int port_ = 0;
    int securePort_ = 0;
};

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// An envelope of the version around a method element of the body.
std::string Envelope(const std::string& body, bool soap12 = false) {
    return std::string("<?xml version=\"1.0\"?><e:Envelope xmlns:e=\"") + (soap12 ? kSoap12 : kSoap11) +
           "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">"
           "<e:Body>" + body + "</e:Body></e:Envelope>";
}

// The clinic's published methods.
DatabaseLayout ClinicLayout() {
    DatabaseLayout layout;
    layout.settingLongs = {{"rmax", -1, kMaxRequest}};
    layout.startupMethod = "<>last:=0";
    layout.projectMethods = {
        {"Compute",
         "Declare SOAP argument($1;9;1;\"count\")\nDeclare SOAP argument($2;2;1;\"label\")\n"
         "Declare SOAP argument($0;1;2;\"total\")\n$0:=$1*0.5+Length($2)",
         kPublished, 0, "Adds a count & a label"},
        {"Squares",
         "Declare SOAP argument($1;9;1;\"n\")\nDeclare SOAP argument(aSquares;16;2;\"squares\")\n"
         "Array longint(aSquares;$1)\nFor (vI;1;$1)\naSquares{vI}:=vI*vI\nEnd for",
         kPublished},
        {"Pack",
         "Declare SOAP argument($1;2;1;\"text\")\nDeclare SOAP argument(bOut;30;2;\"data\")\n"
         "Set BLOB size(bOut;0)\nText to BLOB($1;bOut;3)",
         kPublished},
        {"Unpack",
         "Declare SOAP argument(bIn;30;1;\"data\")\nDeclare SOAP argument($0;2;2;\"text\")\n$0:=BLOB to text(bIn;3)",
         kPublished},
        {"Echo",
         "Declare SOAP argument($1;2;1;\"text\")\nDeclare SOAP argument(vMethod;2;2;\"method\")\n"
         "Declare SOAP argument(vAction;2;2;\"action\")\nDeclare SOAP argument($0;2;2;\"echo\")\n"
         "vMethod:=SOAP request info(1)\nvAction:=SOAP request info(3)\n$0:=$1",
         kPublished},
        {"Kinds",
         "Declare SOAP argument($1;9;1;\"l\")\nDeclare SOAP argument($2;1;1;\"r\")\n"
         "Declare SOAP argument($3;4;1;\"d\")\nDeclare SOAP argument($4;6;1;\"b\")\n"
         "Declare SOAP argument($5;11;1;\"t\")\nDeclare SOAP argument($6;2;1;\"s\")\n"
         "Declare SOAP argument(vL;9;2;\"ol\")\nDeclare SOAP argument(vR;1;2;\"or\")\n"
         "Declare SOAP argument(vD;4;2;\"od\")\nDeclare SOAP argument(vB;6;2;\"ob\")\n"
         "Declare SOAP argument(vT;11;2;\"ot\")\nDeclare SOAP argument(vS;2;2;\"os\")\n"
         "vL:=$1+1\nvR:=$2*2\nvD:=$3+1\nvB:=Not($4)\nvT:=$5+60\nvS:=$6+\"!\"",
         kPublished},
        {"Pair",
         "Declare SOAP argument(aNames;18;2;\"names\")\nDeclare SOAP argument(aFlags;22;2;\"flags\")\n"
         "Array text(aNames;2)\naNames{1}:=\"a<b\"\naNames{2}:=\"c\"\nArray boolean(aFlags;1)\naFlags{1}:=True",
         kPublished},
        {"Sum",
         "Declare SOAP argument(aIn;16;1;\"values\")\nDeclare SOAP argument($0;9;2;\"sum\")\n$0:=0\n"
         "For (vI;1;Size of array(aIn))\n$0:=$0+aIn{vI}\nEnd for\nArray longint(aIn;0)",
         kPublished},
        {"Nothing", "Declare SOAP argument($1;9;1;\"x\")\n<>last:=$1", kPublished},
        {"Ghost", "Declare SOAP argument(vNeverSet;2;2;\"ghost\")\n<>last:=1", kPublished},
        {"Broken", "Array longint(aZ;1)\naZ{5}:=1", kPublished},
        {"2Fast", "Declare SOAP argument($0;9;2;\"n\")\n$0:=7", kPublished},
        {"Method31CharactersLongAbcdefghi", "Declare SOAP argument($0;9;2;\"n\")\n$0:=31", kPublished},
        {"Hidden", "Declare SOAP argument($0;9;2;\"n\")\n$0:=5", kOfferedOnly},
        {"Closed", "Declare SOAP argument($0;9;2;\"n\")\n$0:=6", 0},
    };
    return layout;
}

class Q7ServerSoap : public ::testing::Test {
protected:
    static void SetUpTestSuite() { site_ = new SoapSite(ClinicLayout()); }
    static void TearDownTestSuite() {
        delete site_;
        site_ = nullptr;
    }
    static SoapSite* site_;
};
SoapSite* Q7ServerSoap::site_ = nullptr;

TEST_F(Q7ServerSoap, TheDocumentWsdlGivesZeepEveryMethodAndItsValues) {
    ASSERT_NE(site_->Port(), 0) << site_->Output();
    const std::string python = Python(true);
    if (python.empty()) GTEST_SKIP() << "python3-zeep is not installed (scripts/install-deps)";
    const std::string calls =
        R"([["Compute", {"count": 3, "label": "abcd"}], ["Squares", {"n": 4}], ["Pack", {"text": "hello <clinic>"}]])";
    const std::string out =
        RunShell(python + " " + Quoted(Support("soap_zeep_client.py")) + " " + Quoted(site_->Base() + "/Q7WSDL/DOC") + " " +
                 Quoted(calls));
    EXPECT_TRUE(Has(out, R"({"operation": "Compute", "result": 5.5})")) << out;
    EXPECT_TRUE(Has(out, R"({"operation": "Squares", "result": [1, 4, 9, 16]})")) << out;
    EXPECT_TRUE(Has(out, R"({"operation": "Pack", "result": {"bytes": "hello <clinic>"}})")) << out;
}

}  // namespace q7server_soap
