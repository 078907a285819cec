// XML preference documents: parsing and its errors, paths, scalar values,
// serialising, and files.
#include "xml/VXmlPrefs.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/TempFolder.h"
#include "xml/VXmlPrefsFile.h"

using xml::VXmlPrefs;
using xml::VXmlPrefsFile;

namespace {

// Serialize leaves its result inside prefs, so it has to run before SerializedBytes is read. The
// bytes are copied into the string, which stays good whatever prefs does next.
std::string SerializedText(VXmlPrefs& prefs, bool pretty = false) {
    prefs.Serialize(pretty);
    const auto& bytes = prefs.SerializedBytes();
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

TEST(VXmlPrefsTest, ParseAnswersAndKeepsTheLastErrorWithItsPlace) {
    VXmlPrefs prefs;
    // A null text counts as a success that holds nothing: true, and still no document.
    EXPECT_TRUE(prefs.ParseText(nullptr));
    EXPECT_EQ(prefs.Document(), nullptr);
    EXPECT_FALSE(prefs.ParseText("abc"));
    const std::string& error = prefs.LastParseError();
    EXPECT_NE(error.find(" [line: "), std::string::npos) << error;
    EXPECT_NE(error.find(", column: "), std::string::npos) << error;
    EXPECT_EQ(error.back(), ']');
    // A failed parse does not spoil the object; the same prefs takes the next text and answers
    // paths from it.
    EXPECT_TRUE(prefs.ParseText("<A><B>x</B></A>"));
    std::string text;
    EXPECT_TRUE(prefs.GetText("/A/B", &text));
    EXPECT_EQ(text, "x");
}

TEST(VXmlPrefsTest, NothingOutsideTheBytesIsLoaded) {
    VXmlPrefs prefs;
    // A document type (and with it any entity) is refused outright.
    EXPECT_FALSE(prefs.ParseText("<!DOCTYPE A [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><A>&e;</A>"));
    EXPECT_FALSE(prefs.LastParseError().empty());
}

TEST(VXmlPrefsTest, FirstWriteMakesTheDocumentAndItsRootFixesThePaths) {
    VXmlPrefs prefs;
    EXPECT_TRUE(prefs.SetBoolean("/ClientLocal/RequestClientLog", true));
    bool on = false;
    EXPECT_TRUE(prefs.GetBoolean("/ClientLocal/RequestClientLog", &on));
    EXPECT_TRUE(on);
    // The first write made ClientLocal the root, and an XML document has one root element, so a
    // path that starts elsewhere is refused for writing and for reading alike.
    EXPECT_FALSE(prefs.SetText("/Other/RequestClientLog", "x"));
    std::string text;
    EXPECT_FALSE(prefs.GetText("/Other/RequestClientLog", &text));
    EXPECT_NE(SerializedText(prefs).find("<RequestClientLog>True</RequestClientLog>"), std::string::npos);
}

TEST(VXmlPrefsTest, IndexedStepsMakeTheMissingSiblings) {
    VXmlPrefs prefs;
    // Indexes count from 1. On an empty document this makes Root, two empty Items and then the
    // third, which takes the text.
    ASSERT_TRUE(prefs.SetText("/Root/Item[3]", "third"));
    std::string text;
    EXPECT_TRUE(prefs.GetText("/Root/Item[3]", &text));
    EXPECT_EQ(text, "third");
    EXPECT_TRUE(prefs.GetText("/Root/Item[1]", &text));
    // The filler sibling exists with an empty text, so the read succeeds; Item[4] was never made,
    // and reading does not make it.
    EXPECT_EQ(text, "");
    EXPECT_FALSE(prefs.GetText("/Root/Item[4]", &text));
    ASSERT_TRUE(prefs.SetText("/Root/A", "one"));
    // A second write to the same path replaces the text of the element instead of adding another
    // A.
    ASSERT_TRUE(prefs.SetText("/Root/A", "two"));
    EXPECT_TRUE(prefs.GetText("/Root/A", &text));
    EXPECT_EQ(text, "two");
}

TEST(VXmlPrefsTest, ScalarValuesInTheirStoredForms) {
    VXmlPrefs prefs;
    ASSERT_TRUE(prefs.SetLong("/R/N", -42));
    ASSERT_TRUE(prefs.SetDate("/R/D", {2004, 3, 5}));
    // Times are counted in seconds: 3725 is 1 hour, 2 minutes and 5 seconds.
    ASSERT_TRUE(prefs.SetTime("/R/T", 3725));
    // Stored as plain text, to show that the reader takes a spelling other than the True that
    // SetBoolean writes.
    ASSERT_TRUE(prefs.SetText("/R/B", "TRUE"));
    ASSERT_TRUE(prefs.SetText("/R/Y", "yes"));
    int32_t n = 0;
    EXPECT_TRUE(prefs.GetLong("/R/N", &n));
    EXPECT_EQ(n, -42);
    std::string text;
    prefs.GetText("/R/D", &text);
    EXPECT_EQ(text, "2004-03-05T00:00:00");
    xml::XmlDate date;
    EXPECT_TRUE(prefs.GetDate("/R/D", &date));
    EXPECT_EQ(date.month, 3);
    int32_t seconds = 0;
    EXPECT_TRUE(prefs.GetTime("/R/T", &seconds));
    EXPECT_EQ(seconds, 3725);
    bool on = false;
    EXPECT_TRUE(prefs.GetBoolean("/R/B", &on));
    EXPECT_TRUE(on);
    // The variable still holds true from the read before, so the false expected next shows that a
    // refused value also resets the output.
    EXPECT_FALSE(prefs.GetBoolean("/R/Y", &on));
    EXPECT_FALSE(on);
}

TEST(VXmlPrefsTest, SerializeOfOneChildWritesThatElementOnly) {
    VXmlPrefs prefs;
    ASSERT_TRUE(prefs.ParseText("<A><B>x</B><C/></A>"));
    xercesc::DOMElement* b = prefs.GetNode(nullptr, "A/B", false, false);
    ASSERT_NE(b, nullptr);
    prefs.Serialize(false, b);
    const std::string one(prefs.SerializedBytes().begin(), prefs.SerializedBytes().end());
    EXPECT_NE(one.find("<B>x</B>"), std::string::npos);
    // The open-ended "<C" would match both <C/> and <C></C>, however the empty sibling might be
    // written.
    EXPECT_EQ(one.find("<C"), std::string::npos);
    const std::string whole = SerializedText(prefs);
    EXPECT_NE(whole.find("<?xml"), std::string::npos);
}

TEST(VXmlPrefsTest, FilesLoadMissingAsEmptyAndSaveWhole) {
    TempFolder folder("xmlprefs");
    const std::string path = folder.Join("Prefs.xml");
    {
        // The block ends this object's life before the file is read again, so the later checks see
        // what reached the disk and not what was in memory.
        VXmlPrefsFile prefs(path, nullptr);
        EXPECT_TRUE(prefs.Load());
        EXPECT_EQ(prefs.Document(), nullptr);
        ASSERT_TRUE(prefs.SetText("/ClientLocal/Name", "Q7"));
        ASSERT_TRUE(prefs.Save());
    }
    const std::string bytes = ReadWholeFile(path);
    // Saved files break their lines with CR LF.
    EXPECT_NE(bytes.find("\r\n"), std::string::npos);
    VXmlPrefsFile again(path, nullptr);
    ASSERT_TRUE(again.Load());
    std::string text;
    EXPECT_TRUE(again.GetText("/ClientLocal/Name", &text));
    EXPECT_EQ(text, "Q7");
    // A missing file loads as empty, but a file that is there and is not XML makes Load fail, even
    // on an object that has loaded well before.
    ASSERT_TRUE(WriteWholeFile(path, std::string("abc")));
    EXPECT_FALSE(again.Load());
}
