// The SAX commands from method lines in the started system, on files the
// test opened as the language's document commands open them: what the
// writing commands write (byte for byte, and read back by xmllint), the
// events the reading commands answer for documents xmllint reads alike,
// their errors, and closing a file through the language's close command.
#include <memory>
#include <string>

#include "language/commands/channel/Documents.h"
#include "platform/toolbox/FileManager.h"
#include "tests/xml/commands/XmlCommandsWorld.h"

namespace xml_commands_test {
namespace {

// An open document, as the language's document commands open one: its
// reference number.
class OpenFile {
public:
    // The file is written before it is opened, so it exists with the given bytes when the language
    // opens it. It is opened for reading and writing because both the writing and the reading
    // tests use this class. A failed open is recorded as a test failure but does not stop the
    // test.
    OpenFile(const std::string& path, const std::string& content) : fPath(path) {
        WriteWholeFile(path, content);
        EXPECT_EQ(lang::OpenDocumentFile(path, mac::fsRdWrPerm, &fRef), mac::noErr);
    }
    // Leaving a scope closes the file and so frees its reference number. The test of a reused
    // reference depends on this when it resets its first file.
    ~OpenFile() { Close(); }
    // A copy would hold the same reference number, and its destructor could close a file that had
    // been given that number in the meantime.
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    // The number as decimal text, ready to be put into a method line.
    std::string Ref() const { return std::to_string(fRef); }
    // This asks the file manager and not the language's list of documents, so it tells whether the
    // file itself is still open. After Close() the number is 0, so the answer means something only
    // before Contents() is called.
    bool IsOpen() const { return mac::GetRefNumHandle(fRef) >= 0; }
    // Closes it (when the language left it open) and answers its bytes.
    std::string Contents() {
        // Closing comes first because closing a file can still write to it: the end tags of open
        // elements are written then. Afterwards fRef is 0 and the destructor has nothing left to
        // do.
        Close();
        return ReadWholeFile(fPath);
    }

private:
    void Close() {
        // Both checks are needed. 0 means there is nothing to close, and IsOpenDocument leaves
        // alone a number that a method's "Close document" has already released.
        if (fRef != 0 && lang::IsOpenDocument(fRef)) lang::CloseDocument(fRef);
        fRef = 0;
    }
    std::string fPath;
    // Filled by OpenDocumentFile; 0 means that no file is held.
    int16_t fRef = 0;
};

// The declaration expected both when a test sets UTF-8 without standalone and when it sets none at
// all, as in the indented case.
constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// Each case runs its lines on an empty file, closes it, and compares the whole file with the
// expected text. Without a declaration command the layout is indented by three spaces with CR LF
// line ends; with False as the last option there is no layout.
TEST_F(XmlCommands, TheWritingCommandsWriteTheMarkupTheirOptionsAsk) {
    const struct {
        const char* name;
        std::vector<std::string> lines;  // "$" stands for the file's reference
        // The complete file after closing, line ends included.
        std::string written;
    } cases[] = {
        {"declared alone, no layout",
         {"SAX set XML declaration($;\"UTF-8\";True;False)", "SAX open XML element($;\"root\")",
          "SAX add XML element value($;\"hello\")", "SAX close XML element($)"},
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><root>hello</root>"},
        {"indented",
         {"SAX open XML element($;\"root\")", "SAX open XML element($;\"a\")", "SAX close XML element($)",
          "SAX close XML element($)"},
         std::string(kDeclaration) + "\r\n<root>\r\n   <a/>\r\n</root>\r\n"},
        {"attributes, the odd argument left out",
         {"SAX set XML declaration($;\"UTF-8\";False;False)", "SAX open XML element($;\"r\";\"id\";\"7\";\"x\")",
          "SAX close XML element($)"},
         std::string(kDeclaration) + "<r id=\"7\"/>"},
        {"escaped values, split CDATA, comment, instruction, document type",
         {"SAX set XML declaration($;\"UTF-8\";False;False)", "SAX add XML doctype($;\"r\")",
          "SAX open XML element($;\"r\";\"q\";\"a\\\"<&\")", "SAX add XML comment($;\"note\")",
          "SAX add processing instruction($;\"go now\")", "SAX add XML element value($;\"1<2 & 3>2\")",
          "SAX add XML CDATA($;\"x]]>y\")", "SAX close XML element($)"},
         std::string(kDeclaration) +
             "<!DOCTYPE r><r q=\"a&quot;&lt;&amp;\"><!-- note--><?go now?>1&lt;2 &amp; 3&gt;2<![CDATA[x]]]]><![CDATA[>y]]></r>"},
        {"comments and instructions that would end early",
         {"SAX set XML declaration($;\"UTF-8\";False;False)", "SAX open XML element($;\"r\")",
          "SAX add XML comment($;\"a--b-\")", "SAX add processing instruction($;\"p x?>y\")",
          "SAX close XML element($)"},
         std::string(kDeclaration) + "<r><!-- a- -b- --><?p x? >y?></r>"},
        {"closing the file ends every open element",
         {"SAX set XML declaration($;\"UTF-8\";False;False)", "SAX open XML element($;\"a\")",
          "SAX open XML element($;\"b\")", "SAX add XML element value($;\"t\")", "Close document($)"},
         std::string(kDeclaration) + "<a><b>t</b></a>"},
    };
    fProcesses.Run([&] {
        for (const auto& c : cases) {
            // The cases share one path. The constructor writes the empty text over the previous
            // case's output, and the file object lives for one turn of the loop.
            const std::string path = fFolder.Join("out.xml");
            OpenFile file(path, "");
            // The line is taken by value because its placeholders are replaced in place.
            for (std::string line : c.lines) {
                // The search starts again from the beginning after a replacement. It ends because
                // a reference number has no "$" in it: with reference 5, "SAX close XML
                // element($)" becomes "SAX close XML element(5)".
                for (size_t at; (at = line.find('$')) != std::string::npos;) line.replace(at, 1, file.Ref());
                EXPECT_EQ(Line(line), 0) << c.name << ": " << line;
                EXPECT_EQ(OK(), 1) << c.name << ": " << line;
            }
            // The last case has already closed its file by its own line, so this also checks that
            // closing a number again leaves no error.
            EXPECT_EQ(Line("Close document(" + file.Ref() + ")"), 0);
            // The comparison must follow the close. In the last case the file ends with "</b></a>"
            // although no line closed b or a.
            EXPECT_EQ(file.Contents(), c.written) << c.name;
            std::string lint;
            // A second opinion on the same bytes: the expected text itself has to be well-formed
            // for xmllint.
            EXPECT_EQ(Xmllint("--noout", path, &lint), 0) << c.name << ": " << lint;
        }
    });
}

TEST_F(XmlCommands, EscapedWritesReadBackAsTheTextsGiven) {
    fProcesses.Run([&] {
        const std::string path = fFolder.Join("values.xml");
        OpenFile file(path, "");
        const std::string d = file.Ref();
        // The texts go in through variables, so their quotes need no escaping in the method lines.
        SetText("vValue", "1<2 & \"3\">2");
        SetText("vCData", "a]]>b");
        EXPECT_EQ(Line("SAX open XML element(" + d + ";\"r\";\"v\";vValue)"), 0);
        EXPECT_EQ(Line("SAX add XML element value(" + d + ";vValue)"), 0);
        EXPECT_EQ(Line("SAX add XML CDATA(" + d + ";vCData)"), 0);
        EXPECT_EQ(Line("Close document(" + d + ")"), 0);
        // Called for its closing alone; the bytes are read through xmllint in the next line.
        file.Contents();
        // Canonical form drops the declaration and the layout around the root and turns CDATA into
        // text. So the value keeps a plain ">" in the attribute but has "&gt;" in the text, the
        // quotes are escaped in the attribute alone, and the CDATA text comes back as "a]]&gt;b"
        // in one piece, wherever it was split.
        EXPECT_EQ(Canonical(path), "<r v=\"1&lt;2 &amp; &quot;3&quot;>2\">1&lt;2 &amp; \"3\"&gt;2a]]&gt;b</r>");
    });
}

TEST_F(XmlCommands, TheWritingCommandsRefuseWhatWouldNotBeAWellFormedFile) {
    fProcesses.Run([&] {
        {
            OpenFile file(fFolder.Join("names.xml"), "");
            const std::string d = file.Ref();
            EXPECT_EQ(Line("SAX set XML declaration(" + d + ";\"UTF-8\";False;False)"), 0);
            // A name with a space and a name that starts with a digit are no XML names.
            EXPECT_EQ(Line("SAX open XML element(" + d + ";\"a b\")"), 9918);
            EXPECT_EQ(OK(), 0);
            EXPECT_EQ(Line("SAX open XML element(" + d + ";\"1a\")"), 9918);
            // The two refused names opened no element, so there is nothing to close and the
            // command leaves its own error.
            EXPECT_EQ(Line("SAX close XML element(" + d + ")"), 9916);
            EXPECT_EQ(OK(), 0);
            // Unlike a bad element name, an empty attribute name does not stop the element: the
            // error is left, yet "<r>" is written and stays open. The pair n and w after it is
            // dropped.
            EXPECT_EQ(Line("SAX open XML element(" + d + ";\"r\";\"\";\"v\";\"n\";\"w\")"), 9923);
            EXPECT_EQ(OK(), 0);
            // An attribute name that would write markup into the tag.
            EXPECT_EQ(Line("SAX open XML element(" + d + ";\"s\";\"k\";\"1\";\"a=\\\"\\\"><x\";\"2\")"), 9918);
            EXPECT_EQ(OK(), 0);
            // This closes s; r is still open and is ended by closing the file.
            EXPECT_EQ(Line("SAX close XML element(" + d + ")"), 0);
            EXPECT_EQ(Line("Close document(" + d + ")"), 0);
            // Nothing of the refused names; the pairs after an empty name
            // are not written.
            EXPECT_EQ(file.Contents(), std::string(kDeclaration) + "<r><s k=\"1\"/></r>");
        }
        {
            OpenFile file(fFolder.Join("bad.xml"), "");
            // An unknown encoding is refused before anything is written, so the file is still
            // empty after its close.
            EXPECT_EQ(Line("SAX set XML declaration(" + file.Ref() + ";\"NO-SUCH-CODE\")"), 9919);
            EXPECT_EQ(OK(), 0);
            EXPECT_EQ(Line("Close document(" + file.Ref() + ")"), 0);
            EXPECT_EQ(file.Contents(), "");
        }
        {
            // A file the language already wrote into is not at its start.
            OpenFile file(fFolder.Join("used.xml"), "");
            int16_t ref = int16_t(std::stoi(file.Ref()));
            int32_t count = 3;
            // The three bytes are written through the file manager, past the XML commands, and
            // leave the file's position at 3.
            ASSERT_EQ(mac::FSWrite(ref, &count, "abc"), mac::noErr);
            // Both ways to begin a document are refused here, the explicit declaration and the
            // first element, and the three bytes stay as they were.
            EXPECT_EQ(Line("SAX set XML declaration(" + file.Ref() + ";\"UTF-8\")"), 9921);
            EXPECT_EQ(Line("SAX open XML element(" + file.Ref() + ";\"r\")"), 9921);
            EXPECT_EQ(OK(), 0);
            EXPECT_EQ(Line("Close document(" + file.Ref() + ")"), 0);
            EXPECT_EQ(file.Contents(), "abc");
        }
        {
            // A reference closed without the close command and given to
            // another file: the new file gets a writer of its own.
            auto first = std::make_unique<OpenFile>(fFolder.Join("first.xml"), "");
            const std::string d = first->Ref();
            EXPECT_EQ(Line("SAX set XML declaration(" + d + ";\"UTF-8\";False;False)"), 0);
            EXPECT_EQ(Line("SAX open XML element(" + d + ";\"a\")"), 0);
            // The destructor closes the file through the language's own function and not through a
            // method line, so the reference is freed without the close command.
            first.reset();
            OpenFile second(fFolder.Join("second.xml"), "");
            // The case proves something only if the number really is given out again, hence the
            // stop when it is not.
            ASSERT_EQ(second.Ref(), d);
            EXPECT_EQ(Line("SAX open XML element(" + d + ";\"b\")"), 0);
            EXPECT_EQ(Line("Close document(" + d + ")"), 0);
            // The new file starts with a declaration and the indented layout. The first file's
            // option for no layout and its open element a have not been carried over.
            EXPECT_EQ(second.Contents(), std::string(kDeclaration) + "\r\n<b/>\r\n");
        }
        // A number that names no open file.
        EXPECT_EQ(Line("SAX open XML element(31000;\"r\")"), 9915);
        EXPECT_EQ(OK(), 0);
        {
            // A file open in the program but not as a method's document
            // (the data file, say) is neither written nor read.
            const std::string path = fFolder.Join("engine.dat");
            WriteWholeFile(path, "");
            int16_t ref = 0;
            // Opened straight through the file manager, so the language does not count it among
            // its documents, although the number is a valid one.
            ASSERT_EQ(mac::OpenFileByPath(path.c_str(), mac::fsRdWrPerm, &ref), mac::noErr);
            const std::string d = std::to_string(ref);
            EXPECT_EQ(Line("SAX set XML declaration(" + d + ";\"UTF-8\")"), 9915);
            EXPECT_EQ(Line("SAX open XML element(" + d + ";\"r\")"), 9915);
            EXPECT_EQ(Line("vKind:=SAX get XML node(" + d + ")"), 9915);
            // NumberVar also answers -1 for a value that is no number, so this checks that no
            // event kind came back, not which value did.
            EXPECT_EQ(NumberVar("vKind"), -1);
            // The close command leaves no error for such a number, but it must not close the file
            // either, as the next check shows.
            EXPECT_EQ(Line("Close document(" + d + ")"), 0);
            EXPECT_GE(mac::GetRefNumHandle(ref), 0) << "still open";
            // Nobody else closes this file: it is no OpenFile and the language does not know it.
            mac::FSClose(ref);
            EXPECT_EQ(ReadWholeFile(path), "");
        }
    });
}

TEST_F(XmlCommands, ArraysOfNamesAndValuesGiveTheAttributesAndUtf16StartsWithItsMark) {
    fProcesses.Run([&] {
        const std::string path = fFolder.Join("arrays.xml");
        OpenFile file(path, "");
        const std::string d = file.Ref();
        // The arrays need their size before their elements can be set. vNumber is there to make a
        // mismatched pair later on.
        for (const char* line : {"Array text(aNames;3)", "Array text(aValues;3)", "aNames{1}:=\"a\"",
                                 "aNames{2}:=\"b\"", "aNames{3}:=\"c\"", "aValues{1}:=\"1\"", "aValues{2}:=\"2\"",
                                 "aValues{3}:=\"3\"", "vName:=\"n\"", "vValue:=\"v\"", "vNumber:=4"})
            ASSERT_EQ(Line(line), 0) << line;
        EXPECT_EQ(Line("SAX set XML declaration(" + d + ";\"utf-16\";True;False)"), 0);
        // The arguments after the element name are taken in pairs. A pair of arrays gives one
        // attribute per index and a pair of texts gives one, so this line writes 3 + 1 = 4
        // attributes.
        EXPECT_EQ(Line("SAX open XML element arrays(" + d + ";\"r\";aNames;aValues;vName;vValue)"), 0);
        EXPECT_EQ(OK(), 1);
        // A text beside a number is no pair; the pairs after it still count.
        EXPECT_EQ(Line("SAX open XML element arrays(" + d + ";\"s\";vName;vNumber;vName;vValue)"), 9917);
        EXPECT_EQ(OK(), 0);
        EXPECT_EQ(Line("Close document(" + d + ")"), 0);
        const std::string bytes = file.Contents();
        ASSERT_GE(bytes.size(), 2u);
        // FF FE is the byte order mark of little-endian UTF-16.
        EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
        EXPECT_EQ(Xmllint("--noout", path), 0);
        // Canonical form is UTF-8 whatever the file's encoding, so the result can be compared as
        // plain text. It also writes an empty element as a start and an end tag. The s element is
        // there although its command left an error.
        EXPECT_EQ(Canonical(path), "<r a=\"1\" b=\"2\" c=\"3\" n=\"v\"><s n=\"v\"></s></r>");
    });
}

// The events of a document, from the first "SAX get XML node" to the end.
std::vector<int> Events(const std::string& d, int limit = 40) {
    // Errors of the single reads are not looked at here; they show as a list of kinds that differs
    // from the expected one. The limit ends the loop if the end is never reported; the longest
    // list expected below has 12 entries.
    std::vector<int> kinds;
    for (int i = 0; i < limit; ++i) {
        Line("vKind:=SAX get XML node(" + d + ")");
        kinds.push_back(int(NumberVar("vKind")));
        // 9 is the end of the document and -1 means that no number came back; the closing kind is
        // kept in the list.
        if (kinds.back() == 9 || kinds.back() == -1) break;
    }
    return kinds;
}

TEST_F(XmlCommands, TheReadingCommandsAnswerEachEventAndItsDetails) {
    const struct {
        const char* document;
        // The kinds can be read off the documents: 1 is the declaration, 4 and 5 an element's
        // start and end, 6 characters, 2 a comment, 3 an instruction, 7 CDATA and 9 the end. An
        // empty element still gives both 4 and 5, "a&amp;b" is one event 6, and a split CDATA text
        // gives two events 7.
        std::vector<int> events;
    } cases[] = {
        {"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><root>hello</root>", {1, 4, 6, 5, 9}},
        {"<r a=\"1\"/>", {4, 5, 9}},
        {"<r>x<!--c-->y<?p d?><![CDATA[z]]></r>", {4, 6, 2, 6, 3, 7, 5, 9}},
        {"<r>a&amp;b</r>", {4, 6, 5, 9}},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><!-- c--><a k=\"1\"><b k=\"2\">v</b>"
         "<n><![CDATA[x]]]]><![CDATA[>y]]></n></a>",
         {1, 2, 4, 4, 6, 5, 4, 7, 7, 5, 5, 9}},
    };
    fProcesses.Run([&] {
        for (const auto& c : cases) {
            const std::string path = File("in.xml", c.document);
            EXPECT_EQ(Xmllint("--noout", path), 0) << c.document;
            OpenFile file(path, c.document);
            // The same bytes have just passed xmllint, so a wrong list is the reader's doing and
            // not the document's.
            EXPECT_EQ(Events(file.Ref()), c.events) << c.document;
            EXPECT_EQ(Line("Close document(" + file.Ref() + ")"), 0);
            // The reader closed the file.
            EXPECT_FALSE(file.IsOpen());
        }
        {
            OpenFile file(fFolder.Join("details.xml"),
                          "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><p:r xmlns:p=\"u\" "
                          "k=\"v\">a&amp;b<!--note--><?go now?></p:r>");
            const std::string d = file.Ref();
            EXPECT_EQ(Line("vKind:=SAX get XML node(" + d + ")"), 0);
            EXPECT_EQ(NumberVar("vKind"), 1);
            // vAlone holds False beforehand, so the True found below must come from the command.
            EXPECT_EQ(Line("vAlone:=False"), 0);
            EXPECT_EQ(Line("SAX get XML document values(" + d + ";vEncoding;vVersion;vAlone)"), 0);
            EXPECT_EQ(TextVar("vEncoding"), "UTF-8");
            EXPECT_EQ(TextVar("vVersion"), "1.0");
            // NumberVar gives -1 for a value that is neither real nor longint; the payload byte is
            // then read as the boolean.
            EXPECT_EQ(NumberVar("vAlone"), -1) << "a boolean";
            EXPECT_EQ(Variable("vAlone").U8(kOffPayload), 1);
            EXPECT_EQ(Line("vKind:=SAX get XML node(" + d + ")"), 0);
            EXPECT_EQ(NumberVar("vKind"), 4);
            // The test has not declared the two arrays; the command makes them.
            EXPECT_EQ(Line("SAX get XML element(" + d + ";vName;vPrefix;aNames;aValues)"), 0);
            EXPECT_EQ(TextVar("vName"), "p:r");
            EXPECT_EQ(TextVar("vPrefix"), "p");
            EXPECT_EQ(Line("vCount:=Size of array(aNames)"), 0);
            // The namespace declaration counts as an attribute. It is the first of the two, which
            // puts k at index 2.
            EXPECT_EQ(NumberVar("vCount"), 2);
            EXPECT_EQ(Line("vSecond:=aNames{2}+\"=\"+aValues{2}"), 0);
            EXPECT_EQ(TextVar("vSecond"), "k=v");
            EXPECT_EQ(Line("vKind:=SAX get XML node(" + d + ")"), 0);
            EXPECT_EQ(NumberVar("vKind"), 6);
            EXPECT_EQ(Line("SAX get XML element value(" + d + ";vText)"), 0);
            // The entity is already resolved in the text.
            EXPECT_EQ(TextVar("vText"), "a&b");
            EXPECT_EQ(Line("vKind:=SAX get XML node(" + d + ")"), 0);
            EXPECT_EQ(Line("SAX get XML comment(" + d + ";vComment)"), 0);
            EXPECT_EQ(TextVar("vComment"), "note");
            EXPECT_EQ(Line("vKind:=SAX get XML node(" + d + ")"), 0);
            EXPECT_EQ(Line("SAX get XML processing instruction(" + d + ";vTarget;vData)"), 0);
            // The instruction's text is split at the blank: "go now" gives the target "go" and the
            // data "now".
            EXPECT_EQ(TextVar("vTarget") + "|" + TextVar("vData"), "go|now");
            EXPECT_EQ(Line("vKind:=SAX get XML node(" + d + ")"), 0);
            EXPECT_EQ(NumberVar("vKind"), 5);
            // The name is available at the element's end too, here with the optional outputs left
            // out.
            EXPECT_EQ(Line("SAX get XML element(" + d + ";vName)"), 0);
            EXPECT_EQ(TextVar("vName"), "p:r");
            EXPECT_EQ(Line("Close document(" + d + ")"), 0);
        }
    });
}

TEST_F(XmlCommands, TheReadingCommandsRefuseWhatIsNotThere) {
    fProcesses.Run([&] {
        {
            // Asking for a comment drops the start and the characters before.
            OpenFile file(fFolder.Join("skip.xml"), "<r>t<!--c--></r>");
            const std::string d = file.Ref();
            EXPECT_EQ(Line("vKind:=SAX get XML node(" + d + ")"), 0);
            EXPECT_EQ(NumberVar("vKind"), 4);
            // The current event is the element's start, so a request for another kind of detail is
            // refused, even though the document does hold a comment further on.
            EXPECT_EQ(Line("SAX get XML comment(" + d + ";vComment)"), 9920);
            EXPECT_EQ(OK(), 0);
            EXPECT_EQ(Line("SAX get XML entity(" + d + ";vEntity)"), 9920);
            EXPECT_EQ(Line("Close document(" + d + ")"), 0);
        }
        {
            // Malformed: the parse error with its place, then the end.
            const std::string text = "<r><a></r>";
            const std::string path = File("bad.xml", text);
            EXPECT_NE(Xmllint("--noout", path), 0);
            OpenFile file(path, text);
            const std::string d = file.Ref();
            std::vector<int> kinds;
            int parseError = 0;
            // An error does not end the loop: the error is remembered and reading goes on until 9.
            // The count of 10 stops a reader that would not get there.
            for (int i = 0; i < 10; ++i) {
                const int16_t error = Line("vKind:=SAX get XML node(" + d + ")");
                if (error) parseError = error;
                kinds.push_back(int(NumberVar("vKind")));
                if (kinds.back() == 9) break;
            }
            EXPECT_EQ(parseError, 9934);
            EXPECT_EQ(kinds.back(), 9);
            // Reading past the end is no error and gives 9 again.
            EXPECT_EQ(Line("vKind:=SAX get XML node(" + d + ")"), 0);
            EXPECT_EQ(NumberVar("vKind"), 9);
            EXPECT_EQ(Line("Close document(" + d + ")"), 0);
        }
        EXPECT_EQ(Line("vKind:=SAX get XML node(31000)"), 9915);
        EXPECT_EQ(OK(), 0);
    });
}

TEST_F(XmlCommands, AReadDocumentReachesNothingOutsideAndExpandsWithinItsBound) {
    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE l [<!ENTITY a \"ha\">";
    // Builds ten more entities, b to k, each made of ten references to the one before. With a as
    // "ha", b expands to 20 characters, c to 200, and k to 2 times 10 to the 10th, or 20 billion
    // characters, from a document of about a thousand bytes.
    for (char c = 'b'; c <= 'k'; ++c) {
        std::string body;
        for (int i = 0; i < 10; ++i) body += std::string("&") + char(c - 1) + ";";
        laughs += std::string("<!ENTITY ") + c + " \"" + body + "\">";
    }
    laughs += "]><l>&k;</l>";
    // An external entity that names a local file, and below it a document type that is to be
    // fetched by URL.
    const std::string outside =
        "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><r>&x;</r>";
    const std::string remote = "<?xml version=\"1.0\"?><!DOCTYPE r SYSTEM \"http://127.0.0.1:9/r.dtd\"><r>t</r>";
    fProcesses.Run([&] {
        const std::string documents[] = {laughs, outside, remote};
        for (const std::string& text : documents) {
            OpenFile file(fFolder.Join("hostile.xml"), text);
            const std::string d = file.Ref();
            std::string read;
            bool refused = false;
            for (int i = 0; i < 100; ++i) {
                // Errors are noted without stopping, so text delivered before or after a refusal
                // is still collected.
                if (Line("vKind:=SAX get XML node(" + d + ")") != 0) refused = true;
                const int kind = int(NumberVar("vKind"));
                if (kind == 6) {
                    Line("SAX get XML element value(" + d + ";vText)");
                    read += TextVar("vText");
                }
                if (kind == 9) break;
            }
            // "root:" is how an entry of the named account file begins; finding it would mean that
            // the entity had been read.
            EXPECT_EQ(read.find("root:"), std::string::npos);
            // The bound is far below the 20 billion characters of the first document, so it fails
            // if much of that expansion gets through.
            EXPECT_LT(read.size(), 100000u);
            // The address tells which document this is. Just the nested entities have to end in an
            // error; the other two may be read or refused as long as nothing from outside appears.
            if (&text == &documents[0]) {
                EXPECT_TRUE(refused);
            }
            EXPECT_EQ(Line("Close document(" + d + ")"), 0);
        }
    });
}

}  // namespace
}  // namespace xml_commands_test
