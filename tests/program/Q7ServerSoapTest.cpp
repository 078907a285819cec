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
#include <iterator>
#include <regex>
#include <sstream>
#include <string>

#include "tests/program/ProgramDatabase.h"
#include "tests/program/ProgramRunner.h"
#include "tests/support/BuildTree.h"
#include "tests/support/ClientDesignRequests.h"
#include "tests/support/ClientRequests.h"
#include "tests/support/PasswordSystem.h"

namespace q7server_soap {

using namespace program_test;

// Bounds both the wait for the program's ready line and the wait for its exit, so a server that
// hangs fails its test after 20 seconds.
constexpr Ms kWithin{20000};
// The value is kOfferedOnly's bit 0x02 with 0x04 added. A method with only 0x02 can be called but
// stays out of the WSDL, as "Hidden" shows.
constexpr uint8_t kPublished = 0x06;  // offered as a web service and in the WSDL
constexpr uint8_t kOfferedOnly = 0x02;
// Written into the database as the "rmax" setting. The limit is exclusive: a request of exactly
// 100,000 bytes is refused and one of 99,999 is answered.
constexpr int32_t kMaxRequest = 100000;
constexpr const char* kSoap11 = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr const char* kSoap12 = "http://www.w3.org/2003/05/soap-envelope";
constexpr const char* kNamespace = "http://www.q7.example/namespace/default";

// Gives only the command's standard output. The exit status is dropped, and an empty string also
// stands for a pipe that could not be opened, so callers that need success add "&& echo ok". The
// redirection joins the last command of a list, so a caller that wants error text must put 2>&1
// inside parentheses.
std::string RunShell(const std::string& command) {
    std::string out;
    FILE* f = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (!f) return out;
    char buffer[4096];
    // Appends just the n bytes read, so short reads and zero bytes in the output are kept as they
    // came.
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) out.append(buffer, n);
    ::pclose(f);
    return out;
}

// Makes one shell word of any text. Inside single quotes only the single quote itself is special,
// so each one closes the word, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string Quoted(const std::string& s) {
    std::string out = "'";
    for (const char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The stream is a temporary that is closed at the end of its statement, so a command started on
// the next line reads the whole file. An existing file is replaced.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The Python that has zeep (Debian's), else the one on the path.
std::string Python(bool needsZeep = false) {
    static const std::string debian = "/usr/bin/python3";
    // The import is tried only when zeep is asked for, since it starts an interpreter. The
    // comparison with "1\n" works because a failed import prints nothing to standard output.
    if (::access(debian.c_str(), X_OK) == 0 && (!needsZeep || RunShell(debian + " -c 'import zeep; print(1)'") == "1\n"))
        return debian;
    // An empty name tells the caller that no interpreter with zeep was found, and the zeep test
    // then skips itself.
    if (needsZeep) return {};
    return "python3";
}

// Q7_SOURCE_DIR has to be a string literal, because it is joined to the path by standing next to
// it.
std::string Support(const std::string& file) { return test_support::InBuild(Q7_SOURCE_DIR "/tests/support/" + file); }

// A server of a database made from layout.
class SoapSite {
public:
    // Each step that fails returns early and leaves port_ at 0, as a constructor has no result to
    // give. Tests therefore check Port() before anything else and print Output() to show how far
    // the program came.
    explicit SoapSite(const DatabaseLayout& layout, const std::vector<password_system::User>& users = {},
                      bool secure = false)
        : folder_("q7server-soap") {
        const std::string var = folder_.Join("var");
        var_ = var;
        if (!InstallProgram(folder_.Join("bin"))) return;
        std::filesystem::create_directories(var);
        // A copy, because a secure site needs one more setting than the caller's constant layout
        // has.
        DatabaseLayout made = layout;
        if (secure) {
            made.settingLongs.push_back({"sslP", -1, 0, 2});
            const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                                        "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
                                        var + "/key.pem' -out '" + var + "/cert.pem' >/dev/null 2>&1";
            std::filesystem::create_directories(var);
            if (std::system(command.c_str()) != 0) return;
            ::chmod((var + "/key.pem").c_str(), 0600);
            // The library has to lie in the program's own folder, under the name Q7SLI.so, before
            // the program is started further down.
            const std::string extensions = folder_.Join("bin/Q7 Extensions");
            std::filesystem::create_directories(extensions);
            std::filesystem::copy_file(test_support::InBuild(Q7_SLI_LIBRARY), extensions + "/Q7SLI.so");
        }
        MakeDatabase(var + "/Base.Q7B", made);
        // The users go into the finished database file, so this comes after MakeDatabase and
        // before the program opens the file.
        if (!users.empty() && !password_system::GivePasswordSystem(var + "/Base.Q7B", users)) return;
        // Port 0 leaves the choice of a free port to the system, so several sites can run side by
        // side. The numbers really taken are read from the program's output below.
        server_ = std::make_unique<RunningProgram>(folder_.Join("bin"), std::vector<std::string>{var + "/Base.Q7B"},
                                                   std::vector<std::string>{"Q7_SERVER_PORT=0", "Q7_WEB_PORT=0"});
        // Output is parsed only after this line has appeared, since the port lines are looked up
        // once and not again.
        if (!server_->WaitForLine("ready:", kWithin)) return;
        std::smatch m;
        static const std::regex serving("web server: serving on [0-9.]+:([0-9]+)");
        static const std::regex servingSecurely("web server: serving securely on [0-9.]+:([0-9]+)");
        static const std::regex ready("ready: .* on [0-9.]+:([0-9]+)");
        // A named string is needed here: the match results point into the text that was searched,
        // so it must outlive them.
        const std::string output = server_->Output();
        if (std::regex_search(output, m, serving)) port_ = std::stoi(m[1].str());
        if (std::regex_search(output, m, ready)) clientPort_ = uint16_t(std::stoi(m[1].str()));
        if (std::regex_search(output, m, servingSecurely)) securePort_ = std::stoi(m[1].str());
    }
    // Every site that started a program also checks that SIGTERM ends it with exit code 0 within
    // the time limit. A crash or a hang during shutdown thus fails the test that owned the site.
    ~SoapSite() {
        if (!server_) return;
        server_->Signal(SIGTERM);
        EXPECT_EQ(server_->WaitForExit(kWithin), std::optional<int>(0)) << server_->Output();
    }
    int Port() const { return port_; }
    int SecurePort() const { return securePort_; }
    // The port of the server's clients.
    uint16_t ClientPort() const { return clientPort_; }
    pid_t Pid() const { return server_ ? server_->Pid() : -1; }
    std::string Output() const { return server_ ? server_->Output() : std::string(); }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    const std::string& Var() const { return var_; }

    // curl's answer: "code:NNN\n" then the body.
    std::string Post(const std::string& path, const std::string& body, const std::string& arguments = {}) const {
        // All posts of a site share this request file and the answer file, so they must run one
        // after another.
        const std::string file = var_ + "/request.xml";
        WriteFile(file, body);
        // Without this, a request that brought no answer would show the body of the one before it.
        // With the file gone, ReadFile gives an empty body.
        std::filesystem::remove(var_ + "/answer.xml");
        // The body goes to a file and only the status to standard output, so the two cannot mix.
        // An empty Expect header stops curl from waiting for a 100 Continue on large bodies, -g
        // keeps it from expanding brackets in the URL, and --data-binary sends line breaks
        // unchanged.
        const std::string status =
            RunShell("curl -s -g -H 'Expect:' -H 'Content-Type: text/xml; charset=utf-8' -w 'code:%{http_code}\\n' "
                     "-o " + Quoted(var_ + "/answer.xml") + " " + arguments + " --data-binary @" + Quoted(file) + " " +
                     Quoted(Base() + path));
        return status + ReadFile(var_ + "/answer.xml");
    }
    // Gives the body alone. A refused connection and an empty answer look the same here; GetStatus
    // tells them apart.
    std::string Get(const std::string& path, const std::string& arguments = {}) const {
        return RunShell("curl -s -g " + arguments + " " + Quoted(Base() + path));
    }
    std::string GetStatus(const std::string& path, const std::string& arguments = {}) const {
        return RunShell("curl -s -g -o /dev/null -w '%{http_code}' " + arguments + " " + Quoted(Base() + path));
    }
    // The hand-written client's JSON answer.
    std::string Rpc(const std::vector<std::string>& arguments) const {
        // Every argument is quoted by itself, so values with spaces, quotes or "<" reach the
        // client as one word each.
        std::string command = Python() + " " + Quoted(Support("soap_rpc_client.py")) + " --port " + std::to_string(port_);
        for (const std::string& a : arguments) command += " " + Quoted(a);
        return RunShell(command);
    }
    // A file that cannot be opened gives an empty string, which Post relies on when curl wrote no
    // answer.
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    // Members are destroyed in reverse order, so the program object goes before the folder its
    // files lie in. Keep this one first.
    ScratchFolder folder_;
    std::string var_;
    std::unique_ptr<RunningProgram> server_;
    // 0 means that the listener was not announced; the same holds for the two ports below.
    int port_ = 0;
    int securePort_ = 0;
    uint16_t clientPort_ = 0;
};

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// An envelope of the version around a method element of the body.
std::string Envelope(const std::string& body, bool soap12 = false) {
    // The body is inserted as it stands, so the caller must escape text and may also pass broken
    // XML on purpose. The two versions differ only in the envelope's namespace, which is what
    // tells the server which one it is reading.
    return std::string("<?xml version=\"1.0\"?><e:Envelope xmlns:e=\"") + (soap12 ? kSoap12 : kSoap11) +
           "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">"
           "<e:Body>" + body + "</e:Body></e:Envelope>";
}

// The clinic's published methods.
DatabaseLayout ClinicLayout() {
    DatabaseLayout layout;
    layout.settingLongs = {{"rmax", -1, kMaxRequest}};
    // Outside a SOAP call the request information is empty.
    layout.startupMethod = "<>last:=0\n<>outside:=\"[\"+SOAP request info(1)+SOAP request info(3)+\"]\"";
    // Each entry holds a name, the source with a line feed between statements, the flags and,
    // where given, a group and a comment. In "Declare SOAP argument" the third value is 1 for an
    // input and 2 for an output, and the fourth is the element's name in the XML. Compute with
    // count 3 and label "abcd" gives 3*0.5+4 = 5.5.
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
        {"Grouped", "Declare SOAP argument($0;9;2;\"n\")\n$0:=8", kPublished, 1},
        {"Plain", "Declare longint($1)\nDeclare real($0)\n$0:=$1/2", kPublished},
        {"Any", "Declare SOAP argument(vAny;5;1;\"any\")\nDeclare SOAP argument(vAny;2;2;\"back\")", kPublished},
        {"Count", "Declare SOAP argument(aItems;16;1;\"items\")\nDeclare SOAP argument($0;9;2;\"count\")\n"
                  "$0:=Size of array(aItems)",
         kPublished},
        {"Outside", "Declare SOAP argument($0;2;2;\"seen\")\n$0:=<>outside", kPublished},
        // Calls a method listed after it, without parentheses.
        {"Caller", "Declare SOAP argument($0;2;2;\"called\")\n$0:=Callee+\"!\"", kOfferedOnly},
        {"Callee", "$0:=\"in\"", 0},
    };
    return layout;
}

// One server of the clinic's methods for the whole suite.
class Q7ServerSoap : public ::testing::Test {
protected:
    // The tests share this server, so what one leaves behind in it is there for the next. A test
    // that needs other settings makes its own SoapSite.
    static void SetUpTestSuite() { site_ = new SoapSite(ClinicLayout()); }
    static void TearDownTestSuite() {
        // Deleting the site also runs its check of the exit code, so a bad shutdown is reported
        // after the last test of the suite.
        delete site_;
        site_ = nullptr;
    }
    // A server that did not start fails each test here, with the program's output, before the
    // test's own requests can fail in less clear ways.
    void SetUp() override { ASSERT_NE(site_->Port(), 0) << site_->Output(); }
    static SoapSite* site_;
};
SoapSite* Q7ServerSoap::site_ = nullptr;

TEST_F(Q7ServerSoap, TheDocumentWsdlGivesZeepEveryMethodAndItsValues) {
    const std::string python = Python(true);
    if (python.empty()) GTEST_SKIP() << "python3-zeep is not installed (scripts/install-deps)";
    // Pack's text has angle brackets to show that markup in a value is escaped on the way in and
    // comes back unchanged in the bytes.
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

namespace q7server_soap {

// The body of a fault or answer: what follows the status line curl wrote.
std::string StatusOf(const std::string& answer) { return answer.substr(0, answer.find('\n')); }

TEST_F(Q7ServerSoap, TheRpcClientGetsTheSameValuesInSoap11And12) {
    for (const std::string version : {"1.1", "1.2"}) {
        SCOPED_TRACE(version);
        // Both versions must give the same value, 3*0.5+4 = 5.5. The check after it compares two
        // booleans, so it also requires that a SOAP 1.1 answer names no result.
        const std::string compute = site_->Rpc({"--version", version, "Compute", "count:int=3", "label:string=abcd"});
        EXPECT_TRUE(Has(compute, R"("total": {"text": "5.5", "type": "xsd:float"})")) << compute;
        // SOAP 1.2 names the declared $0 as the call's result.
        EXPECT_EQ(Has(compute, R"("result": "total")"), version == "1.2") << compute;
        const std::string squares = site_->Rpc({"--version", version, "Squares", "n:int=4"});
        EXPECT_TRUE(Has(squares, R"("squares": ["1", "4", "9", "16"])")) << squares;
        const std::string pack = site_->Rpc({"--version", version, "Pack", "text:string=hello"});
        // The bytes of "hello" travel as Base64 text, and the type tells the client to decode
        // them.
        EXPECT_TRUE(Has(pack, R"("data": {"text": "aGVsbG8=", "type": "xsd:base64Binary"})")) << pack;
        // An array in, as a multi-reference value (1.1) or inline (1.2).
        const std::string sum = site_->Rpc({"--version", version, "Sum", "values:int[]=4,5,6"});
        // 4+5+6 = 15. Sum empties its array at the end, so calls that reach the same process do
        // not add up.
        EXPECT_TRUE(Has(sum, R"("sum": {"text": "15")")) << sum;
        const std::string unpack = site_->Rpc({"--version", version, "Unpack", "data:base64Binary=clinic"});
        EXPECT_TRUE(Has(unpack, R"("text": {"text": "clinic", "type": "xsd:string"})")) << unpack;
    }
    // Without a declared $0 the first scalar output is the result.
    const std::string kinds = site_->Rpc({"--version", "1.2", "Kinds", "l:int=1"});
    EXPECT_TRUE(Has(kinds, R"("result": "ol")")) << kinds;
}

TEST_F(Q7ServerSoap, ArrayOutputsFollowTheMethodElementAsMultiReferences) {
    const std::string pair = site_->Rpc({"--version", "1.1", "Pair"});
    EXPECT_TRUE(Has(pair, R"("names": ["a<b", "c"], "flags": ["1"])")) << pair;
    // The client prints the raw answer inside JSON, so \t, \n and \" in these raw literals are two
    // characters each, not a tab, a line feed and a quote. The order matters too: the response
    // element closes with its two references, and only then come the arrays with the ids ref-1 and
    // ref-2, each with its element count in brackets.
    EXPECT_TRUE(Has(pair, R"(\t<names href=\"#ref-1\"/>\t<flags href=\"#ref-2\"/></ns1:PairResponse>\n)"
                          R"(<SOAP-ENC:Array id=\"ref-1\" SOAP-ENC:arrayType=\"xsd:string[2]\"><item1>a&lt;b</item1>\n)"
                          R"(<item2>c</item2>\n</SOAP-ENC:Array><SOAP-ENC:Array id=\"ref-2\" )"
                          R"(SOAP-ENC:arrayType=\"xsd:boolean[1]\"><item1>1</item1>)"))
        << pair;
}

TEST_F(Q7ServerSoap, ValuesKeepTheirFormsBothWays) {
    // The letter in "12a3" is passed over, so the number is 123 and the answer 124. The real
    // doubles to 2468.5, the date moves on a day, the boolean is inverted, 60 seconds make
    // 13:06:09, and the text gains a "!".
    const std::string kinds = site_->Rpc({"Kinds", "l:int=12a3", "r:float=1234.25", "d:date=2004-03-04", "b:boolean=0",
                                          "t:time=13:05:09", "s:string=x<y"});
    EXPECT_TRUE(Has(kinds, R"("ol": {"text": "124", "type": "xsd:int"})")) << kinds;
    EXPECT_TRUE(Has(kinds, R"("or": {"text": "2468.5", "type": "xsd:float"})")) << kinds;
    EXPECT_TRUE(Has(kinds, R"("od": {"text": "2004-03-05", "type": "xsd:date"})")) << kinds;
    EXPECT_TRUE(Has(kinds, R"("ob": {"text": "1", "type": "xsd:boolean"})")) << kinds;
    EXPECT_TRUE(Has(kinds, R"("ot": {"text": "13:06:09)")) << kinds;
    // Looks at the raw XML rather than the parsed value, because only there can the escaped "&lt;"
    // be seen.
    EXPECT_TRUE(Has(kinds, R"(<os xsi:type=\"xsd:string\">x&lt;y!</os>)")) << kinds;
    // The second value is the answer of Not, so "0" means the input was read as true. Only "False"
    // and "0" read as false here; an empty text and "no" both count as true.
    for (const auto& [text, negated] : {std::pair{"TRUE", "0"}, {"False", "1"}, {"", "0"}, {"0", "1"}, {"no", "0"}}) {
        const std::string answer = site_->Rpc({"Kinds", std::string("b:boolean=") + text});
        EXPECT_TRUE(Has(answer, std::string(R"("ob": {"text": ")") + negated + "\"")) << text << answer;
    }
    // 40,000 characters into a variable of no type: a text of 32,767.
    const std::string any = site_->Rpc({"Any", "any:string=" + std::string(40000, 'a')});
    // The quote right after the last "a" fixes the length: one character more would stand in its
    // place and the search would fail.
    EXPECT_TRUE(Has(any, R"("back": {"text": ")" + std::string(32767, 'a') + "\"")) << any.substr(0, 400);
    // Base64 led by a line feed and a tab reads as without them.
    const std::string unpack = site_->Post(
        "/Q7SOAP", Envelope("<Unpack><data xsi:type=\"xsd:base64Binary\">\n\taGVsbG8=</data></Unpack>"));
    EXPECT_TRUE(Has(unpack, "<text xsi:type=\"xsd:string\">hello</text>")) << unpack;
}

TEST_F(Q7ServerSoap, TheWsdlIsWellFormedAndDocumentAnswersMatchItsSchema) {
    const std::string rpc = site_->Get("/Q7WSDL");
    const std::string doc = site_->Get("/Q7WSDL/DOC");
    // A slash at the end gives the same document, while a path that merely begins like the WSDL's
    // is not found.
    EXPECT_EQ(site_->Get("/Q7WSDL/DOC/"), doc);
    EXPECT_EQ(site_->GetStatus("/Q7WSDLX"), "404");
    EXPECT_TRUE(Has(rpc, "style=\"rpc\"")) << rpc;
    EXPECT_TRUE(Has(doc, "style=\"document\"")) << doc;
    for (const std::string* wsdl : {&rpc, &doc}) {
        WriteFile(site_->Var() + "/service.wsdl", *wsdl);
        // "ok" is printed only when xmllint exits with 0, which is how success gets through
        // RunShell.
        EXPECT_EQ(RunShell("xmllint --noout " + Quoted(site_->Var() + "/service.wsdl") + " && echo ok"), "ok\n");
        // Integer arrays of two methods, one type.
        size_t count = 0;
        for (size_t at = wsdl->find("name=\"ArrayOfint\""); at != std::string::npos;
             at = wsdl->find("name=\"ArrayOfint\"", at + 1))
            ++count;
        // A schema may define a type name only once, so methods that use integer arrays have to
        // share the definition instead of each adding its own.
        EXPECT_EQ(count, 1u);
        // The comment of Compute contains a bare "&", which would make the whole WSDL malformed if
        // it were copied unescaped.
        EXPECT_TRUE(Has(*wsdl, "<documentation>Adds a count &amp; a label</documentation>"));
        EXPECT_TRUE(Has(*wsdl, "<documentation>no documentation is available</documentation>"));
        // A name no XML tag may have is left out and told; one not in the WSDL is not offered there.
        EXPECT_TRUE(Has(*wsdl, "\tThe method \"2Fast\" could not be published because its name is not conform to the "
                               "XML specs for tags.\n"));
        EXPECT_FALSE(Has(*wsdl, "<operation name=\"2Fast\""));
        EXPECT_FALSE(Has(*wsdl, "Hidden"));
        EXPECT_FALSE(Has(*wsdl, "Closed"));
    }
    // "Plain" declares its parameters as ordinary variables and gives no XML names, so the WSDL
    // uses names built from the parameter numbers: $1, a longint, is arg1 of type int, and $0, a
    // real, is arg0 of type float.
    EXPECT_TRUE(Has(rpc, "<part name=\"QSeven_arg1\" type=\"xsd:int\"/>")) << rpc;
    EXPECT_TRUE(Has(rpc, "<part name=\"QSeven_arg0\" type=\"xsd:float\"/>")) << rpc;
    // The document style's schema compiles, and its answers are valid by it.
    const size_t open = doc.find("<schema"), close = doc.find("</schema>");
    ASSERT_NE(open, std::string::npos);
    ASSERT_NE(close, std::string::npos);
    // The schema takes along the namespaces the definitions declare for it.
    WriteFile(site_->Var() + "/types.xsd", "<schema xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:tns=\"" +
                                               std::string(kNamespace) + "\"" + doc.substr(open + 7, close + 9 - open - 7));
    struct Call {
        std::string method, body;
    };
    // Between them these answers cover a scalar, an integer array, binary data, and a text array
    // beside a boolean array.
    for (const Call& c : {Call{"Compute", "<count>3</count><label>ab</label>"}, Call{"Squares", "<n>3</n>"},
                          Call{"Pack", "<text>x</text>"}, Call{"Pair", ""}}) {
        const std::string answer = site_->Post(
            "/Q7SOAP/DOC", Envelope("<m:" + c.method + " xmlns:m=\"" + kNamespace + "\">" + c.body + "</m:" + c.method + ">"));
        const size_t start = answer.find("<ns1:" + c.method + "Response");
        const size_t end = answer.find("</ns1:" + c.method + "Response>");
        ASSERT_NE(start, std::string::npos) << answer;
        ASSERT_NE(end, std::string::npos) << answer;
        // The closing tag is "</ns1:" (6) plus the name plus "Response>" (9), hence the 15; for
        // Pair that makes 19 characters. The piece is checked as a whole document, so the response
        // element has to declare the ns1 prefix itself.
        WriteFile(site_->Var() + "/answer-body.xml", answer.substr(start, end - start + c.method.size() + 15));
        // xmllint reports on standard error, so the parentheses bring its words into the result.
        // Exact equality means that any message about the schema or the answer fails the check,
        // not only a missing "validates".
        EXPECT_EQ(RunShell("(xmllint --noout --schema " + Quoted(site_->Var() + "/types.xsd") + " " +
                           Quoted(site_->Var() + "/answer-body.xml") + " 2>&1)"),
                  site_->Var() + "/answer-body.xml validates\n")
            << answer;
    }
}

TEST_F(Q7ServerSoap, TheServiceLocationTakesOnlyAPlainHost) {
    const std::string port = std::to_string(site_->Port());
    // 24 is the length of the text searched for, so the result runs from just after the opening
    // quote to the next quote. A WSDL without an address gives an empty string.
    const auto location = [](const std::string& wsdl) {
        const size_t at = wsdl.find("<soap:address location=\"");
        return at == std::string::npos ? std::string() : wsdl.substr(at + 24, wsdl.find('"', at + 24) - at - 24);
    };
    // A host that brings its own port is used as it is, and one without gets the port of this
    // server in the next check.
    EXPECT_EQ(location(site_->Get("/Q7WSDL", "-H 'Host: h:8080'")), "http://h:8080/Q7SOAP/");
    EXPECT_EQ(location(site_->Get("/Q7WSDL/DOC", "-H 'Host: clinic.example'")),
              "http://clinic.example:" + port + "/Q7SOAP/DOC");
    const std::string hostile = site_->Get("/Q7WSDL", "-H 'Host: x\"><a'");
    EXPECT_EQ(location(hostile), "http://127.0.0.1:" + port + "/Q7SOAP/");
    EXPECT_FALSE(Has(hostile, "x\">")) << hostile;
    WriteFile(site_->Var() + "/hostile.wsdl", hostile);
    EXPECT_EQ(RunShell("xmllint --noout " + Quoted(site_->Var() + "/hostile.wsdl") + " && echo ok"), "ok\n");
}

TEST_F(Q7ServerSoap, EveryFailureIsAFaultWithStatus500) {
    struct Case {
        std::string path, body, fault;
    };
    const std::string padded = Envelope("<Nothing><x>1</x></Nothing>");
    // The first body is filled with spaces after the envelope, which XML allows, so its length of
    // exactly kMaxRequest is all that is wrong with it. "Closed" exists but gets the same words as
    // an unknown name, so a caller cannot tell the two apart. A malformed envelope blames the
    // client, while "Broken", which writes element 5 of a one-element array, blames the server.
    const std::vector<Case> cases = {
        {"/Q7SOAP", padded + std::string(size_t(kMaxRequest) - padded.size(), ' '),
         "<faultstring>Request too big. Processing denied.</faultstring>"},
        {"/q7soap", padded, "<faultstring>SOAP Urls must start with /Q7SOAP</faultstring>"},
        {"/Q7SOAP", Envelope("<Method31CharactersLongAbcdefghiJ/>"),
         "<faultstring>No such function is published on this server.</faultstring>"},
        {"/Q7SOAP", Envelope("<Closed/>"), "<faultstring>No such function is published on this server.</faultstring>"},
        {"/Q7SOAP", Envelope("<m><a>"), "<faultcode>SOAP-ENV:Client</faultcode>"},
        {"/Q7SOAP", "<e:Envelope xmlns:e=\"" + std::string(kSoap12) + "\"><e:Body><m>", "<faultcode>SOAP-ENV:Client</faultcode>"},
        {"/Q7SOAP", Envelope("<Broken/>"), "<faultcode>SOAP-ENV:Server</faultcode>"},
        {"/Q7SOAP", Envelope(""), "<faultstring>Bad Request.</faultstring>"},
        {"/Q7SOAP", "<Envelope><Body><Nothing/></Body></Envelope>", "<faultstring>Bad Request.</faultstring>"},
        {"/Q7SOAP", Envelope("<Any><any><q>text</q></any></Any>"),
         "<faultstring>Complex types are not parsed in this version.</faultstring>"},
        {"/Q7SOAP", "", "<faultstring>No XML was provided.</faultstring>"},
    };
    // Each case runs against the same server, so this also shows that it goes on answering after
    // every one of the faults before.
    for (const Case& c : cases) {
        const std::string answer = site_->Post(c.path, c.body);
        EXPECT_EQ(StatusOf(answer), "code:500") << c.fault << answer.substr(0, 300);
        EXPECT_TRUE(Has(answer, c.fault)) << c.fault << answer.substr(0, 600);
        // A malformed envelope is answered in SOAP 1.1, whatever it claimed.
        EXPECT_TRUE(Has(answer, std::string("xmlns:SOAP-ENV=\"") + kSoap11 + "\"")) << answer.substr(0, 300);
    }
    // One byte less than the maximum is read and answered.
    EXPECT_EQ(StatusOf(site_->Post("/Q7SOAP", padded + std::string(size_t(kMaxRequest) - 1 - padded.size(), ' '))),
              "code:200");
    // A method offered but not published in the WSDL is still called, and a
    // name of 31 characters is found.
    EXPECT_TRUE(Has(site_->Post("/Q7SOAP", Envelope("<Hidden/>")), ">5</n>"));
    // The same name with one more letter is among the refused cases above, so the pair marks the
    // edge between 31 and 32 characters.
    EXPECT_TRUE(Has(site_->Post("/Q7SOAP", Envelope("<Method31CharactersLongAbcdefghi/>")), ">31</n>"));
}

TEST_F(Q7ServerSoap, OutputsWithoutVariablesOrWithoutAnyAnswerEmpty) {
    // The caller's namespace comes back on the response element. Nothing declares no output, so
    // the element is there but holds only a line feed.
    const std::string nothing = site_->Post("/Q7SOAP", Envelope("<n:Nothing xmlns:n=\"urn:clinic\"><x>4</x></n:Nothing>"));
    EXPECT_TRUE(Has(nothing, "<ns1:NothingResponse xmlns:ns1=\"urn:clinic\">\n</ns1:NothingResponse>\n")) << nothing;
    // The output variable is never assigned, yet its element appears, empty and with its declared
    // type. This call names no namespace, so the response carries no prefix.
    EXPECT_TRUE(Has(site_->Post("/Q7SOAP", Envelope("<Ghost/>")),
                    "<GhostResponse>\n\t<ghost xsi:type=\"xsd:string\"></ghost>\n</GhostResponse>"));
}

TEST_F(Q7ServerSoap, APublishedMethodReadsItsRequestInformation) {
    // The inner quotes belong to the header's value. The method sees them too, so the action is
    // expected back with its quotes.
    const std::string echo = site_->Rpc({"--action", "\"urn:clinic#Echo\"", "Echo", "text:string=hi"});
    EXPECT_TRUE(Has(echo, R"("action": {"text": "\"urn:clinic#Echo\"")")) << echo;
    // The method's name is reported in lower case although the envelope said "Echo".
    EXPECT_TRUE(Has(echo, R"("method": {"text": "echo")")) << echo;
    EXPECT_TRUE(Has(echo, R"("echo": {"text": "hi")")) << echo;
    // The startup method put both pieces of information between brackets. "[]" therefore proves
    // that it ran and found both empty, which an empty text alone would not.
    EXPECT_TRUE(Has(site_->Rpc({"Outside"}), R"("seen": {"text": "[]")"));
}

TEST_F(Q7ServerSoap, AMethodCallsAnotherByItsNameAlone) {
    // Callee itself is not offered to SOAP callers, but a method that is offered may use it. "in"
    // with "!" added is "in!".
    const std::string called = site_->Rpc({"Caller"});
    EXPECT_TRUE(Has(called, R"("called": {"text": "in!")")) << called;
}

// The resident memory of the program, in kB (peak when asked).
int64_t MemoryKb(pid_t pid, const char* field) {
    // The field is given with its colon, as in "VmHWM:". The conversion skips the blanks before
    // the number and stops at the unit after it.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0) return std::stoll(line.substr(std::strlen(field)));
    // Reached when the process is gone or has no such field. The hostile test requires a first
    // reading above 0, so -1 cannot pass for a measurement.
    return -1;
}

// The processor time the program has used, user and system, in seconds:
// what a hostile envelope costs the server, whatever else the machine runs.
double ProcessorSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The second field is the program's name in parentheses and may itself contain blanks or
    // parentheses. Counting therefore starts after the last closing one, and the 2 skips it and
    // the blank that follows.
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long long user = -1, system = -1;
    // After the name: state is field 3, utime 14 and stime 15.
    for (int n = 3; n <= 15 && fields >> field; ++n) {
        if (n == 14) user = std::stoll(field);
        if (n == 15) system = std::stoll(field);
    }
    // The counters are in clock ticks: at 100 ticks a second, 250 ticks are 2.5 seconds. -1 stands
    // for a process that could not be read.
    return user < 0 || system < 0 ? -1 : double(user + system) / double(::sysconf(_SC_CLK_TCK));
}

TEST_F(Q7ServerSoap, HostileEnvelopesAreFaultedAndAllocateNothing) {
    // The peak is compared, not the current use, because memory taken and given back during a
    // request would no longer show in the current use.
    const int64_t before = MemoryKb(site_->Pid(), "VmHWM:");
    // An XML declaration may stand only at the very start, so the envelope's own is cut off before
    // the document type declaration is put in front of it.
    const std::string entity =
        "<?xml version=\"1.0\"?><!DOCTYPE e [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>" +
        Envelope("<Echo><text>&x;</text></Echo>").substr(std::string("<?xml version=\"1.0\"?>").size());
    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE e [<!ENTITY a \"hahahahaha\">";
    // Each of the ten names b to k stands for ten of the one before it. With 10 characters in a, k
    // would expand to 10 to the 11th, about a hundred billion characters, from an envelope of a
    // few hundred bytes.
    for (char c = 'b'; c <= 'k'; ++c) {
        laughs += std::string("<!ENTITY ") + c + " \"";
        for (int i = 0; i < 10; ++i) laughs += std::string("&") + char(c - 1) + ";";
        laughs += "\">";
    }
    laughs += "]>" + Envelope("<Echo><text>&k;</text></Echo>").substr(std::string("<?xml version=\"1.0\"?>").size());
    // The array claims two thousand million integers, some 8 GB at four bytes each, and sends two.
    const std::string huge =
        Envelope("<Sum><values xmlns:enc=\"http://schemas.xmlsoap.org/soap/encoding/\" "
                 "enc:arrayType=\"xsd:int[2000000000]\"><item>4</item><item>5</item></values></Sum>");
    for (const std::string* hostile : std::vector<const std::string*>{&entity, &laughs}) {
        const double start = ProcessorSeconds(site_->Pid());
        const std::string answer = site_->Post("/Q7SOAP", *hostile);
        ASSERT_GE(start, 0);
        // One second of processor time is far more than a refusal needs and far less than the
        // expansion would cost.
        EXPECT_LT(ProcessorSeconds(site_->Pid()) - start, 1.0);
        EXPECT_EQ(StatusOf(answer), "code:500") << answer;
        EXPECT_TRUE(Has(answer, "<faultcode>SOAP-ENV:Client</faultcode>")) << answer;
        // The refusal must name the declaration itself, which shows that it stopped the request
        // before any entity was used.
        EXPECT_TRUE(Has(answer, "document type declaration")) << answer;
        // "root:" would come from the file the entity points to, and "hahaha" in the next check
        // from an expanded text echoed in the fault.
        EXPECT_FALSE(Has(answer, "root:")) << answer;
        EXPECT_FALSE(Has(answer, "hahaha")) << answer;
    }
    // A claimed count is no allocation: the two items that came are the array.
    const double start = ProcessorSeconds(site_->Pid());
    EXPECT_TRUE(Has(site_->Post("/Q7SOAP", huge), "<sum xsi:type=\"xsd:float\">9</sum>"));
    EXPECT_LT(ProcessorSeconds(site_->Pid()) - start, 1.0);
    // The pattern matches the opening and the closing tag, so the envelope stays well-formed and
    // only the name is unknown. The claimed count must cost nothing here either.
    const std::string unknown = site_->Post("/Q7SOAP", std::regex_replace(huge, std::regex("Sum>"), "Sums>"));
    EXPECT_TRUE(Has(unknown, "No such function is published on this server.")) << unknown;
    const int64_t after = MemoryKb(site_->Pid(), "VmHWM:");
    ASSERT_GT(before, 0);
    // The limit is 16 MB for all the requests of this test together.
    EXPECT_LT(after - before, 16 * 1024) << before << " kB peak before, " << after << " after";
}

TEST_F(Q7ServerSoap, APooledProcessForgetsItsVariablesAtANewConnection) {
    // Unlike Sum, Count leaves its array filled, which is what makes kept variables visible.
    const std::string body = Envelope("<Count><items xmlns:enc=\"http://schemas.xmlsoap.org/soap/encoding/\" "
                                      "enc:arrayType=\"xsd:int[2]\"><item>1</item><item>2</item></items></Count>");
    WriteFile(site_->Var() + "/count.xml", body);
    // Two calls on one connection: the second's items join the first's.
    const std::string data = "-H 'Expect:' -H 'Content-Type: text/xml' --data-binary @" + Quoted(site_->Var() + "/count.xml") + " " +
                             Quoted(site_->Base() + "/Q7SOAP");
    // curl keeps the connection for the second transfer because both go to the same host in one
    // run, and --next starts a fresh set of options, so they are given twice. The answers are 2
    // and then 2+2 = 4.
    const std::string twice = RunShell("curl -s " + data + " --next " + data);
    EXPECT_TRUE(Has(twice, "<count xsi:type=\"xsd:float\">2</count>")) << twice;
    EXPECT_TRUE(Has(twice, "<count xsi:type=\"xsd:float\">4</count>")) << twice;
    // The next connection starts with the array empty.
    EXPECT_TRUE(Has(RunShell("curl -s " + data), "<count xsi:type=\"xsd:float\">2</count>"));
}

TEST(Q7ServerSoapSites, WithoutPublishedMethodsTheWsdlSaysSo) {
    SoapSite site(DatabaseLayout{});
    ASSERT_NE(site.Port(), 0) << site.Output();
    const std::string wsdl = site.Get("/Q7WSDL");
    // Finds the end of the opening tag, whatever attributes it has. The 2 skips the ">" and the
    // line feed, and the rest must match to the last byte, so no stray message, binding or service
    // can follow.
    const size_t head = wsdl.find(">\n", wsdl.find("<definitions"));
    ASSERT_NE(head, std::string::npos) << wsdl;
    EXPECT_EQ(wsdl.substr(head + 2), "<!-- Sorry, no methods have been published on this server -->\n</definitions>\n");
    EXPECT_FALSE(Has(site.Post("/Q7SOAP", Envelope("<Compute/>")), "code:200"));
}

TEST(Q7ServerSoapSites, SoapSwitchedOffIsToldInTheRequestsVersion) {
    DatabaseLayout layout = ClinicLayout();
    // This row is the only difference from the clinic's layout, so the methods are still published
    // in the database when the call is refused.
    layout.settingLongs.push_back({"SOOK", -1, 0, 1});
    SoapSite site(layout);
    ASSERT_NE(site.Port(), 0) << site.Output();
    // The envelope is SOAP 1.2 and well-formed, so the fault comes in 1.2 with a Reason element,
    // unlike the faults for malformed envelopes, which come in 1.1.
    const std::string answer = site.Post("/Q7SOAP", Envelope("<Compute><count>1</count></Compute>", true));
    EXPECT_EQ(StatusOf(answer), "code:500");
    EXPECT_TRUE(Has(answer, std::string("xmlns:SOAP-ENV=\"") + kSoap12 + "\"")) << answer;
    EXPECT_TRUE(Has(answer, "<SOAP-ENV:Reason>SOAP is not activated on this Server.</SOAP-ENV:Reason>")) << answer;
    // The description disappears together with the service it describes.
    EXPECT_EQ(site.GetStatus("/Q7WSDL"), "404");
}

TEST(Q7ServerSoapSites, PublishedMethodsKeepTheWebAuthenticationOverTls) {
    DatabaseLayout layout = ClinicLayout();
    layout.settingLongs.push_back({"wpas", -1, 1});
    layout.settingLongs.push_back({"wpas", -2, 1});
    SoapSite site(layout, {{"Designer", "root"}, {"Administrator", "admin"}, {"clerk", "pw"}}, true);
    ASSERT_NE(site.Port(), 0) << site.Output();
    const std::vector<std::string> call = {"Compute", "count:int=2", "label:string=a"};
    std::vector<std::string> anonymous = call, wrong = call, right = call;
    // The options go in front of the method's name, and the call itself stays the same in all
    // three lists.
    wrong.insert(wrong.begin(), {"--user", "clerk", "--password", "bad"});
    right.insert(right.begin(), {"--user", "clerk", "--password", "pw"});
    const std::string refused = site.Rpc(anonymous);
    // No credentials bring a 401, which invites the client to log in, while a wrong password
    // brings a 403. With the right one the call gives 2*0.5+1 = 2.
    EXPECT_TRUE(Has(refused, R"("status": 401)")) << refused;
    EXPECT_TRUE(Has(site.Rpc(wrong), R"("status": 403)"));
    EXPECT_TRUE(Has(site.Rpc(right), R"("total": {"text": "2")"));
    // A method of a group the user is not in is refused with the runner's
    // comment, escaped.
    const std::string grouped = site.Rpc({"--user", "clerk", "--password", "pw", "Grouped"});
    // The escaping matters: unescaped, the text would be an XML comment inside the faultstring and
    // a client would read nothing there.
    EXPECT_TRUE(Has(grouped, R"(<faultstring>&lt;!--/Q7SOAP/grouped--&gt; : )")) << grouped;
    EXPECT_TRUE(Has(grouped, R"("status": 500)")) << grouped;
    // The checks above use the plain listener and have already run, so only the TLS part is left
    // out when the secure port was not announced.
    if (site.SecurePort() == 0) GTEST_SKIP() << "no secure listener: " << site.Output();
    // The certificate is verified, not skipped, which is why it had to be made for 127.0.0.1. The
    // Host header leaves the port out, and the location must then be https and without a port as
    // well.
    const std::string wsdl = RunShell("curl -s --cacert " + Quoted(site.Var() + "/cert.pem") + " -H 'Host: 127.0.0.1' " +
                                      Quoted("https://127.0.0.1:" + std::to_string(site.SecurePort()) + "/Q7WSDL"));
    EXPECT_TRUE(Has(wsdl, "<soap:address location=\"https://127.0.0.1/Q7SOAP/\"/>")) << wsdl;
}

// A design client's writes keep the published methods in step: a method
// the method list now offers gets its arguments from its code, and its
// prototype resource removed takes it out.
TEST(Q7ServerSoapSites, TheDesignSidesChangesReachThePublishedMethods) {
    using namespace test_client;
    // "Later" is given no flags, so the WSDL at first says that nothing is published. Any change
    // after that comes from the client's writes.
    DatabaseLayout layout;
    layout.projectMethods = {{"Later", "Declare SOAP argument($1;9;1;\"x\")\nDeclare SOAP argument($0;9;2;\"twice\")\n"
                                       "$0:=$1*2"}};
    SoapSite site(layout);
    ASSERT_NE(site.Port(), 0) << site.Output();
    EXPECT_TRUE(Has(site.Get("/Q7WSDL"), "Sorry, no methods have been published"));
    LoggedInClient designer(site.ClientPort());
    ASSERT_TRUE(designer.ok) << designer.loginStatus;
    const auto files = designer.Request(kListResourceFilesCode);
    ASSERT_TRUE(files && files->status == 0);
    ReplyData list(files->data);
    // The reply holds a count and then, for each file, two longs, a word and a string. All of them
    // must be read, even unused ones, or the next file's number would be taken from the wrong
    // place; the number of the last file is the one kept.
    const int32_t count = list.Long();
    uint32_t structure = 0;
    for (int32_t i = 0; i < count && list.ok; ++i) {
        structure = uint32_t(list.Long());
        list.Long();
        list.Word();
        list.PString();
    }
    // The entry of "Later", now offered as a web service and in the WSDL.
    std::vector<uint8_t> entry(44, 0);
    // The entry is 44 bytes, zero where nothing is set: a length byte and the name in the first
    // 32, the method's number at 32 and the flags at 34. Those 32 bytes leave room for the 31
    // characters a name may have.
    entry[0] = 5;
    std::memcpy(entry.data() + 1, "Later", 5);
    // "Later" is the only project method of this database, so it has the first number.
    const int16_t id = database_detail::kFirstProjectMethodId;
    std::memcpy(entry.data() + 32, &id, 2);
    entry[34] = kPublished;
    ASSERT_EQ(designer.Request(kWriteResourceCode, ResourceWrite(structure, FourCC("TPQ7"), 0, entry))->status, 0);
    // The entry written holds no arguments, so x and its type can only have come from the
    // declarations in the method's source.
    EXPECT_TRUE(Has(site.Get("/Q7WSDL"), "<part name=\"x\" type=\"xsd:int\"/>"));
    EXPECT_TRUE(Has(site.Rpc({"Later", "x:int=21"}), R"("twice": {"text": "42")"));
    // The method list still offers "Later" at this point. Removing this one resource under the
    // method's number is enough to stop the calls, without a restart.
    ASSERT_EQ(designer.Request(kRemoveResourceCode, ResourceWrite(structure, FourCC("PrTo"), id, {}))->status, 0);
    EXPECT_TRUE(Has(site.Rpc({"Later", "x:int=21"}), "No such function is published on this server."));
}

}  // namespace q7server_soap
