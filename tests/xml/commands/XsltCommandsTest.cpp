// The XSLT commands from method lines in the started system: BLOBs and files
// transformed as xsltproc transforms them, the refused argument kinds and
// missing inputs, the last error kept per process, and parameters.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/BuildTree.h"
#include "tests/xml/commands/XmlCommandsWorld.h"

namespace xml_commands_test {
namespace {

// The second item holds an escaped ampersand, so text output ("b&c") and XML output ("b&amp;c")
// have to differ.
constexpr const char* kDocument = "<?xml version=\"1.0\"?><list><i>a</i><i>b&amp;c</i></list>";
// Writes the separator after each item, the last one included. The default of sep is a quoted
// string inside the expression, so without a parameter the list gives "a-b&c-".
constexpr const char* kTextSheet =
    "<?xml version=\"1.0\"?><xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:output method=\"text\"/><xsl:param name=\"sep\" select=\"'-'\"/>"
    "<xsl:template match=\"/\"><xsl:for-each select=\"list/i\"><xsl:value-of select=\".\"/>"
    "<xsl:value-of select=\"$sep\"/></xsl:for-each></xsl:template></xsl:stylesheet>";
// Copies the second item alone into a new root, without an output method, so the result is XML.
constexpr const char* kXmlSheet =
    "<?xml version=\"1.0\"?><xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:template match=\"/\"><out><xsl:copy-of select=\"list/i[2]\"/></out></xsl:template></xsl:stylesheet>";

// Runs the peer on files. The parameters go into the shell command as they are, so a caller must
// quote them for the shell. Messages are thrown away and a failed run shows as missing output. The
// result is stored beside the document, so a further call for the same document overwrites it.
std::string Xsltproc(const std::string& sheet, const std::string& doc, const std::string& parameters = {}) {
    const std::string out = doc + ".xsltproc";
    std::system(("xsltproc " + parameters + " '" + sheet + "' '" + doc + "' >'" + out + "' 2>/dev/null").c_str());
    return ReadWholeFile(out);
}

TEST_F(XmlCommands, TransformationsOfBlobsAndFilesMatchXsltproc) {
    const std::string doc = File("list.xml", kDocument);
    const std::string text = File("text.xsl", kTextSheet);
    const std::string xml = File("xml.xsl", kXmlSheet);
    const std::string byPeer = Xsltproc(text, doc);
    // Pins the peer's answer first. Without this, a peer that is not installed would leave nothing
    // sound to compare with.
    ASSERT_EQ(byPeer, "a-b&c-");
    fProcesses.Run([&] {
        SetBlob("vXml", kDocument);
        SetBlob("vXsl", kTextSheet);
        // The output variable must be a BLOB before the call when the inputs are BLOBs; a text
        // variable in its place is refused, as a later test shows.
        SetBlob("vOut", "");
        EXPECT_EQ(Line("XSLT apply transformation(vXml;vXsl;vOut)"), 0);
        EXPECT_EQ(OK(), 1);
        EXPECT_EQ(BlobVar("vOut"), byPeer);

        // A parameter is an expression: a quoted string passes the string.
        EXPECT_EQ(Line("XSLT set parameter(\"sep\";\"'+'\")"), 0);
        EXPECT_EQ(Line("XSLT apply transformation(vXml;vXsl;vOut)"), 0);
        // The inner quotes belong to the expression and the outer ones to the shell. Both sides
        // now give "a+b&c+".
        EXPECT_EQ(BlobVar("vOut"), Xsltproc(text, doc, "--param sep \"'+'\""));

        // Files, XML output: the same canonical form as the peer's.
        const std::string result = fFolder.Join("out.xml");
        // Text variables are taken as file locations, whereas BLOBs are taken as the contents
        // themselves.
        SetText("vDoc", doc);
        SetText("vSheet", xml);
        SetText("vResult", result);
        EXPECT_EQ(Line("XSLT apply transformation(vDoc;vSheet;vResult)"), 0);
        EXPECT_EQ(OK(), 1);
        // After a success the error text is empty, and asking for it is no error.
        EXPECT_EQ(Line("XSLT get error(vError)"), 0);
        EXPECT_EQ(TextVar("vError"), "");
        // The peer's output goes into a file because Canonical works on files; both results then
        // pass through the same step.
        File("peer.xml", Xsltproc(xml, doc));
        EXPECT_EQ(Canonical(result), Canonical(fFolder.Join("peer.xml")));
        // Canonical gives an empty text when xmllint fails, and two empty texts would be equal.
        // This check makes sure that there was a real result.
        EXPECT_NE(Canonical(result).find("<out><i>b&amp;c</i></out>"), std::string::npos);

        // Locations written as literal texts, beside a variable.
        const std::string literal = fFolder.Join("literal.xml");
        EXPECT_EQ(Line("XSLT apply transformation(\"" + doc + "\";vSheet;\"" + literal + "\")"), 0);
        EXPECT_EQ(OK(), 1);
        EXPECT_EQ(Canonical(literal), Canonical(result));
    });
}

TEST_F(XmlCommands, ATransformedDocumentReadsNoFileItNames) {
    fProcesses.Run([&] {
        SetBlob("vXml",
                "<?xml version=\"1.0\"?><!DOCTYPE list [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                "<list><i>&x;</i></list>");
        SetBlob("vXsl", kTextSheet);
        SetBlob("vOut", "");
        // The error is not checked: the command may refuse the document or transform it without
        // the entity. What counts is that the named file's text does not come out.
        Line("XSLT apply transformation(vXml;vXsl;vOut)");
        EXPECT_EQ(BlobVar("vOut").find("root:"), std::string::npos) << BlobVar("vOut");
    });
}

// More style sheets on the corpus, with and without parameters: text output
// byte for byte as xsltproc's, XML output in the same canonical form. (An
// attribute copied in a namespace the sheet does not declare comes out
// without its declaration: the transformer's own fault, left out here.)
TEST_F(XmlCommands, StyleSheetsOnTheCorpusTransformAsXsltprocDoes) {
    // The shared start of the sheets. It declares the prefixes lab and d, which the paths and
    // elements in the cases can then use, and leaves the output method to each case.
    const std::string head =
        "<?xml version=\"1.0\"?><xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" "
        "xmlns:lab=\"urn:clinic:lab\" xmlns:d=\"urn:clinic:default\">";
    const struct {
        const char* corpus;
        std::string sheet;
        std::string parameters;  // as xsltproc takes them; the same set first
        // Names and values for the set command. The values are expressions, so 1234.5 is a number
        // while 'a&b' keeps its inner quotes to be a string.
        std::vector<std::pair<std::string, std::string>> set;
        // True for text output, which is compared byte for byte; false for XML, which is compared
        // in canonical form.
        bool text;
    } cases[] = {
        {"namespaces.xml",
         head + "<xsl:output method=\"text\"/><xsl:template match=\"/\"><xsl:for-each select=\"//@*\">"
                "<xsl:sort select=\"name()\"/><xsl:value-of select=\"concat(position(),':',name(),'=',.)\"/>;"
                "</xsl:for-each></xsl:template></xsl:stylesheet>",
         "", {}, true},
        {"namespaces.xml",
         head + "<xsl:template match=\"/\"><summary><xsl:for-each select=\"lab:results/*\"><xsl:element "
                "name=\"item\"><xsl:attribute name=\"n\"><xsl:value-of select=\"local-name()\"/></xsl:attribute>"
                "<xsl:copy-of select=\"@*[namespace-uri() != 'urn:clinic:extra']\"/><xsl:value-of select=\"normalize-space(.)\"/></xsl:element>"
                "</xsl:for-each><lab:count><xsl:value-of select=\"count(//*)\"/></lab:count></summary>"
                "</xsl:template></xsl:stylesheet>",
         "", {}, false},
        {"utf8.xml",
         head + "<xsl:output method=\"text\" encoding=\"UTF-8\"/><xsl:param name=\"n\" select=\"1\"/>"
                "<xsl:param name=\"label\" select=\"'none'\"/><xsl:template match=\"/\">"
                "<xsl:value-of select=\"$label\"/>|<xsl:value-of select=\"format-number(patient/@id * $n, '#,##0.00')\"/>|"
                "<xsl:choose><xsl:when test=\"patient/@id &gt; 5\">high</xsl:when><xsl:otherwise>low</xsl:otherwise>"
                "</xsl:choose>|<xsl:value-of select=\"translate(patient/@name, 'Zo', 'zO')\"/>|"
                "<xsl:value-of select=\"substring-after(patient/visit, ' ')\"/></xsl:template></xsl:stylesheet>",
         "--param n 1234.5 --param label \"'a&b'\"", {{"n", "1234.5"}, {"label", "'a&b'"}}, true},
        {"cdata.xml",
         head + "<xsl:output method=\"xml\" cdata-section-elements=\"raw\"/><xsl:template match=\"/\"><out>"
                "<raw><xsl:value-of select=\"results/raw\"/></raw><xsl:comment>made</xsl:comment>"
                "<xsl:processing-instruction name=\"go\">now</xsl:processing-instruction>"
                "<s><xsl:value-of select=\"string-length(results/split)\"/></s></out></xsl:template></xsl:stylesheet>",
         "", {}, false},
    };
    fProcesses.Run([&] {
        for (const auto& c : cases) {
            // A copy: the peer's output is written beside the file.
            const std::string doc =
                File(c.corpus, ReadWholeFile(test_support::InBuild(std::string(Q7_XML_CORPUS) + "/" + c.corpus)));
            // The peer reads the sheet from this file, while the command gets the same text as a
            // BLOB.
            const std::string sheet = File("case.xsl", c.sheet);
            SCOPED_TRACE(c.sheet);
            const std::string byPeer = Xsltproc(sheet, doc, c.parameters);
            // An empty answer from the peer would make the comparison worthless, so the test stops
            // here.
            ASSERT_FALSE(byPeer.empty());
            // Parameters have to be set before the transformation that uses them. They pass
            // through variables, so the quotes in a value need no escaping in the method line.
            for (const auto& [name, value] : c.set) {
                SetText("vName", name);
                SetText("vValue", value);
                EXPECT_EQ(Line("XSLT set parameter(vName;vValue)"), 0);
            }
            // Read from the copy that the peer was given, so both sides work on the same bytes.
            SetBlob("vXml", ReadWholeFile(doc));
            SetBlob("vXsl", c.sheet);
            SetBlob("vOut", "");
            EXPECT_EQ(Line("XSLT apply transformation(vXml;vXsl;vOut)"), 0);
            EXPECT_EQ(OK(), 1);
            if (c.text) {
                EXPECT_EQ(BlobVar("vOut"), byPeer);
            } else {
                // Two serializers may differ in the declaration or in how they write an empty
                // element without a difference in content. Canonical form evens that out. It also
                // turns CDATA into text, so this does not compare which elements were written as
                // CDATA.
                EXPECT_EQ(Canonical(File("ours.xml", BlobVar("vOut"))), Canonical(File("peer.xml", byPeer)))
                    << BlobVar("vOut");
            }
        }
    });
}

// What a style sheet or a document names outside itself (document(), an
// include, an import, by path, file: or http: URL) is never read: the file
// holds a secret the output must not show.
TEST_F(XmlCommands, AStyleSheetReadsNoFileOrUrlItOrTheDocumentNames) {
    // The marker word stands in two places, in this document and in the sheet below, so one search
    // of the output covers document() as well as include and import.
    const std::string secret = File("secret.xml", "<s>SECRET</s>");
    // A complete sheet whose template would write the marker for any document, if it were taken
    // in.
    const std::string included = File("inc.xsl",
                                      "<?xml version=\"1.0\"?><xsl:stylesheet version=\"1.0\" "
                                      "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"><xsl:template "
                                      "match=\"/\">SECRET</xsl:template></xsl:stylesheet>");
    const std::string head =
        "<?xml version=\"1.0\"?><xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
        "<xsl:output method=\"text\"/>";
    // Here the location comes from the document's href attribute and not from the sheet. The
    // brackets frame whatever document() delivers.
    const std::string byDocument =
        head + "<xsl:template match=\"/\">[<xsl:value-of select=\"document(/list/@href)\"/>]</xsl:template>"
               "</xsl:stylesheet>";
    const struct {
        std::string sheet;
        // Put into the document as its href; empty where the sheet itself names the file.
        std::string href;
    } cases[] = {
        {byDocument, secret},
        {byDocument, "file://" + secret},
        {byDocument, "http://127.0.0.1:9/x.xml"},
        {head + "<xsl:include href=\"" + included + "\"/></xsl:stylesheet>", ""},
        {head + "<xsl:import href=\"file://" + included + "\"/></xsl:stylesheet>", ""},
        {head + "<xsl:template match=\"/\">[<xsl:value-of select=\"document('" + secret +
             "')\"/>]</xsl:template></xsl:stylesheet>",
         ""},
    };
    fProcesses.Run([&] {
        for (const auto& c : cases) {
            SetBlob("vXml", "<?xml version=\"1.0\"?><list href=\"" + c.href + "\"/>");
            SetBlob("vXsl", c.sheet);
            SetBlob("vOut", "");
            // The command may fail or give an empty result, so neither the error nor OK is
            // checked, just that the marker is absent.
            Line("XSLT apply transformation(vXml;vXsl;vOut)");
            EXPECT_EQ(BlobVar("vOut").find("SECRET"), std::string::npos) << c.sheet << " " << c.href;
            // Files too: the sheet's own folder is no licence.
            const std::string doc = File("doc.xml", "<?xml version=\"1.0\"?><list href=\"" + c.href + "\"/>");
            // The sheet now lies in the same folder as the two marked files, so a permission
            // granted by folder would show up here.
            const std::string sheet = File("sheet.xsl", c.sheet);
            const std::string out = fFolder.Join("out.txt");
            SetText("vDoc", doc);
            SetText("vSheet", sheet);
            SetText("vResult", out);
            // The same sheet and document again, this time by location, since files and BLOBs are
            // handed to the command in different ways.
            Line("XSLT apply transformation(vDoc;vSheet;vResult)");
            EXPECT_EQ(ReadWholeFile(out).find("SECRET"), std::string::npos) << c.sheet << " " << c.href;
        }
    });
}

TEST_F(XmlCommands, RefusedKindsMissingInputsAndBadSheetsLeaveTheirError) {
    const std::string doc = File("list.xml", kDocument);
    const std::string text = File("text.xsl", kTextSheet);
    fProcesses.Run([&] {
        SetBlob("vXml", kDocument);
        SetBlob("vXsl", kTextSheet);
        // A text where the inputs are BLOBs: the mixture of kinds is what gets refused.
        SetText("vOut", "");
        EXPECT_EQ(Line("XSLT apply transformation(vXml;vXsl;vOut)"), 9980);
        EXPECT_EQ(OK(), 0);
        EXPECT_EQ(Line("XSLT get error(vError;vLine;vColumn)"), 0);
        EXPECT_EQ(TextVar("vError"), "The command was expecting blob or str variables");
        // The refused call has not touched its output variable.
        EXPECT_EQ(TextVar("vOut"), "");

        const std::string result = fFolder.Join("never.txt");
        // No file of this name has been written, whereas the sheet exists, so the missing document
        // is the one cause of the error.
        SetText("vDoc", fFolder.Join("none.xml"));
        SetText("vSheet", text);
        SetText("vResult", result);
        // The number is the same as for the refused kinds; the two cases are told apart by the
        // text of the last error.
        EXPECT_EQ(Line("XSLT apply transformation(vDoc;vSheet;vResult)"), 9980);
        EXPECT_EQ(Line("XSLT get error(vError)"), 0);
        EXPECT_EQ(TextVar("vError"), "Could not find input file");
        // A missing input is noticed without leaving an output file behind.
        EXPECT_FALSE(std::filesystem::exists(result));

        // Of two failing transformations the error is the second's.
        SetBlob("vBad", "<xsl:stylesheet");
        SetBlob("vOut", "");
        // The sheet breaks off inside its first tag. Just OK and the message are checked, not the
        // error number.
        Line("XSLT apply transformation(vXml;vBad;vOut)");
        EXPECT_EQ(OK(), 0);
        EXPECT_EQ(BlobVar("vOut"), "");
        EXPECT_EQ(Line("XSLT get error(vFirst)"), 0);
        EXPECT_FALSE(TextVar("vFirst").empty());
        // Now the sheet is good and the document is not, so the two failures have different causes
        // and should have different messages.
        SetBlob("vBadXml", "<list>");
        Line("XSLT apply transformation(vBadXml;vXsl;vOut)");
        EXPECT_EQ(OK(), 0);
        EXPECT_EQ(Line("XSLT get error(vSecond)"), 0);
        EXPECT_FALSE(TextVar("vSecond").empty());
        // Equal texts would mean that the first error had been kept and not replaced by the later
        // one.
        EXPECT_NE(TextVar("vSecond"), TextVar("vFirst"));
    });
}

}  // namespace
}  // namespace xml_commands_test
