// The documents of tests/xml/corpus read by the commands and by the peers on
// the same files: the parse command's verdict beside `xmllint --noout` (and
// `--valid` where the document has a DTD), the SAX reader's beside
// `xmllint --stream`, each parsed document exported and compared with the
// source in canonical form, and copied by the XSLT command as xsltproc
// copies it; then a 50 MB document made here read to its end.
#include <cstdio>
#include <fstream>
#include <string>

#include "language/commands/channel/Documents.h"
#include "language/values/CommandCall.h"
#include "language/values/LangValueOps.h"
#include "platform/toolbox/FileManager.h"
#include "tests/support/BuildTree.h"
#include "tests/xml/commands/XmlCommandsWorld.h"
#include "xml/commands/SaxCommands.h"

namespace xml_commands_test {
namespace {

std::string Corpus(const std::string& name) { return test_support::InBuild(std::string(Q7_XML_CORPUS) + "/" + name); }

constexpr const char* kCopySheet =
    "<?xml version=\"1.0\"?><xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:template match=\"@*|node()\"><xsl:copy><xsl:apply-templates select=\"@*|node()\"/></xsl:copy>"
    "</xsl:template></xsl:stylesheet>";

// The reader's verdict on an open document: whether it reached the end
// without an error, and the characters it read.
struct SaxRead {
    bool clean = true;
    std::string text;
};

SaxRead ReadToEnd(int16_t ref) {
    SaxRead read;
    const std::string d = std::to_string(ref);
    for (int i = 0; i < 1000; ++i) {
        if (Line("vKind:=SAX get XML node(" + d + ")") != 0) read.clean = false;
        const int kind = int(NumberVar("vKind"));
        if (kind == 6 && Line("SAX get XML element value(" + d + ";vText)") == 0) read.text += TextVar("vText");
        if (kind == 9 || kind == -1) break;
    }
    return read;
}

TEST_F(XmlCommands, TheCorpusReadsAsThePeersReadIt) {
    const struct {
        const char* file;
        bool validate;
        // The commands refuse what xmllint reads: an entity the parse
        // command will not load stops it.
        bool refusedByUs;
    } cases[] = {
        {"utf8.xml", false, false},
        {"utf16-bom.xml", false, false},
        {"latin1.xml", false, false},
        {"cdata.xml", false, false},
        {"comments.xml", false, false},
        {"namespaces.xml", false, false},
        {"dtd-valid.xml", true, false},
        {"dtd-invalid.xml", true, false},
        {"dtd-invalid.xml", false, false},
        {"malformed-unclosed.xml", false, false},
        {"malformed-mismatch.xml", false, false},
        {"malformed-attribute.xml", false, false},
        {"malformed-two-roots.xml", false, false},
        {"malformed-entity.xml", false, false},
        {"malformed-encoding.xml", false, false},
        {"malformed-utf16-truncated.xml", false, false},
        {"hostile-laughs.xml", false, false},
        {"hostile-passwd.xml", false, true},
        {"hostile-parameter.xml", false, true},
        {"hostile-dtd.xml", false, false},
        {"hostile-http-dtd.xml", false, false},
    };
    const std::string sheet = File("copy.xsl", kCopySheet);
    fProcesses.Run([&] {
        for (const auto& c : cases) {
            // A copy: the peers' outputs are written beside the file.
            const std::string path = File(c.file, ReadWholeFile(Corpus(c.file)));
            SCOPED_TRACE(std::string(c.file) + (c.validate ? " validated" : ""));
            const bool peerReads = Xmllint(c.validate ? "--noout --nonet --valid" : "--noout --nonet", path) == 0;
            const bool peerStreams = Xmllint("--noout --nonet --stream", path) == 0;
            const int16_t error =
                Line("vRef:=DOM parse XML source(\"" + path + "\";" + (c.validate ? "True" : "False") + ")");
            const bool parsed = error == 0 && OK() == 1;
            EXPECT_EQ(parsed, peerReads && !c.refusedByUs) << error << " " << LastXmlErrorReport().detail;
            EXPECT_EQ(LastXmlErrorReport().detail.find("root:"), std::string::npos);
            if (parsed) {
                const std::string exported = fFolder.Join("exported.xml");
                // Written as parsed, without the line breaks of pretty printing.
                EXPECT_EQ(Line("DOM set XML options(vRef;\"UTF-8\";False;False)"), 0);
                EXPECT_EQ(Line("DOM export to file(vRef;\"" + exported + "\")"), 0);
                EXPECT_EQ(Xmllint("--noout", exported), 0);
                EXPECT_EQ(Canonical(exported), Canonical(path));
                EXPECT_EQ(Line("DOM close XML(vRef)"), 0);

                const std::string copied = fFolder.Join("copied.xml");
                EXPECT_EQ(Line("XSLT apply transformation(\"" + path + "\";\"" + sheet + "\";\"" + copied + "\")"), 0);
                EXPECT_EQ(OK(), 1);
                EXPECT_EQ(ReadWholeFile(copied).find("root:"), std::string::npos);
                // xsltproc reads the local files a hostile document names.
                if (std::string(c.file).rfind("hostile-", 0) != 0) {
                    std::system(("xsltproc --nonet '" + sheet + "' '" + path + "' >'" + fFolder.Join("peer.xml") +
                                 "' 2>/dev/null")
                                    .c_str());
                    EXPECT_EQ(Canonical(copied), Canonical(fFolder.Join("peer.xml")));
                }
            }
            int16_t ref = 0;
            ASSERT_EQ(lang::OpenDocumentFile(path, mac::fsRdPerm, &ref), mac::noErr);
            const SaxRead read = ReadToEnd(ref);
            if (!c.validate) {
                EXPECT_EQ(read.clean, peerStreams);
            }
            EXPECT_EQ(read.text.find("root:"), std::string::npos);
            EXPECT_EQ(Line("Close document(" + std::to_string(ref) + ")"), 0);
        }
    });
}

#ifdef Q7_SANITIZED
constexpr size_t kLargeBytes = size_t(8) << 20;
#else
constexpr size_t kLargeBytes = size_t(50) << 20;
#endif

// Patients with visits, made here rather than kept: their count.
int64_t WriteLargeDocument(const std::string& path, size_t bytes) {
    std::ofstream out(path, std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<patients>\n";
    size_t written = 0;
    int64_t patients = 0;
    for (; written < bytes; ++patients) {
        const std::string line = "  <patient id=\"" + std::to_string(patients) + "\"><name>Name " +
                                 std::to_string(patients) +
                                 " &amp; family</name><visit date=\"2004-03-05\">check &lt;ok&gt;</visit></patient>\n";
        out << line;
        written += line.size();
    }
    out << "</patients>\n";
    return patients;
}

TEST_F(XmlCommands, TheReaderReadsALargeDocumentToItsEnd) {
    const std::string path = fFolder.Join("large.xml");
    const int64_t patients = WriteLargeDocument(path, kLargeBytes);
    ASSERT_EQ(Xmllint("--noout --stream", path), 0);
    fProcesses.Run([&] {
        int16_t ref = 0;
        ASSERT_EQ(lang::OpenDocumentFile(path, mac::fsRdPerm, &ref), mac::noErr);
        // The command's own body, event after event: a method line each
        // would time the parser of lines.
        lang::LangValue document = lang::UndefinedValue();
        lang::SetValueToLongint(document, ref);
        lang::LangValue result = lang::UndefinedValue();
        lang::LangValue* arguments[] = {&document};
        lang::CommandCall call;
        call.commandNumber = 860;
        call.result = &result;
        call.arguments = arguments;
        call.argumentCount = 1;
        int64_t counts[10] = {};
        for (int64_t i = 0; i < 20 * patients; ++i) {
            xmlcmd::SaxNextEventCommand(call);
            const double kind = result.Real(lang::kOffPayload);
            ASSERT_TRUE(kind >= 1 && kind <= 9) << kind;
            ++counts[int(kind)];
            if (kind == 9) break;
        }
        EXPECT_EQ(counts[1], 1);
        EXPECT_EQ(counts[4], 3 * patients + 1);
        EXPECT_EQ(counts[5], 3 * patients + 1);
        // Each name and visit, the line breaks between the patients.
        EXPECT_EQ(counts[6], 3 * patients + 1);
        EXPECT_EQ(counts[9], 1);
        EXPECT_EQ(PendingRuntimeError(), 0);
        EXPECT_EQ(Line("Close document(" + std::to_string(ref) + ")"), 0);
    });
}

}  // namespace
}  // namespace xml_commands_test
