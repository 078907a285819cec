// The DOM commands from method lines in the started system: parse, close and
// their errors; walking and reading; building; export and the document
// options; and documents that try to reach outside or expand without bound.
// xmllint reads every document parsed here and must agree with the verdict.
#include <string>

#include "xml/commands/XmlValues.h"
#include "tests/xml/commands/XmlCommandsWorld.h"

// The parser library keeps a small record of each external DTD it validated
// against (the DTD's entity and its system identifier, some 130 bytes a
// parse) past the parse: the library's own, not the commands'.
extern "C" const char* __lsan_default_suppressions() { return "leak:xercesc_3_2::XMLScanner::scanProlog\n"; }

namespace xml_commands_test {
namespace {

// A reference is a text of sixteen characters, and the null one is all zeros.
constexpr const char* kNull = "0000000000000000";

bool EndsWithPlace(const std::string& detail) {
    // "... : line 1,column 9."
    const size_t line = detail.rfind(" : line ");
    const size_t column = detail.rfind(",column ");
    return line != std::string::npos && column != std::string::npos && column > line && detail.back() == '.';
}

TEST_F(XmlCommands, ParsingGivesAReferenceOrOneParseErrorAndClosingTwiceIsRefused) {
    const std::string good = File("good.xml", "<?xml version=\"1.0\"?><root a=\"1\"><x>t</x></root>");
    const std::string bad = File("bad.xml", "<root><x></root>");
    EXPECT_EQ(Xmllint("--noout", good), 0);
    EXPECT_NE(Xmllint("--noout", bad), 0);
    fProcesses.Run([&] {
        // Line runs one method line and answers its error number, 0 for none. OK is a separate
        // result, checked after it, because a command can end without an error and still set OK to
        // 0.
        EXPECT_EQ(Line("vRef:=DOM parse XML source(\"" + good + "\")"), 0);
        EXPECT_EQ(OK(), 1);
        const std::string ref = TextVar("vRef");
        EXPECT_EQ(ref.size(), 16u);
        EXPECT_NE(ref, kNull);

        // The same bytes from a BLOB and from a text.
        SetBlob("vBlob", ReadWholeFile(good));
        EXPECT_EQ(Line("vRef2:=DOM parse XML variable(vBlob)"), 0);
        EXPECT_EQ(OK(), 1);
        SetText("vText", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\x8E</r>");
        EXPECT_EQ(Line("vRef3:=DOM parse XML variable(vText)"), 0);
        EXPECT_EQ(OK(), 1);
        // ISO-8859-1 has a control character at 8E, so a parser that obeyed the declaration would
        // not find the é here.
        EXPECT_EQ(Line("DOM get XML element value(vRef3;vValue)"), 0);
        EXPECT_EQ(TextVar("vValue"), "\x8E");  // é in Mac Roman, whatever the declaration says

        // Malformed: one parse error with its place, OK 0, the null reference.
        SetText("vText", ReadWholeFile(bad));
        EXPECT_EQ(Line("vRef4:=DOM parse XML variable(vText)"), 9935);
        EXPECT_EQ(OK(), 0);
        EXPECT_EQ(LastXmlErrorReport().code, 9935);
        EXPECT_TRUE(EndsWithPlace(LastXmlErrorReport().detail)) << LastXmlErrorReport().detail;
        EXPECT_EQ(Line("vRef4:=DOM parse XML source(\"" + bad + "\")"), 9935);
        // A file that is not there gives the same number as a malformed one, so callers cannot
        // tell the two apart by the code alone.
        EXPECT_EQ(Line("vRef4:=DOM parse XML source(\"" + fFolder.Join("none.xml") + "\")"), 9935);
        EXPECT_EQ(OK(), 0);

        EXPECT_EQ(Line("DOM close XML(vRef)"), 0);
        EXPECT_EQ(OK(), 1);
        // 9926 is the answer for a reference whose document is closed; a node that is null or
        // removed from an open document gives 9925 in the walking test below.
        EXPECT_EQ(Line("DOM close XML(vRef)"), 9926);
        EXPECT_EQ(OK(), 0);
        // A reference of a closed document reaches nothing.
        EXPECT_EQ(Line("DOM get XML element name(vRef;vName)"), 9926);
    });
}

TEST_F(XmlCommands, AValidityErrorUnderANamedDtdStopsWhereXmllintSaysItIs) {
    const std::string dtd = File("note.dtd", "<!ELEMENT note (to)>\n<!ELEMENT to (#PCDATA)>\n");
    const std::string doc =
        File("note.xml", "<?xml version=\"1.0\"?>\n<!DOCTYPE note SYSTEM \"note.dtd\">\n<note>\n<from/>\n</note>\n");
    std::string lint;
    ASSERT_NE(Xmllint("--noout --valid", doc, &lint), 0);
    fProcesses.Run([&] {
        EXPECT_EQ(Line("vRef:=DOM parse XML source(\"" + doc + "\";True;\"" + dtd + "\")"), 9935);
        EXPECT_EQ(OK(), 0);
        const std::string detail = LastXmlErrorReport().detail;
        const size_t at = detail.rfind(" : line ");
        ASSERT_NE(at, std::string::npos) << detail;
        const int line = std::atoi(detail.c_str() + at + 8);
        // xmllint puts the line number between colons after the file name. It may report several
        // lines, so it is enough that ours is one of them.
        EXPECT_NE(lint.find(":" + std::to_string(line) + ":"), std::string::npos) << lint << "\n" << detail;
    });
}

TEST_F(XmlCommands, WalkingAndReadingFindTheElementsTheirTextsAndAttributes) {
    const std::string doc = File("walk.xml",
                                 "<r>text<!--c--><a k=\"v\">a<![CDATA[b]]>c</a><b><c>1</c></b><b><c>2</c></b></r>");
    ASSERT_EQ(Xmllint("--noout", doc), 0);
    fProcesses.Run([&] {
        ASSERT_EQ(Line("vRoot:=DOM parse XML source(\"" + doc + "\")"), 0);
        // The root starts with a text and a comment; the walk passes over both and stops at the
        // first element.
        EXPECT_EQ(Line("vA:=DOM get first child XML element(vRoot;vName)"), 0);
        EXPECT_EQ(TextVar("vName"), "a");
        EXPECT_EQ(Line("vB:=DOM get next sibling XML element(vA;vName)"), 0);
        EXPECT_EQ(TextVar("vName"), "b");
        EXPECT_EQ(Line("vB2:=DOM get next sibling XML element(vB)"), 0);
        EXPECT_EQ(OK(), 1);
        // Walking past the last sibling is no error: the line gives 0, OK turns 0 and the name is
        // emptied. A loop over siblings has to end on OK, not on the error number.
        EXPECT_EQ(Line("vNone:=DOM get next sibling XML element(vB2;vName)"), 0);
        EXPECT_EQ(OK(), 0);
        // Only the last eight digits are checked for zero, so this reference need not equal kNull,
        // yet it is refused like a null one below.
        EXPECT_EQ(TextVar("vNone").substr(8), "00000000");
        EXPECT_EQ(TextVar("vName"), "");
        // The null reference itself is refused.
        EXPECT_EQ(Line("vX:=DOM get first child XML element(vNone)"), 9925);

        // There are two b elements, counted from 1. A name that exists with an index out of range,
        // 3 or 0, gives 9929; a name that does not exist gives 9928.
        EXPECT_EQ(Line("vX:=DOM get XML element(vRoot;\"b\";3)"), 9929);
        EXPECT_EQ(Line("vX:=DOM get XML element(vRoot;\"zz\";1)"), 9928);
        EXPECT_EQ(Line("vX:=DOM get XML element(vRoot;\"b\";0)"), 9929);
        EXPECT_EQ(Line("vX:=DOM get XML element(vRoot;\"b\";2)"), 0);
        EXPECT_EQ(Line("vN:=DOM count XML elements(vRoot;\"b\")"), 0);
        EXPECT_EQ(NumberVar("vN"), 2);

        // The element holds a, then the CDATA section b, then c. The plain texts on both sides are
        // joined into the first variable and the section goes to the second.
        EXPECT_EQ(Line("DOM get XML element value(vA;vValue;vCdata)"), 0);
        EXPECT_EQ(TextVar("vValue"), "ac");
        EXPECT_EQ(TextVar("vCdata"), "b");
        EXPECT_EQ(Line("DOM get XML attribute by name(vA;\"k\";vValue)"), 0);
        EXPECT_EQ(TextVar("vValue"), "v");
        EXPECT_EQ(Line("DOM get XML attribute by name(vB;\"k\";vValue)"), 9930);
        EXPECT_EQ(Line("DOM get XML attribute by index(vA;1;vName;vValue)"), 0);
        EXPECT_EQ(TextVar("vName"), "k");
        // A missing attribute has two numbers: 9930 when asked for by name, 9931 when the index is
        // past the last one.
        EXPECT_EQ(Line("DOM get XML attribute by index(vA;2;vName;vValue)"), 9931);
        EXPECT_EQ(Line("vN:=DOM count XML attributes(vA)"), 0);
        EXPECT_EQ(NumberVar("vN"), 1);

        // The path starts below the given element and picks the second b before its c, hence the
        // value 2 and not 1.
        EXPECT_EQ(Line("vC:=DOM find XML element(vRoot;\"b[2]/c\";vValue)"), 0);
        EXPECT_EQ(OK(), 1);
        EXPECT_EQ(TextVar("vValue"), "2");
        // An index of zero, an open bracket and a name that starts with a digit are errors of
        // form: they give 9918, whatever the document holds.
        for (const char* path : {"b[0]/c", "b[2", "1b"})
            EXPECT_EQ(Line(std::string("vX:=DOM find XML element(vRoot;\"") + path + "\")"), 9918) << path;
        EXPECT_EQ(Line("vP:=DOM get parent XML element(vC;vName)"), 0);
        EXPECT_EQ(TextVar("vName"), "b");
        EXPECT_EQ(Line("vP:=DOM get parent XML element(vRoot)"), 0);
        EXPECT_EQ(OK(), 1);  // the document node
        EXPECT_EQ(Line("vL:=DOM get last child XML element(vRoot)"), 0);
        // References can be compared as texts: the same node gives the same reference, whichever
        // way it was reached.
        EXPECT_EQ(TextVar("vL"), TextVar("vB2"));
        EXPECT_EQ(Line("vL:=DOM get previous sibling XML element(vB2)"), 0);
        EXPECT_EQ(TextVar("vL"), TextVar("vB"));

        // A removed subtree leaves no node to reach, nor anything inside it.
        EXPECT_EQ(Line("DOM remove XML element(vB2)"), 0);
        // vC is the c inside the removed b, reached earlier through the path b[2]/c. Its reference
        // dies with the subtree, although only the parent was removed.
        EXPECT_EQ(Line("DOM get XML element name(vC;vName)"), 9925);
        EXPECT_EQ(Line("DOM remove XML element(vB2)"), 9925);
        EXPECT_EQ(Line("vN:=DOM count XML elements(vRoot;\"b\")"), 0);
        EXPECT_EQ(NumberVar("vN"), 1);
        // Without its root the document writes what is left of it.
        EXPECT_EQ(Line("DOM remove XML element(vRoot)"), 0);
        // The reference of the removed root still leads to its document, for the export and for
        // the close that must follow.
        EXPECT_EQ(Line("DOM export to var(vRoot;vText)"), 0);
        EXPECT_EQ(TextVar("vText").find("<r>"), std::string::npos);
        EXPECT_EQ(Line("DOM close XML(vRoot)"), 0);
    });
}

TEST_F(XmlCommands, FilesInUtf16AndLatin1ReadAsTheirDeclarationsSay) {
    std::string utf16 = "\xFF\xFE";
    // Each character is written as its own byte and a zero, after the FF FE mark: little-endian
    // UTF-16. That is enough because every character here is below 256, where Latin-1 and Unicode
    // share their codes, é being E9 in both.
    for (const char c : std::string("<?xml version=\"1.0\" encoding=\"UTF-16\"?><r n=\"x\">\xE9</r>")) {
        utf16 += c == '\xE9' ? '\xE9' : c;
        utf16 += '\0';
    }
    const std::string wide = File("wide.xml", utf16);
    const std::string latin = File("latin.xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r n=\"x\">\xE9</r>");
    for (const std::string& path : {wide, latin}) EXPECT_EQ(Xmllint("--noout", path), 0) << path;
    // The canonical form drops the XML declaration and is always UTF-8, so equal results show that
    // the two files differ in encoding only.
    EXPECT_EQ(Canonical(wide), Canonical(latin));
    fProcesses.Run([&] {
        for (const std::string& path : {wide, latin}) {
            ASSERT_EQ(Line("vRoot:=DOM parse XML source(\"" + path + "\")"), 0) << path;
            EXPECT_EQ(Line("DOM get XML element value(vRoot;vValue)"), 0);
            // E9 passed on without conversion would be È in Mac Roman, so the 8E expected here
            // shows that both files went through a real conversion.
            EXPECT_EQ(TextVar("vValue"), "\x8E") << path;  // é in Mac Roman
            EXPECT_EQ(Line("vEnc:=DOM get XML information(vRoot;4)"), 0);
            EXPECT_EQ(TextVar("vEnc"), path == wide ? "UTF-16" : "ISO-8859-1");
            EXPECT_EQ(Line("vEnc:=DOM get XML information(vRoot;7)"), 0);
            EXPECT_EQ(TextVar("vEnc"), "");
        }
    });
}

TEST_F(XmlCommands, BuildingMakesDocumentsXmllintReadsBack) {
    fProcesses.Run([&] {
        EXPECT_EQ(Line("vRoot:=DOM create XML ref(\"root\")"), 0);
        EXPECT_EQ(OK(), 1);
        EXPECT_EQ(Line("DOM export to var(vRoot;vText)"), 0);
        EXPECT_NE(TextVar("vText").find("encoding=\"UTF-8\""), std::string::npos) << TextVar("vText");
        EXPECT_NE(TextVar("vText").find("<root/>"), std::string::npos) << TextVar("vText");

        EXPECT_EQ(Line("vX:=DOM create XML ref(\"1root\")"), 9918);
        EXPECT_EQ(OK(), 0);
        // After the root's name and the text that follows it, attributes come in pairs of name and
        // value. Here a has its 1 and b is left without a value.
        EXPECT_EQ(Line("vX:=DOM create XML ref(\"r\";\"\";\"a\";\"1\";\"b\")"), 9922);

        // A single call makes all the missing siblings, items 1 to 5 under the empty root, and
        // returns the last of them.
        EXPECT_EQ(Line("vItem:=DOM create XML element(vRoot;\"item[5]\")"), 0);
        EXPECT_EQ(Line("vN:=DOM count XML elements(vRoot;\"item\")"), 0);
        EXPECT_EQ(NumberVar("vN"), 5);
        EXPECT_EQ(Line("vLast:=DOM get last child XML element(vRoot)"), 0);
        EXPECT_EQ(TextVar("vLast"), TextVar("vItem"));
        // The empty name gives the error, but the pair after it is still applied: b reads back as
        // 2. An error from this command does not mean that nothing changed.
        EXPECT_EQ(Line("DOM set XML attribute(vItem;\"\";\"x\";\"b\";\"2\")"), 9923);
        EXPECT_EQ(Line("DOM get XML attribute by name(vItem;\"b\";vValue)"), 0);
        EXPECT_EQ(TextVar("vValue"), "2");
        SetText("vCd", "x]]>y");
        // The star asks for a CDATA section. The value contains ]]>, which ends a section, so it
        // cannot be written as one section; the value read back and the exported file must both
        // still hold it whole.
        EXPECT_EQ(Line("DOM set XML element value(vItem;vCd;*)"), 0);
        // A new text replaces the text, not the CDATA sections.
        EXPECT_EQ(Line("DOM set XML element value(vItem;\"abc\")"), 0);
        EXPECT_EQ(Line("DOM set XML element value(vItem;\"a<b&c\")"), 0);
        EXPECT_EQ(Line("DOM get XML element value(vItem;vValue;vCdata)"), 0);
        EXPECT_EQ(TextVar("vValue"), "a<b&c");
        EXPECT_EQ(TextVar("vCdata"), "x]]>y");
        // Renaming keeps the element's place, attribute and content, as the canonical text below
        // shows.
        EXPECT_EQ(Line("DOM set XML element name(vItem;\"last\")"), 0);
        EXPECT_EQ(Line("vNew:=DOM create XML element(vRoot;\"1bad\")"), 9918);

        // Pretty printing would add white space between the elements, and the exact comparison
        // below would fail on it.
        EXPECT_EQ(Line("DOM set XML options(vRoot;\"UTF-8\";False;False)"), 0);
        const std::string path = fFolder.Join("built.xml");
        EXPECT_EQ(Line("DOM export to file(vRoot;\"" + path + "\")"), 0);
        EXPECT_EQ(OK(), 1);
        EXPECT_EQ(Xmllint("--noout", path), 0) << ReadWholeFile(path);
        const std::string c14n = Canonical(path);
        // Canonical form writes empty elements as a start and an end tag and turns CDATA into
        // escaped text. So four empty items remain, and the fifth, now named last, holds the
        // section's x]]>y followed by the text a<b&c.
        EXPECT_EQ(c14n, "<root><item></item><item></item><item></item><item></item>"
                        "<last b=\"2\">x]]&gt;ya&lt;b&amp;c</last></root>");
        // A file that cannot be made is an error, and OK 0.
        EXPECT_EQ(Line("DOM export to file(vRoot;\"" + fFolder.Join("none/built.xml") + "\")"), 45);
        EXPECT_EQ(OK(), 0);
    });
}

TEST_F(XmlCommands, ExportsDeclareTheDocumentsEncodingAndTheOptionsChangeIt) {
    const std::string doc = File("utf8.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r><e>x</e></r>");
    fProcesses.Run([&] {
        ASSERT_EQ(Line("vRoot:=DOM parse XML source(\"" + doc + "\")"), 0);
        // Written as parsed, without the line breaks of pretty printing.
        EXPECT_EQ(Line("DOM set XML options(vRoot;\"UTF-8\";False;False)"), 0);
        EXPECT_EQ(Line("vEnc:=DOM get XML information(vRoot;4)"), 0);
        EXPECT_EQ(TextVar("vEnc"), "UTF-8");
        EXPECT_EQ(Line("DOM export to var(vRoot;vText)"), 0);
        // Searching backwards from position 0 can match only at the very start, so nothing may
        // stand before the declaration.
        EXPECT_EQ(TextVar("vText").rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"", 0), 0u) << TextVar("vText");
        EXPECT_EQ(Line("vE:=DOM get first child XML element(vRoot)"), 0);
        EXPECT_EQ(Line("DOM export to var(vE;vText)"), 0);
        // Exporting an element below the root writes that element alone, without an XML
        // declaration.
        EXPECT_EQ(TextVar("vText"), "<e>x</e>");

        EXPECT_EQ(Line("DOM set XML options(vRoot;\"NO-SUCH-CODE\")"), 9919);
        EXPECT_EQ(OK(), 0);
        EXPECT_EQ(Line("DOM set XML options(vRoot;\"UTF-16\")"), 0);
        EXPECT_EQ(OK(), 1);
        SetBlob("vBlob", "");
        EXPECT_EQ(Line("DOM export to var(vRoot;vBlob)"), 0);
        const std::string bytes = BlobVar("vBlob");
        ASSERT_GE(bytes.size(), 2u);
        // Either byte order will do, but a byte order mark must be there for a reader to tell
        // which one was used.
        EXPECT_TRUE((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF'));
        const std::string path = File("utf16.xml", bytes);
        EXPECT_EQ(Xmllint("--noout", path), 0);
        // Changing the encoding must not change the content: the canonical form still equals that
        // of the UTF-8 source.
        EXPECT_EQ(Canonical(path), Canonical(doc));
    });
}

TEST_F(XmlCommands, HostileDocumentsReadNothingOutsideAndExpandWithinABound) {
    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE l [<!ENTITY l0 \"ha\">";
    // Each entity refers ten times to the one before it: l1 holds 10 copies of "ha", l2 holds 100,
    // and so on up to l10. The document itself stays under a kilobyte, so a limit on its size
    // would not stop it.
    for (int i = 1; i <= 10; ++i)
        laughs += "<!ENTITY l" + std::to_string(i) + " \"" +
                  [&] {
                      std::string s;
                      for (int k = 0; k < 10; ++k) s += "&l" + std::to_string(i - 1) + ";";
                      return s;
                  }() +
                  "\">";
    laughs += "]><l>&l10;</l>";
    const std::string passwd =
        "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><r>&x;</r>";
    const std::string remote = "<?xml version=\"1.0\"?><!DOCTYPE r SYSTEM \"http://127.0.0.1:9/r.dtd\"><r/>";
    fProcesses.Run([&] {
        // A thousand million laughs are refused at the expansion bound.
        SetText("vText", laughs);
        EXPECT_EQ(Line("vRef:=DOM parse XML variable(vText)"), 9935);
        EXPECT_EQ(OK(), 0);
        // The refusal is reported like any other parse error, with its line and column.
        EXPECT_TRUE(EndsWithPlace(LastXmlErrorReport().detail)) << LastXmlErrorReport().detail;

        SetText("vText", passwd);
        // The entity is not read: the parse fails where it stands.
        EXPECT_EQ(Line("vRef:=DOM parse XML variable(vText)"), 9935);
        // Lines of the password file carry names followed by a colon, root among them, so this
        // text in the message would show that the file had been read.
        EXPECT_EQ(LastXmlErrorReport().detail.find("root:"), std::string::npos);
        // The DTD is asked for only when validating, and answered empty:
        // the undeclared root is then invalid.
        SetText("vText", remote);
        EXPECT_EQ(Line("vRef:=DOM parse XML variable(vText;False)"), 0);
        EXPECT_EQ(Line("vRef:=DOM parse XML variable(vText;True)"), 9935);
    });
}

TEST_F(XmlCommands, OpeningADatabaseClosesTheDocumentsOfTheOneBefore) {
    std::string ref;
    fProcesses.Run([&] {
        ASSERT_EQ(Line("vRoot:=DOM create XML ref(\"root\")"), 0);
        // The reference is kept outside the method variables, because it has to be put back into
        // vRoot once the database has been reopened.
        ref = TextVar("vRoot");
    });
    opening::CloseOpenedDatabase();
    ASSERT_EQ(opening::OpenDatabase(fFolder.Join("Clinic.Q7B")), 0);
    fProcesses.Run([&] {
        SetText("vRoot", ref);
        // The old reference must give the number of a closed document, even though no method line
        // closed it.
        EXPECT_EQ(Line("DOM get XML element name(vRoot;vName)"), 9926);
    });
}

TEST(XmlValues, PathsAndValueTextsFollowTheirForms) {
    using xmlcmd::IsValidElementPath;
    for (const char16_t* path : {u"/a/b[2]/c", u"a", u"a/b", u"x:y[10]"}) EXPECT_TRUE(IsValidElementPath(path));
    // Besides a bad index or name, an empty path, an empty step between two slashes and brackets
    // in the wrong order are refused.
    for (const char16_t* path : {u"a/b[0]", u"a/b[2", u"a/1b", u"", u"a//b", u"a/b]2["}) EXPECT_FALSE(IsValidElementPath(path));
    EXPECT_EQ(xmlcmd::DateTimeText(2004, 3, 5, 0), u"2004-03-05T00:00:00");
    // The last argument is the seconds since midnight, here 47109, which gives 13:05:09. A zero
    // date is written as zeros, so a time alone keeps the full form.
    EXPECT_EQ(xmlcmd::DateTimeText(0, 0, 0, 13 * 3600 + 5 * 60 + 9), u"0000-00-00T13:05:09");
    LangValue n = UndefinedValue();
    SetValueToLongint(n, 42);
    EXPECT_EQ(xmlcmd::ValueToText(n, false), u"42");
}

}  // namespace
}  // namespace xml_commands_test
