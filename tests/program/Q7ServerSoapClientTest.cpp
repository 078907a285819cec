// The q7server program's SOAP client, driven as a clinic's developer
// drives it: published methods of the test's database call web services
// from the language, and the test calls those methods over the program's
// own SOAP server. The peers are scripted responders
// (tests/support/soap_responder.py) that record every request, over TLS
// with a CA made by openssl at test time and behind a proxy the server's
// environment names; one call goes to the program's own published methods
// and is checked against what zeep reads from them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/program/ProgramDatabase.h"
#include "tests/program/ProgramRunner.h"
#include "tests/support/BuildTree.h"

namespace q7server_soap_client {

using namespace program_test;

constexpr Ms kStartWithin{20000};
constexpr uint8_t kPublished = 0x06;
constexpr const char* kNamespace = "http://www.q7.example/namespace/default";

std::string Shell(const std::string& command) {
    std::string out;
    FILE* f = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (!f) return out;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) out.append(buffer, n);
    ::pclose(f);
    return out;
}

std::string Quote(const std::string& s) {
    std::string out = "'";
    for (const char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void Spit(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string SupportFile(const std::string& file) {
    return test_support::InBuild(Q7_SOURCE_DIR "/tests/support/" + file);
}

std::string XmlEscaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string XmlUnescaped(std::string text) {
    for (const auto& [from, to] : {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"},
                                   {"&amp;", "&"}}) {
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + 1))
            text.replace(at, std::strlen(from), to);
    }
    return text;
}

// A JSON string of bytes read back by the responder as latin-1.
std::string JsonText(const std::string& bytes) {
    std::string out = "\"";
    for (const char c : bytes) {
        const uint8_t b = uint8_t(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (b < 0x20 || b >= 0x7F) {
            char code[8];
            std::snprintf(code, sizeof code, "\\u%04x", b);
            out += code;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// An answer with a length.
std::string Answer(const std::string& status, const std::string& body,
                   const std::string& type = "text/xml; charset=utf-8", const std::string& fields = {}) {
    return "HTTP/1.1 " + status + "\r\nContent-Type: " + type + "\r\n" + fields +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}
constexpr const char* kHang = "\x01hang";

std::string Soap11(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SOAP-ENV:Envelope "
           "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">"
           "<SOAP-ENV:Body>" + body + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// A result envelope holding r (a base64Binary: a BLOB target gets bytes).
std::string ResultWith(const std::string& r) {
    return Soap11("<ns1:MResponse xmlns:ns1=\"N\"><r xsi:type=\"xsd:string\">" + r + "</r></ns1:MResponse>");
}

// A scripted responder (tests/support/soap_responder.py) of its own folder.
class Peer {
public:
    Peer(const std::string& folder, const std::vector<std::string>& answers, std::vector<std::string> options = {})
        : log_(folder) {
        std::filesystem::create_directories(log_);
        std::string script = "[";
        for (const std::string& a : answers)
            script += (script.size() > 1 ? "," : "") +
                      (a == kHang ? std::string("{\"hang\": true}") : "{\"raw\": " + JsonText(a) + "}");
        Spit(log_ + "/script.json", script + "]");
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        std::vector<std::string> argv = {"python3", SupportFile("soap_responder.py"), "--log", log_, "--script",
                                         log_ + "/script.json"};
        argv.insert(argv.end(), options.begin(), options.end());
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        if (posix_spawnp(&pid_, "python3", &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        std::string line;
        const auto end = Clock::now() + kStartWithin;
        while (pid_ > 0 && line.find('\n') == std::string::npos && Clock::now() < end) {
            pollfd p{fds[0], POLLIN, 0};
            if (::poll(&p, 1, 1000) <= 0) continue;
            char c[64];
            const ssize_t n = ::read(fds[0], c, sizeof c);
            if (n <= 0) break;
            line.append(c, size_t(n));
        }
        ::close(fds[0]);
        if (line.rfind("port ", 0) == 0) port_ = std::stoi(line.substr(5));
    }
    ~Peer() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    int Port() const { return port_; }
    std::string Url(const std::string& host = "127.0.0.1", const std::string& scheme = "http") const {
        return scheme + "://" + host + ":" + std::to_string(port_);
    }
    int Count() const {
        int n = 0;
        while (std::filesystem::exists(log_ + "/" + std::to_string(n + 1) + ".head")) ++n;
        return n;
    }
    std::string Head(int n) const { return Slurp(log_ + "/" + std::to_string(n) + ".head"); }
    std::string Body(int n) const { return Slurp(log_ + "/" + std::to_string(n) + ".body"); }
    std::string BodyFile(int n) const { return log_ + "/" + std::to_string(n) + ".body"; }

private:
    std::string log_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// The methods the tests call; each tells the client's state after its call
// as "OK|code|text|status|fault kind".
DatabaseLayout ClientLayout() {
    const std::string head = "On err call(\"Catcher\")\n";
    // The client's state after a call.
    const std::string report = "Value to text(OK)+\"|\"+Web service info(0)+\"|\"+Web service info(1)+\"|\"+"
                               "Web service info(2)+\"|\"+Web service info(3)";
    DatabaseLayout layout;
    layout.projectMethods = {
        {"Catcher", "<>vErr:=Error"},
        {"Envelope",
         "Declare SOAP argument($1;2;1;\"url\")\nDeclare SOAP argument($2;9;1;\"version\")\n"
         "Declare SOAP argument($0;2;2;\"out\")\n" + head +
             "Declare longint(vA)\nvA:=5\nArray longint(aL;3)\naL{1}:=10\naL{2}:=20\naL{3}:=30\n"
             "Declare text(vT)\nvT:=\"a<b & c>d\"\nDeclare BLOB(vB)\nText to BLOB(\"clinic\";vB;3)\n"
             "Set web service option(3;$2)\nSet web service option(2;\"0123456789ABCDE\")\n"
             "Set web service parameter(\"a\";vA)\nSet web service parameter(\"list\";aL)\n"
             "Set web service parameter(\"t\";vT)\nSet web service parameter(\"b\";vB)\n"
             "Call web service($1;\"urn:act\";\"M\";\"N\")\n$0:=" + report,
         kPublished},
        {"Complex",
         "Declare SOAP argument($1;2;1;\"url\")\nDeclare SOAP argument($0;2;2;\"out\")\n" + head +
             "vRef:=DOM create XML ref(\"Auth\")\nvChild:=DOM create XML element(vRef;\"token\")\n"
             "DOM set XML element value(vChild;\"abc\")\nSet web service option(2;vRef)\n"
             "vBody:=DOM create XML ref(\"Order\")\nvItem:=DOM create XML element(vBody;\"item\")\n"
             "DOM set XML element value(vItem;\"a<b\")\nSet web service parameter(\"x\";vBody)\n"
             "Declare text(vRaw)\nvRaw:=\"<raw>1</raw>\"\nSet web service parameter(\"y\";vRaw)\n"
             "Call web service($1;\"\";\"M\";\"N\";3)\nvOut:=" + report + "\n"
             "Declare BLOB(vDoc)\nGet web service result(vDoc)\n$0:=vOut+\"#\"+BLOB to text(vDoc;3)",
         kPublished},
        {"Results",
         "Declare SOAP argument($1;2;1;\"url\")\nDeclare SOAP argument($0;2;2;\"out\")\n" + head +
             "Call web service($1;\"\";\"Get\";\"N\")\nvOut:=" + report + "\n"
             "Declare longint(vN)\nGet web service result(vN;\"Count\")\n"
             "Declare BLOB(vBlob)\nGet web service result(vBlob;\"data\")\n"
             "Array longint(aItems;0)\nGet web service result(aItems;\"items\")\n"
             "Declare text(vMissing)\nGet web service result(vMissing;\"nothere\")\n"
             "vMiss:=Web service info(0)+\"/\"+Web service info(1)\n"
             "Declare longint(vFirst)\nGet web service result(vFirst)\nGet web service result(vFirst)\n"
             "vAgain:=Web service info(0)\n"
             "$0:=vOut+\"#\"+Value to text(vN)+\"#\"+BLOB to text(vBlob;3)+\"#\"+Value to text(Size of "
             "array(aItems))+\":\"+Value to text(aItems{1})+\",\"+Value to text(aItems{3})+\"#\"+vMiss+\"#\"+Value to "
             "text(vFirst)+\"#\"+vAgain",
         kPublished},
        {"Fault",
         "Declare SOAP argument($1;2;1;\"url\")\nDeclare SOAP argument($0;2;2;\"out\")\n" + head +
             "Call web service($1;\"\";\"M\";\"N\")\nvOut:=" + report + "\nDeclare text(vX)\nvX:=\"untouched\"\n"
             "Get web service result(vX;\"r\";*)\n$0:=vOut+\"#\"+vX+\"#\"+Web service info(0)",
         kPublished},
        {"BadName",
         "Declare SOAP argument($1;2;1;\"url\")\nDeclare SOAP argument($0;2;2;\"out\")\n" + head +
             "Declare longint(vA)\nvA:=1\nSet web service parameter(\"a\";vA)\n"
             "Call web service($1;\"\";\"9M\";\"N\")\nvOut:=" + report + "\n"
             "Call web service($1;\"\";\"M\";\"N\")\n$0:=vOut",
         kPublished},
        // Credentials set and never used by a call.
        {"AuthOnly",
         "Declare SOAP argument($1;2;1;\"user\")\nDeclare SOAP argument($0;2;2;\"out\")\n" + head +
             "Authenticate web service($1;\"secret\")\n$0:=\"set\"",
         kPublished},
        {"Plain",
         "Declare SOAP argument($1;2;1;\"url\")\nDeclare SOAP argument($2;2;1;\"user\")\n"
         "Declare SOAP argument($3;2;1;\"password\")\nDeclare SOAP argument($4;9;1;\"timeout\")\n"
         "Declare SOAP argument($0;2;2;\"out\")\n" + head +
             "If ($2#\"\")\nAuthenticate web service($2;$3)\nEnd if\n"
             "If ($4#0)\nSet web service option(1;$4)\nEnd if\n"
             "Call web service($1;\"\";\"M\";\"N\")\nvOut:=" + report + "\n"
             "Declare BLOB(vB)\nGet web service result(vB;\"r\";*)\n"
             "$0:=vOut+\"#\"+Value to text(BLOB size(vB))+\"#\"+Substring(BLOB to text(vB;3);1;40)",
         kPublished},
        {"RoundTrip",
         "Declare SOAP argument($1;2;1;\"url\")\nDeclare SOAP argument($2;9;1;\"version\")\n"
         "Declare SOAP argument($0;2;2;\"out\")\n" + head +
             "vNs:=\"" + std::string(kNamespace) + "\"\n"
             "Set web service option(3;$2)\n"
             "Declare longint(vCount)\nvCount:=3\nDeclare text(vLabel)\nvLabel:=\"abcd\"\n"
             "Set web service parameter(\"count\";vCount)\nSet web service parameter(\"label\";vLabel)\n"
             "Call web service($1;\"\";\"Compute\";vNs)\nvOut:=" + report + "\n"
             "Declare real(vTotal)\nGet web service result(vTotal;\"total\";*)\n"
             "Set web service option(3;$2)\nDeclare longint(vN)\nvN:=4\nSet web service parameter(\"n\";vN)\n"
             "Call web service($1;\"\";\"Squares\";vNs)\nArray longint(aSq;0)\n"
             "Get web service result(aSq;\"squares\";*)\nvSq:=\"\"\n"
             "For (vI;1;Size of array(aSq))\nvSq:=vSq+Value to text(aSq{vI})+\",\"\nEnd for\n"
             "Set web service option(3;$2)\nDeclare text(vText)\nvText:=\"hello <clinic>\"\n"
             "Set web service parameter(\"text\";vText)\nCall web service($1;\"\";\"Pack\";vNs)\n"
             "Declare BLOB(vData)\nGet web service result(vData;\"data\";*)\n"
             "Set web service option(3;$2)\nSet web service parameter(\"data\";vData)\n"
             "Call web service($1;\"\";\"Unpack\";vNs)\nDeclare text(vBack)\nGet web service result(vBack;\"text\";*)\n"
             "Set web service option(3;$2)\nArray longint(aIn;3)\naIn{1}:=4\naIn{2}:=5\naIn{3}:=6\n"
             "Set web service parameter(\"values\";aIn)\nCall web service($1;\"\";\"Sum\";vNs)\n"
             "Declare real(vSum)\nGet web service result(vSum;\"sum\";*)\n"
             "$0:=vOut+\"#\"+Value to text(vTotal)+\"#\"+vSq+\"#\"+BLOB to text(vData;3)+\"#\"+vBack+\"#\"+Value to "
             "text(vSum)",
         kPublished},
        // The program's own published methods, as the SOAP server's tests have them.
        {"Compute",
         "Declare SOAP argument($1;9;1;\"count\")\nDeclare SOAP argument($2;2;1;\"label\")\n"
         "Declare SOAP argument($0;1;2;\"total\")\n$0:=$1*0.5+Length($2)",
         kPublished},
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
        {"Sum",
         "Declare SOAP argument(aIn;16;1;\"values\")\nDeclare SOAP argument($0;9;2;\"sum\")\n$0:=0\n"
         "For (vI;1;Size of array(aIn))\n$0:=$0+aIn{vI}\nEnd for\nArray longint(aIn;0)",
         kPublished},
    };
    return layout;
}

// The test CA and the certificates of the peers, made once.
struct TestCertificates {
    std::string folder, ca, good, goodKey, other, otherKey, self, selfKey, tunnel, tunnelKey;
    bool ok = false;
};

bool Openssl(const std::string& arguments) { return std::system(("openssl " + arguments + " >/dev/null 2>&1").c_str()) == 0; }

TestCertificates MakeCertificates(const std::string& folder) {
    TestCertificates c;
    c.folder = folder;
    std::filesystem::create_directories(folder);
    const auto f = [&](const std::string& name) { return Quote(folder + "/" + name); };
    c.ca = folder + "/ca.pem";
    bool ok = Openssl("req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=Q7 Test CA' -addext "
                      "basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign -keyout " +
                      f("ca.key") + " -out " + f("ca.pem"));
    // A leaf of the CA for a name.
    const auto leaf = [&](const std::string& name, const std::string& host) {
        Spit(folder + "/" + name + ".ext", "subjectAltName=DNS:" + host + "\n");
        return Openssl("req -newkey rsa:2048 -nodes -subj /CN=" + host + " -keyout " + f(name + ".key") + " -out " +
                       f(name + ".csr")) &&
               Openssl("x509 -req -in " + f(name + ".csr") + " -CA " + f("ca.pem") + " -CAkey " + f("ca.key") +
                       " -CAcreateserial -days 2 -extfile " + f(name + ".ext") + " -out " + f(name + ".pem"));
    };
    ok = ok && leaf("good", "localhost") && leaf("other", "other.test") && leaf("tunnel", "clinic.test");
    ok = ok && Openssl("req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost -addext "
                       "subjectAltName=DNS:localhost -keyout " + f("self.key") + " -out " + f("self.pem"));
    c.good = folder + "/good.pem";
    c.goodKey = folder + "/good.key";
    c.other = folder + "/other.pem";
    c.otherKey = folder + "/other.key";
    c.self = folder + "/self.pem";
    c.selfKey = folder + "/self.key";
    c.tunnel = folder + "/tunnel.pem";
    c.tunnelKey = folder + "/tunnel.key";
    c.ok = ok;
    return c;
}

// A server of the client's methods: the secure-socket library installed,
// the test CA trusted through SSL_CERT_FILE, the proxy of the environment
// given (none by default, whatever the test's own environment says).
class ClientSite {
public:
    ClientSite(const std::string& name, const std::string& caFile, const std::vector<std::string>& proxy = {})
        : folder_(name) {
        var_ = folder_.Join("var");
        if (!InstallProgram(folder_.Join("bin"))) return;
        std::filesystem::create_directories(var_);
        const std::string extensions = folder_.Join("bin/Q7 Extensions");
        std::filesystem::create_directories(extensions);
        std::error_code e;
        std::filesystem::copy_file(test_support::InBuild(Q7_SLI_LIBRARY), extensions + "/Q7SLI.so", e);
        MakeDatabase(var_ + "/Base.Q7B", ClientLayout());
        std::vector<std::string> env = {"Q7_SERVER_PORT=0", "Q7_WEB_PORT=0", "SSL_CERT_FILE=" + caFile};
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY"}) {
            std::string entry = std::string(name) + "=";
            for (const std::string& p : proxy)
                if (p.rfind(entry, 0) == 0) entry = p;
            env.push_back(entry);
        }
        server_ = std::make_unique<RunningProgram>(folder_.Join("bin"), std::vector<std::string>{var_ + "/Base.Q7B"},
                                                   env);
        if (!server_->WaitForLine("ready:", kStartWithin)) return;
        std::smatch m;
        static const std::regex serving("web server: serving on [0-9.]+:([0-9]+)");
        const std::string output = server_->Output();
        if (std::regex_search(output, m, serving)) port_ = std::stoi(m[1].str());
    }
    ~ClientSite() {
        if (!server_) return;
        server_->Signal(SIGTERM);
        EXPECT_EQ(server_->WaitForExit(kStartWithin), std::optional<int>(0)) << server_->Output();
    }
    int Port() const { return port_; }
    std::string Output() const { return server_ ? server_->Output() : std::string(); }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::string Folder(const std::string& name) const { return folder_.Join(name); }

    // Runs a published method with its arguments (name, value) and gives
    // back its "out" text (empty when the call failed).
    std::string Run(const std::string& method, const std::vector<std::pair<std::string, std::string>>& arguments) {
        std::string body = "<" + method + ">";
        for (const auto& [name, value] : arguments) body += "<" + name + ">" + XmlEscaped(value) + "</" + name + ">";
        body += "</" + method + ">";
        const std::string envelope =
            "<?xml version=\"1.0\"?><e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body>" + body +
            "</e:Body></e:Envelope>";
        const std::string file = var_ + "/call.xml";
        Spit(file, envelope);
        last_ = Shell("curl -s --max-time 15 -H 'Expect:' -H 'Content-Type: text/xml; charset=utf-8' --data-binary @" + Quote(file) +
                      " " + Quote(Base() + "/Q7SOAP"));
        static const std::regex out("<out xsi:type=\"xsd:string\">([^<]*)</out>");
        std::smatch m;
        return std::regex_search(last_, m, out) ? XmlUnescaped(m[1].str()) : std::string();
    }
    const std::string& LastAnswer() const { return last_; }

private:
    ScratchFolder folder_;
    std::string var_;
    std::unique_ptr<RunningProgram> server_;
    int port_ = 0;
    std::string last_;
};

// The part n (from 0) of a '#'-separated report.
std::string Part(const std::string& report, size_t n) {
    size_t start = 0;
    for (size_t i = 0; i < n; ++i) {
        start = report.find('#', start);
        if (start == std::string::npos) return {};
        ++start;
    }
    return report.substr(start, report.find('#', start) - start);
}

// One server and one CA for the suite.
class Q7ServerSoapClient : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        scratch_ = new ScratchFolder("q7server-soapclient-ca");
        certificates_ = new TestCertificates(MakeCertificates(scratch_->Join("ca")));
        site_ = new ClientSite("q7server-soapclient", certificates_->ca);
    }
    static void TearDownTestSuite() {
        delete site_;
        delete certificates_;
        delete scratch_;
        site_ = nullptr;
    }
    void SetUp() override { ASSERT_NE(site_->Port(), 0) << site_->Output(); }
    std::string PeerFolder(const std::string& name) { return scratch_->Join("peer-" + name + std::to_string(++peers_)); }
    // The Plain method: url, user, password, time-out.
    std::string Plain(const std::string& url, const std::string& user = {}, const std::string& password = {},
                      int timeout = 0) {
        return site_->Run("Plain", {{"url", url}, {"user", user}, {"password", password},
                                    {"timeout", std::to_string(timeout)}});
    }
    static ScratchFolder* scratch_;
    static TestCertificates* certificates_;
    static ClientSite* site_;
    static int peers_;
};
ScratchFolder* Q7ServerSoapClient::scratch_ = nullptr;
TestCertificates* Q7ServerSoapClient::certificates_ = nullptr;
ClientSite* Q7ServerSoapClient::site_ = nullptr;
int Q7ServerSoapClient::peers_ = 0;

TEST_F(Q7ServerSoapClient, TheRequestEnvelopeCarriesTheParametersInBothVersions) {
    for (const int version : {0, 1}) {
        SCOPED_TRACE(version);
        Peer peer(PeerFolder("envelope"), {Answer("200 OK", ResultWith("x"))});
        ASSERT_NE(peer.Port(), 0);
        const std::string report = site_->Run("Envelope", {{"url", peer.Url() + "/svc"}, {"version", std::to_string(version)}});
        EXPECT_EQ(report.substr(0, 9), "1|0||200|") << report << site_->LastAnswer();
        ASSERT_EQ(peer.Count(), 1);
        const std::string head = peer.Head(1), body = peer.Body(1);
        EXPECT_EQ(Shell("xmllint --noout " + Quote(peer.BodyFile(1)) + " && echo ok"), "ok\n") << body;
        EXPECT_TRUE(Has(head, "POST /svc HTTP/1.1\r\n")) << head;
        EXPECT_TRUE(Has(head, "User-Agent: Q7 built-in SOAP Client\r\n")) << head;
        EXPECT_TRUE(Has(head, "Connection: Close\r\n")) << head;
        EXPECT_TRUE(Has(head, "Host: 127.0.0.1\r\n")) << head;
        EXPECT_TRUE(Has(head + "\r\n", "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n")) << head;
        EXPECT_TRUE(Has(body, "<mns:M xmlns:mns=\"N\">\n")) << body;
        EXPECT_TRUE(Has(body, "<a xsi:type=\"xsd:int\">5</a>\n")) << body;
        EXPECT_TRUE(Has(body, "<t xsi:type=\"xsd:string\">a&lt;b &amp; c&gt;d</t>\n")) << body;
        EXPECT_TRUE(Has(body, "<b xsi:type=\"xsd:base64Binary\">Y2xpbmlj</b>\n")) << body;
        // A header reference of 15 characters is not written.
        EXPECT_TRUE(Has(body, "<SOAP-ENV:Header>\n</SOAP-ENV:Header>\n<SOAP-ENV:Body>\n")) << body;
        if (version == 0) {
            EXPECT_TRUE(Has(head, "Content-Type: text/xml; charset=utf-8\r\n")) << head;
            EXPECT_TRUE(Has(head, "SoapAction: \"urn:act\"\r\n")) << head;
            EXPECT_TRUE(Has(body, "<list SOAP-ENC:arrayType=\"xsd:int[3]\">\n\t<item0>10</item0>\n\t<item1>20</item1>\n"
                                  "\t<item2>30</item2>\n</list>\n"))
                << body;
            EXPECT_TRUE(Has(body, "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"")) << body;
        } else {
            EXPECT_TRUE(Has(head, "Content-Type: application/soap+xml; action=urn:act\r\n")) << head;
            EXPECT_FALSE(Has(head, "SoapAction")) << head;
            EXPECT_TRUE(Has(body, "<list SOAP-ENC:itemType=\"xsd:int\" SOAP-ENC:arraySize=\"3\">\n\t<item>10</item>\n"
                                  "\t<item>20</item>\n\t<item>30</item>\n</list>\n"))
                << body;
            EXPECT_TRUE(Has(body, "xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\"")) << body;
        }
    }
}

TEST_F(Q7ServerSoapClient, ComplexCallsWriteTheirXmlAsItStandsAndKeepTheAnswersXml) {
    Peer peer(PeerFolder("complex"), {Answer("200 OK", ResultWith("kept"))});
    const std::string report = site_->Run("Complex", {{"url", peer.Url()}});
    EXPECT_EQ(Part(report, 0), "1|0||200|") << report << site_->LastAnswer();
    // The answer's Body content, as XML.
    EXPECT_EQ(Part(report, 1).rfind("<ns1:MResponse xmlns:ns1=\"N\"><r ", 0), 0u) << report;
    EXPECT_TRUE(Has(Part(report, 1), "xsi:type=\"xsd:string\">kept</r></ns1:MResponse>")) << report;
    ASSERT_EQ(peer.Count(), 1);
    const std::string body = peer.Body(1);
    EXPECT_EQ(Shell("xmllint --noout " + Quote(peer.BodyFile(1)) + " && echo ok"), "ok\n") << body;
    const size_t header = body.find("<SOAP-ENV:Header>"), bodyStart = body.find("<SOAP-ENV:Body>");
    ASSERT_NE(header, std::string::npos) << body;
    ASSERT_NE(bodyStart, std::string::npos) << body;
    EXPECT_NE(body.find("<token>abc</token>", header), std::string::npos) << body;
    EXPECT_LT(body.find("<token>abc</token>", header), bodyStart) << body;
    EXPECT_NE(body.find("<item>a&lt;b</item>", bodyStart), std::string::npos) << body;
    EXPECT_TRUE(Has(body, "<raw>1</raw></SOAP-ENV:Body>")) << body;
    EXPECT_FALSE(Has(body, "<mns:")) << body;
    EXPECT_FALSE(Has(body.substr(bodyStart), "<?xml")) << body;
}

TEST_F(Q7ServerSoapClient, ResultsAreFetchedByNameAndClearedOnce) {
    const std::string items = "<items xsi:type=\"SOAP-ENC:Array\" SOAP-ENC:arrayType=\"xsd:int[3]\"><item>7</item>"
                              "<item>8</item><item>9</item></items>";
    Peer peer(PeerFolder("results"),
              {Answer("200 OK", Soap11("<ns1:GetResponse xmlns:ns1=\"N\"><Count xsi:type=\"xsd:int\">42</Count>"
                                       "<data xsi:type=\"xsd:base64Binary\">aGVsbG8gYmxvYg==</data>" +
                                       items + "</ns1:GetResponse>"))});
    const std::string report = site_->Run("Results", {{"url", peer.Url()}});
    EXPECT_EQ(Part(report, 0), "1|0||200|") << report << site_->LastAnswer();
    EXPECT_EQ(Part(report, 1), "42");
    // base64Binary into a BLOB arrives decoded.
    EXPECT_EQ(Part(report, 2), "hello blob");
    EXPECT_EQ(Part(report, 3), "3:7,9");
    EXPECT_EQ(Part(report, 4), "9914/No result of that name : nothere");
    // A named result leaves the rest; the first result without a name
    // clears them all.
    EXPECT_EQ(Part(report, 5), "42");
    EXPECT_EQ(Part(report, 6), "9914");
}

TEST_F(Q7ServerSoapClient, AFaultIsRaisedAndNoResultIsStored) {
    const std::string fault = Soap11("<SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode>"
                                     "<faultstring>The laboratory is closed</faultstring></SOAP-ENV:Fault>");
    Peer peer(PeerFolder("fault"), {Answer("500 Internal Server Error", fault)});
    const std::string report = site_->Run("Fault", {{"url", peer.Url()}});
    EXPECT_EQ(Part(report, 0), "0|9910|The laboratory is closed|500|Server Fault") << report;
    EXPECT_EQ(Part(report, 1), "untouched");
    EXPECT_EQ(Part(report, 2), "9910");
    // A 500 without a fault is an HTTP failure with the body as detail.
    Peer plain(PeerFolder("fault500"), {Answer("500 Internal Server Error", "no soap here", "text/plain")});
    EXPECT_EQ(Part(Plain(plain.Url()), 0), "0|9912|HTTP request failed : no soap here|500|");
    // An answer that is no XML.
    Peer broken(PeerFolder("broken"), {Answer("200 OK", "<a><b></a>")});
    EXPECT_TRUE(Has(Part(Plain(broken.Url()), 0), "0|9911|The answer's XML could not be read : error at line"));
}

TEST_F(Q7ServerSoapClient, ABadMethodNameSendsNothingAndDropsTheParameters) {
    Peer peer(PeerFolder("badname"), {Answer("200 OK", ResultWith("x"))});
    const std::string report = site_->Run("BadName", {{"url", peer.Url()}});
    EXPECT_EQ(report, "0|9914|Invalid parameter or method name : 9M|0|") << site_->LastAnswer();
    // Only the second call went out, without the parameter of the first.
    ASSERT_EQ(peer.Count(), 1);
    EXPECT_TRUE(Has(peer.Body(1), "<mns:M xmlns:mns=\"N\">\n</mns:M>")) << peer.Body(1);
}

TEST_F(Q7ServerSoapClient, RedirectionsAndOtherStatusesAreNotFollowed) {
    Peer peer(PeerFolder("redirect"),
              {Answer("302 Found", "", "text/html", "Location: http://elsewhere.example/svc\r\n")});
    EXPECT_EQ(Part(Plain(peer.Url()), 0), "0|9912|The answer is a redirection : http://elsewhere.example/svc|302|");
    EXPECT_EQ(peer.Count(), 1);
    Peer missing(PeerFolder("notfound"), {Answer("404 Not Found", "gone", "text/plain")});
    EXPECT_EQ(Part(Plain(missing.Url()), 0), "0|9912|HTTP request failed : HTTP/1.1 404 Not Found|404|");
}

TEST_F(Q7ServerSoapClient, TheUrlGivesTheHostPortPathAndCredentials) {
    Peer peer(PeerFolder("url"), {Answer("200 OK", ResultWith("fine"))});
    const std::string port = std::to_string(peer.Port());
    EXPECT_EQ(Plain("http://u:p@127.0.0.1:" + port + "/svc"), "1|0||200|#4#fine");
    // No scheme and no "/": the whole text is the host, "/" the target.
    EXPECT_EQ(Part(Plain("127.0.0.1:" + port), 0), "1|0||200|");
    ASSERT_EQ(peer.Count(), 2);
    EXPECT_EQ(peer.Head(1).substr(0, peer.Head(1).find('\r')), "POST /svc HTTP/1.1");
    EXPECT_TRUE(Has(peer.Head(1), "\r\nAuthorization: Basic dTpw\r\n")) << peer.Head(1);
    EXPECT_EQ(peer.Head(2).substr(0, peer.Head(2).find('\r')), "POST / HTTP/1.1");
    EXPECT_FALSE(Has(peer.Head(2), "Authorization")) << peer.Head(2);
    // The credentials never reach an error's text.
    const std::string refused = Plain("http://u:secret@127.0.0.1:1/svc");
    EXPECT_EQ(Part(refused, 0), "0|9913|The server could not be reached : 127.0.0.1|0|");
    EXPECT_FALSE(Has(site_->Output(), "secret"));
}

TEST_F(Q7ServerSoapClient, BasicCredentialsAreOneLineWhateverTheirLength) {
    Peer peer(PeerFolder("basic"), {Answer("200 OK", ResultWith("ok"))});
    const std::string user(60, 'u'), password(60, 'p');
    ASSERT_EQ(Part(Plain(peer.Url(), user, password), 0), "1|0||200|");
    ASSERT_EQ(Part(Plain(peer.Url(), "user", ""), 0), "1|0||200|");
    ASSERT_EQ(Part(Plain(peer.Url()), 0), "1|0||200|");
    ASSERT_EQ(peer.Count(), 3);
    std::smatch m;
    static const std::regex field("\r\nAuthorization: Basic ([A-Za-z0-9+/=]+)\r\n");
    const std::string first = peer.Head(1);
    ASSERT_TRUE(std::regex_search(first, m, field)) << first;
    EXPECT_EQ(Shell("printf %s " + Quote(m[1].str()) + " | base64 -d"), user + ":" + password);
    EXPECT_TRUE(Has(peer.Head(2), "\r\nAuthorization: Basic dXNlcjo=\r\n")) << peer.Head(2);
    EXPECT_FALSE(Has(peer.Head(3), "Authorization")) << peer.Head(3);
}

// A pooled web process serves the next connection with no client state of
// the last one's: credentials one caller set never reach another's call.
TEST_F(Q7ServerSoapClient, CredentialsLeftUnusedDoNotReachTheNextConnection) {
    Peer peer(PeerFolder("leftover"), {Answer("200 OK", ResultWith("ok"))});
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(site_->Run("AuthOnly", {{"user", "other"}}), "set");
        ASSERT_EQ(Part(Plain(peer.Url()), 0), "1|0||200|");
    }
    ASSERT_EQ(peer.Count(), 3);
    for (int i = 1; i <= 3; ++i) EXPECT_FALSE(Has(peer.Head(i), "Authorization")) << peer.Head(i);
}

TEST_F(Q7ServerSoapClient, AnswersAreReadWholeInEveryFraming) {
    // 90,000 bytes of Base64 payload: an answer far beyond one receive.
    std::string bytes;
    for (int i = 0; i < 67500; ++i) bytes += char('a' + i % 26);
    const std::string encoded = Shell("printf %s " + Quote(bytes) + " | base64 -w0");
    const std::string envelope = Soap11("<ns1:MResponse xmlns:ns1=\"N\"><r xsi:type=\"xsd:base64Binary\">" + encoded +
                                        "</r></ns1:MResponse>");
    std::string chunked = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (size_t at = 0; at < envelope.size(); at += 40000) {
        const std::string piece = envelope.substr(at, 40000);
        char size[16];
        std::snprintf(size, sizeof size, "%zx", piece.size());
        chunked += std::string(size) + "\r\n" + piece + "\r\n";
    }
    chunked += "0\r\n\r\n";
    const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n" + Answer("200 OK", envelope);
    const std::string toClose = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n" + envelope;
    for (const std::string* answer : std::vector<const std::string*>{&chunked, &interim, &toClose}) {
        Peer peer(PeerFolder("framing"), {*answer});
        const std::string report = Plain(peer.Url());
        EXPECT_EQ(Part(report, 0), "1|0||200|") << report;
        EXPECT_EQ(Part(report, 1), "67500");
        EXPECT_EQ(Part(report, 2), bytes.substr(0, 40));
    }
}

TEST_F(Q7ServerSoapClient, AnswersBeyondTheCapOrSilentPeersFail) {
    // A claimed length beyond any cap allocates nothing and fails.
    Peer huge(PeerFolder("huge"), {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\nabc"});
    EXPECT_EQ(Part(Plain(huge.Url()), 0), "0|9912|HTTP request failed : the answer is larger than the largest allowed|0|");
    Peer chunk(PeerFolder("chunk"), {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nfffffffffff\r\nabc"});
    EXPECT_EQ(Part(Plain(chunk.Url()), 0), "0|9912|HTTP request failed : the answer is larger than the largest allowed|0|");
    // A peer that never answers: the time-out of option 1.
    Peer silent(PeerFolder("silent"), {kHang});
    const auto start = Clock::now();
    EXPECT_EQ(Part(Plain(silent.Url(), "", "", 2), 0), "0|9913|The server could not be reached : 127.0.0.1|0|");
    const auto took = Clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(1500));
    EXPECT_LT(took, std::chrono::seconds(20));
}

TEST_F(Q7ServerSoapClient, TlsTrustsTheCaAndTheNameOnly) {
    if (!certificates_->ok) GTEST_SKIP() << "openssl could not make the test CA";
    Peer good(PeerFolder("tls"), {Answer("200 OK", ResultWith("secure"))},
              {"--cert", certificates_->good, "--key", certificates_->goodKey});
    const std::string port = std::to_string(good.Port());
    EXPECT_EQ(Plain("https://localhost:" + port + "/svc"), "1|0||200|#6#secure") << site_->Output();
    ASSERT_EQ(good.Count(), 1);
    EXPECT_EQ(good.Head(1).substr(0, good.Head(1).find('\r')), "POST /svc HTTP/1.1");
    // The right CA but another name, and a certificate of no CA.
    Peer other(PeerFolder("tlsother"), {Answer("200 OK", ResultWith("no"))},
               {"--cert", certificates_->other, "--key", certificates_->otherKey});
    EXPECT_EQ(Part(Plain("https://localhost:" + std::to_string(other.Port()) + "/svc"), 0),
              "0|9913|The server could not be reached : localhost|0|");
    EXPECT_EQ(other.Count(), 0);
    Peer self(PeerFolder("tlsself"), {Answer("200 OK", ResultWith("no"))},
              {"--cert", certificates_->self, "--key", certificates_->selfKey});
    EXPECT_EQ(Part(Plain("https://localhost:" + std::to_string(self.Port()) + "/svc"), 0),
              "0|9913|The server could not be reached : localhost|0|");
    EXPECT_EQ(self.Count(), 0);
    // A plain peer behind an https URL: nothing is sent in the clear.
    Peer clear(PeerFolder("tlsclear"), {Answer("200 OK", ResultWith("no"))});
    EXPECT_EQ(Part(Plain("https://localhost:" + std::to_string(clear.Port()) + "/svc", "", "", 2), 0),
              "0|9913|The server could not be reached : localhost|0|");
    EXPECT_EQ(clear.Count(), 0);
}

// The program's own SOAP server, called from a method of the same program
// (its web process waits while another one serves the call).
TEST_F(Q7ServerSoapClient, TheProgramsOwnPublishedMethodsComeBackAsZeepReadsThem) {
    const ClientSite& server = *site_;
    for (const int version : {0, 1}) {
        SCOPED_TRACE(version);
        const std::string report =
            site_->Run("RoundTrip", {{"url", server.Base() + "/Q7SOAP"}, {"version", std::to_string(version)}});
        EXPECT_EQ(report, "1|0||200|#5.5#1,4,9,16,#hello <clinic>#hello <clinic>#15") << site_->LastAnswer();
    }
    // The document style's endpoint answers the same scalars; its values
    // carry no xsi:type, so a BLOB comes as its Base64 text and an array as
    // no array.
    const std::string document = site_->Run("RoundTrip", {{"url", server.Base() + "/Q7SOAP/DOC"}, {"version", "0"}});
    EXPECT_EQ(document, "1|0||200|#5.5##aGVsbG8gPGNsaW5pYz4=#aGVsbG8gPGNsaW5pYz4=#15") << site_->LastAnswer();
    const std::string python = "/usr/bin/python3";
    if (Shell(python + " -c 'import zeep; print(1)'") != "1\n") GTEST_SKIP() << "python3-zeep is not installed";
    const std::string calls = R"([["Compute", {"count": 3, "label": "abcd"}], ["Squares", {"n": 4}], )"
                              R"(["Pack", {"text": "hello <clinic>"}], ["Sum", {"values": {"item": [4, 5, 6]}}]])";
    const std::string zeep = Shell(python + " " + Quote(SupportFile("soap_zeep_client.py")) + " " +
                                   Quote(server.Base() + "/Q7WSDL/DOC") + " " + Quote(calls));
    EXPECT_TRUE(Has(zeep, R"({"operation": "Compute", "result": 5.5})")) << zeep;
    EXPECT_TRUE(Has(zeep, R"({"operation": "Squares", "result": [1, 4, 9, 16]})")) << zeep;
    EXPECT_TRUE(Has(zeep, R"({"operation": "Pack", "result": {"bytes": "hello <clinic>"}})")) << zeep;
}

// A server whose environment names a proxy (the responder below) and a
// bypass list.
TEST(Q7ServerSoapClientProxy, CallsGoThroughTheEnvironmentsProxy) {
    ScratchFolder scratch("q7server-soapclient-proxy");
    const TestCertificates certificates = MakeCertificates(scratch.Join("ca"));
    Peer proxy(scratch.Join("proxy"), {Answer("200 OK", ResultWith("proxied"))},
               {"--proxy", "--refuse-host", "refused.test"});
    ASSERT_NE(proxy.Port(), 0);
    const std::string at = "127.0.0.1:" + std::to_string(proxy.Port());
    ClientSite site("q7server-soapclient-proxied", certificates.ca,
                    {"http_proxy=http://" + at + "/", "https_proxy=" + at, "no_proxy=*.lab.test"});
    ASSERT_NE(site.Port(), 0) << site.Output();
    const auto plain = [&](const std::string& url) {
        return site.Run("Plain", {{"url", url}, {"user", ""}, {"password", ""}, {"timeout", "0"}});
    };
    // Plain http: the absolute form to the proxy.
    EXPECT_EQ(plain("http://clinic.test:8080/svc"), "1|0||200|#7#proxied");
    ASSERT_EQ(proxy.Count(), 1);
    EXPECT_EQ(proxy.Head(1).substr(0, proxy.Head(1).find('\r')), "POST http://clinic.test:8080/svc HTTP/1.1");
    // A bypassed host is reached directly (and here cannot be resolved);
    // its upper-case form is no match and goes through the proxy.
    EXPECT_EQ(Part(plain("http://a.lab.test/svc"), 0), "0|9913|The host name could not be resolved : a.lab.test|0|");
    EXPECT_EQ(proxy.Count(), 1);
    EXPECT_EQ(Part(plain("http://A.LAB.TEST/svc"), 0), "1|0||200|");
    EXPECT_EQ(proxy.Count(), 2);
    // localhost never uses the proxy.
    Peer local(scratch.Join("local"), {Answer("200 OK", ResultWith("direct"))});
    EXPECT_EQ(plain("http://localhost:" + std::to_string(local.Port()) + "/svc"), "1|0||200|#6#direct");
    EXPECT_EQ(local.Head(1).substr(0, local.Head(1).find('\r')), "POST /svc HTTP/1.1");
    EXPECT_EQ(proxy.Count(), 2);
    if (!certificates.ok) GTEST_SKIP() << "openssl could not make the test CA";
    // https: CONNECT first, then the path over TLS to the peer behind it.
    Peer secure(scratch.Join("secure"), {Answer("200 OK", ResultWith("tunnelled"))},
                {"--cert", certificates.tunnel, "--key", certificates.tunnelKey});
    EXPECT_EQ(plain("https://clinic.test:" + std::to_string(secure.Port()) + "/svc"), "1|0||200|#9#tunnelled")
        << site.Output();
    ASSERT_EQ(proxy.Count(), 3);
    EXPECT_EQ(proxy.Head(3).substr(0, proxy.Head(3).find('\r')),
              "CONNECT clinic.test:" + std::to_string(secure.Port()) + " HTTP/1.0");
    ASSERT_EQ(secure.Count(), 1);
    EXPECT_EQ(secure.Head(1).substr(0, secure.Head(1).find('\r')), "POST /svc HTTP/1.1");
    // A refused tunnel fails the call; nothing goes in the clear.
    EXPECT_EQ(Part(plain("https://refused.test:443/svc"), 0),
              "0|9913|The server could not be reached : refused.test|0|");
    ASSERT_EQ(proxy.Count(), 4);
    EXPECT_EQ(proxy.Head(4).substr(0, proxy.Head(4).find('\r')), "CONNECT refused.test:443 HTTP/1.0");
}

}  // namespace q7server_soap_client
