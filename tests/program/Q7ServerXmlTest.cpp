// The XML commands run by the real q7server's start-up method on documents
// the method opened with the document commands: an XML file written element
// by element and read back event by event (and by xmllint alike), the
// numbers that name no document of the method's refused, and hostile
// documents and a style sheet that name files, entities and URLs, on a port
// the test listens on and on a closed one: nothing is read and no connection
// leaves the program.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/program/ProgramDatabase.h"
#include "tests/program/ProgramRunner.h"

// A namespace of its own: the tests of this folder compile in one batch.
namespace q7server_xml {

using namespace program_test;

constexpr int32_t kDone = -1234567;

#ifdef Q7_SANITIZED
constexpr int kSlowness = 8;
#else
constexpr int kSlowness = 1;
#endif
Ms Within(int ms) { return Ms(ms * kSlowness); }

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<int32_t> Longs(const std::string& path) {
    const std::string bytes = ReadFile(path);
    std::vector<int32_t> out(bytes.size() / 4);
    if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
    return text;
}

// A database in a scratch folder, its program beside it, its method's
// results file and the folder of its documents.
struct Site {
    explicit Site(const std::string& name) : folder(name) {
        EXPECT_TRUE(InstallProgram(Bin()));
        std::filesystem::create_directories(folder.Join("db"));
        std::filesystem::create_directories(Out());
    }
    std::string Bin() const { return folder.Join("bin"); }
    std::string Structure() const { return folder.Join("db/Clinic.Q7B"); }
    std::string Results() const { return folder.Join("results.bin"); }
    std::string Out() const { return folder.Join("out"); }
    std::string Write(const std::string& name, const std::string& content) const {
        std::ofstream(folder.Join("out/" + name), std::ios::binary) << content;
        return folder.Join("out/" + name);
    }
    ScratchFolder folder;
};

// Method text: "PUT(c)" appends 1 or 0 as c holds, "PUTLONG(e)" a number,
// "NODE" the kind of vDoc's next event; "DIR" is the documents' folder.
// The results are written out after the last one, kDone.
std::string MethodOf(const std::string& text, const Site& site) {
    std::string out;
    for (const std::string& line : method_runner::SplitLines(Replace(text, "DIR", site.Out()))) {
        if (line.rfind("PUTLONG(", 0) == 0)
            out += "Longint to BLOB(" + line.substr(8, line.size() - 9) + ";vOut;2;*)\n";
        else if (line.rfind("PUT(", 0) == 0)
            out += "If (" + line.substr(4, line.size() - 5) +
                   ")\nLongint to BLOB(1;vOut;2;*)\nElse\nLongint to BLOB(0;vOut;2;*)\nEnd if\n";
        else if (line == "NODE")
            out += "vKind:=SAX get XML node(vDoc)\nLongint to BLOB(vKind;vOut;2;*)\n";
        else if (!line.empty())
            out += line + "\n";
    }
    return out + "Longint to BLOB(" + std::to_string(kDone) + ";vOut;2;*)\nBLOB to document(\"" + site.Results() +
           "\";vOut)\n";
}

std::vector<int32_t> AwaitResults(RunningProgram& server, const std::string& path, Ms within) {
    const auto end = Clock::now() + within;
    while (Clock::now() < end) {
        const std::vector<int32_t> longs = Longs(path);
        if (!longs.empty() && longs.back() == kDone) return longs;
        if (!server.WaitForLine("\x01", Ms(20)) && server.WaitForExit(Ms(0))) break;
    }
    return {};
}

void Stop(RunningProgram& server) {
    server.Signal(SIGTERM);
    EXPECT_EQ(server.WaitForExit(Within(20000)), std::optional<int>(0)) << server.Stderr();
}

DatabaseLayout Clinic() {
    DatabaseLayout layout;
    layout.tables = {{"Patient", {{"Name", FieldType::alpha}}}};
    // The error handler keeps the code of the last error.
    layout.projectMethods = {{"Catcher", "<>vErr:=Error\n"}};
    return layout;
}

std::string Canonical(const std::string& path) {
    const std::string out = path + ".c14n";
    if (std::system(("xmllint --c14n '" + path + "' >'" + out + "' 2>/dev/null").c_str()) != 0) return "(unread)";
    return ReadFile(out);
}

// --- writing and reading a document ---------------------------------------------

const char* const kSaxMethod = R"(Declare BLOB(vOut)
On err call("Catcher")
<>vErr:=0
vDoc:=Create document("DIR/sax.xml")
SAX set XML declaration(vDoc;"UTF-8";True;False)
SAX add XML comment(vDoc;"lab results")
SAX open XML element(vDoc;"results";"lab";"A & B")
SAX open XML element(vDoc;"test";"code";"K+")
SAX add XML element value(vDoc;"4.2 < 5")
SAX close XML element(vDoc)
SAX open XML element(vDoc;"note")
SAX add XML CDATA(vDoc;"x]]>y")
Close document(vDoc)
PUTLONG(<>vErr)
vDoc:=Open document("DIR/sax.xml")
NODE
SAX get XML document values(vDoc;vEncoding;vVersion;vAlone)
PUT((vEncoding="UTF-8") & (vVersion="1.0") & vAlone)
NODE
SAX get XML comment(vDoc;vText)
PUT(vText=" lab results")
NODE
SAX get XML element(vDoc;vName;vPrefix;aNames;aValues)
PUT((vName="results") & (Size of array(aNames)=1) & (aNames{1}="lab") & (aValues{1}="A & B"))
NODE
NODE
SAX get XML element value(vDoc;vText)
PUT(vText="4.2 < 5")
NODE
SAX get XML element(vDoc;vName)
PUT(vName="test")
NODE
NODE
SAX get XML CDATA(vDoc;vText)
PUT(vText="x]]")
NODE
SAX get XML CDATA(vDoc;vText)
PUT(vText=">y")
NODE
NODE
NODE
NODE
Close document(vDoc)
PUTLONG(<>vErr)
vKind:=SAX get XML node(vDoc)
PUTLONG(<>vErr)
vRefused:=0
For (vI;1;40)
<>vErr:=0
SAX add XML comment(vI;"plan"+"ted")
SAX open XML element(vI;"plan"+"ted")
vKind:=SAX get XML node(vI)
If (<>vErr=9915)
vRefused:=vRefused+1
End if
End for
PUTLONG(vRefused)
<>vErr:=0
vDoc:=Append document("DIR/sax.xml")
SAX set XML declaration(vDoc;"UTF-8")
PUTLONG(<>vErr)
Close document(vDoc)
)";

TEST(Q7ServerXml, AMethodWritesADocumentItOpenedAndReadsItBackEventByEvent) {
    Site site("q7server-xml-sax");
    DatabaseLayout layout = Clinic();
    layout.startupMethod = MethodOf(kSaxMethod, site);
    MakeDatabase(site.Structure(), layout);
    RunningProgram server(site.Bin(), {site.Structure()}, {"Q7_SERVER_ADDRESS=127.0.0.1", "Q7_SERVER_PORT=0"});
    EXPECT_EQ(AwaitResults(server, site.Results(), Within(30000)),
              (std::vector<int32_t>{0,                    // written without an error
                                    1, 1, 2, 1, 4, 1,     // declaration, comment, results and its attribute
                                    4, 6, 1, 5, 1,        // test, its value and its end
                                    4, 7, 1, 7, 1,        // note and the two halves of its CDATA
                                    5, 5, 9, 9,           // the ends, read again after the end
                                    0,                    // nothing went wrong while reading
                                    9915,                 // a closed document reads nothing
                                    40,                   // no number it did not open is written or read
                                    9921,                 // a document already holding data
                                    kDone}))
        << server.Stderr();
    Stop(server);
    const std::string written = site.Out() + "/sax.xml";
    EXPECT_EQ(ReadFile(written),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><!-- lab results--><results lab=\"A &amp; "
              "B\"><test code=\"K+\">4.2 &lt; 5</test><note><![CDATA[x]]]]><![CDATA[>y]]></note></results>");
    EXPECT_EQ(Canonical(written), "<!-- lab results-->\n<results lab=\"A &amp; B\"><test code=\"K+\">4.2 &lt; 5</test>"
                                  "<note>x]]&gt;y</note></results>");
    // What the refused numbers would have written is in no file of the
    // database.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(site.folder.Join("db"))) {
        if (entry.is_regular_file()) {
            EXPECT_EQ(ReadFile(entry.path().string()).find("planted"), std::string::npos) << entry.path();
        }
    }
}

// --- hostile documents ------------------------------------------------------------

// A loopback port: one the test listens on (and never answers), or one it
// bound and let go, so that nothing listens there.
class Port {
public:
    explicit Port(bool listening) {
        fSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fSocket < 0 || ::bind(fSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::getsockname(fSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        fNumber = ntohs(address.sin_port);
        if (listening) {
            ::listen(fSocket, 8);
        } else {
            ::close(fSocket);
            fSocket = -1;
        }
    }
    ~Port() {
        if (fSocket >= 0) ::close(fSocket);
    }
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;
    std::string Number() const { return std::to_string(fNumber); }
    // A connection came in since it listened.
    bool Reached() const {
        const int peer = ::accept(fSocket, nullptr, nullptr);
        if (peer < 0) return false;
        ::close(peer);
        return true;
    }

private:
    int fSocket = -1;
    uint16_t fNumber = 0;
};

std::string Laughs() {
    std::string doc = "<?xml version=\"1.0\"?><!DOCTYPE l [<!ENTITY l0 \"ha\">";
    for (int i = 1; i <= 9; ++i) {
        doc += "<!ENTITY l" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k) doc += "&l" + std::to_string(i - 1) + ";";
        doc += "\">";
    }
    return doc + "]><l>&l9;</l>";
}

// Each document ($1) parsed without and with validation (OK and the error
// each time), then read to its end event by event (the last error, the
// length of the text read, whether the text showed the password file).
const char* const kParseAll = R"(<>vErr:=0
vRef:=DOM parse XML source($1;False)
vParsed:=OK
PUTLONG(vParsed)
PUTLONG(<>vErr)
If (vParsed=1)
DOM close XML(vRef)
End if
<>vErr:=0
vRef:=DOM parse XML source($1;True)
vParsed:=OK
PUTLONG(vParsed)
PUTLONG(<>vErr)
If (vParsed=1)
DOM close XML(vRef)
End if
vDoc:=Open document($1)
vErrs:=0
vLength:=0
vLeak:=0
Repeat
<>vErr:=0
vKind:=SAX get XML node(vDoc)
If (<>vErr#0)
vErrs:=<>vErr
End if
If (vKind=6)
SAX get XML element value(vDoc;vText)
vLength:=vLength+Length(vText)
If (Position("root:";vText)>0)
vLeak:=1
End if
End if
Until ((vKind=9) | (vKind=-1))
Close document(vDoc)
PUTLONG(vErrs)
PUTLONG(vLength)
PUTLONG(vLeak)
)";

const char* const kHostileMethod = R"(Declare BLOB(vOut)
On err call("Catcher")
PARSEALL
Declare BLOB(vXml)
Declare BLOB(vXsl)
Declare BLOB(vText)
Document to BLOB("DIR/list.xml";vXml)
Document to BLOB("DIR/sheet.xsl";vXsl)
<>vErr:=0
XSLT apply transformation(vXml;vXsl;vText)
PUTLONG(OK)
PUTLONG(BLOB size(vText))
BLOB to document("DIR/out.txt";vText)
)";

TEST(Q7ServerXml, HostileDocumentsReadNoFileAndReachNoPeer) {
    Site site("q7server-xml-hostile");
    const Port listening(true), closed(false);
    ASSERT_NE(listening.Number(), "0");
    const std::string remote = "http://127.0.0.1:" + listening.Number();
    site.Write("laughs.xml", Laughs());
    site.Write("passwd.xml", "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><r>&x;</r>");
    site.Write("remote.xml", "<?xml version=\"1.0\"?><!DOCTYPE r SYSTEM \"" + remote + "/r.dtd\"><r>t</r>");
    site.Write("entities.xml", "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY % p SYSTEM \"" + remote +
                                   "/p.ent\"> %p; <!ENTITY y SYSTEM \"" + remote + "/y.xml\">]><r>&y;</r>");
    site.Write("closed.xml", "<?xml version=\"1.0\"?><!DOCTYPE r SYSTEM \"http://127.0.0.1:" + closed.Number() +
                                 "/r.dtd\"><r>t</r>");
    site.Write("list.xml", "<?xml version=\"1.0\"?><list href=\"" + remote + "/x.xml\"/>");
    site.Write("sheet.xsl",
               "<?xml version=\"1.0\"?><xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
               "<xsl:output method=\"text\"/><xsl:template match=\"/\">[<xsl:value-of select=\"document(/list/@href)\"/>]"
               "[<xsl:value-of select=\"document('file:///etc/passwd')\"/>]</xsl:template></xsl:stylesheet>");
    DatabaseLayout layout = Clinic();
    std::string each;
    for (const char* name : {"laughs", "passwd", "remote", "entities", "closed"})
        each += Replace(kParseAll, "$1", "\"DIR/" + std::string(name) + ".xml\"");
    layout.startupMethod = MethodOf(Replace(kHostileMethod, "PARSEALL", each), site);
    MakeDatabase(site.Structure(), layout);
    RunningProgram server(site.Bin(), {site.Structure()}, {"Q7_SERVER_ADDRESS=127.0.0.1", "Q7_SERVER_PORT=0"});
    const std::vector<int32_t> results = AwaitResults(server, site.Results(), Within(30000));
    EXPECT_EQ(results, (std::vector<int32_t>{
                           0, 9935, 0, 9935, 9934, 0, 0,  // laughs: refused at the expansion bound
                           0, 9935, 0, 9935, 0, 0, 0,     // the password file is not read: the reader sees nothing
                           1, 0, 0, 9935, 0, 1, 0,        // the DTD is never fetched: read without it
                           0, 9935, 0, 9935, 0, 0, 0,     // nor the entities
                           1, 0, 0, 9935, 0, 1, 0,        // a closed port is no different
                           1, 4,                          // the style sheet reads nothing it names: "[][]"
                           kDone}))
        << server.Stderr();
    EXPECT_EQ(ReadFile(site.Out() + "/out.txt"), "[][]");
    Stop(server);
    EXPECT_FALSE(listening.Reached()) << "a connection left the program";
}

}  // namespace q7server_xml
