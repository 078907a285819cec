// Fields of the current record as the XML commands' arguments: a text read
// from a document goes into a field converted to the field's type (numbers,
// booleans, dates through the language's readers), and a field given as a
// value is written into a document by its own text.
#include <string>

#include "database/opening/StructureLoading.h"
#include "database/structure/TableDefinitions.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordCaches.h"
#include "tests/xml/commands/XmlCommandsWorld.h"

namespace xml_commands_test {
namespace {

std::vector<uint8_t> Pascal(const char* text) {
    std::vector<uint8_t> out(1, uint8_t(std::strlen(text)));
    out.insert(out.end(), text, text + std::strlen(text));
    return out;
}

class XmlFieldArguments : public XmlCommands {
protected:
    // The table is made with the structure, before the database opens.
    void SetUp() override {
        ASSERT_TRUE(StartSystem());
        shell::InitEngine(fFolder.Path());
        ASSERT_EQ(openfolders::CreateNewDatabase({}, true, fFolder.Join("Clinic"), 0), 0);
        const int16_t file = opening::StructurePseudoFile();
        int16_t field = 0;
        ASSERT_EQ(structure::CreateTableDefinition(file, Pascal("Visits").data(), false, true, 10, 10, &fTable), 0);
        const struct {
            const char* name;
            uint8_t type;
        } fields[] = {{"Name", 0}, {"Note", 2}, {"Count", 9}, {"Seen", 6}};
        for (const auto& f : fields)
            ASSERT_EQ(structure::AddFieldDefinition(file, Pascal(f.name).data(), fTable, 0, f.type, 20, 0, &field), 0);
        opening::CloseOpenedDatabase();
        ASSERT_EQ(opening::OpenDatabase(fFolder.Join("Clinic.Q7B")), 0);
    }
    void TearDown() override {
        if (fTable != 0) {
            DisposeRecordCache(fTable);
            DropAddressTableMemory(fTable);
        }
        XmlCommands::TearDown();
    }
    int16_t fTable = 0;
};

TEST_F(XmlFieldArguments, TextsGoIntoFieldsByTheirTypesAndFieldsGiveTheirTexts) {
    fProcesses.Run([&] {
        ASSERT_EQ(Line("Create record([Visits])"), 0);
        ASSERT_EQ(Line("vRef:=DOM parse XML variable(vText)"), 0);
        const struct {
            const char* element;
            const char* field;
            const char* check;  // the field read back, as a text
            const char* expected;
        } cases[] = {
            {"<v>Ann &amp; Bob</v>", "[Visits]Name", "[Visits]Name", "Ann & Bob"},
            {"<v>a long note</v>", "[Visits]Note", "[Visits]Note", "a long note"},
            {"<v>42</v>", "[Visits]Count", "Value to text([Visits]Count+1)", "43"},
        };
        for (const auto& c : cases) {
            SetText("vText", c.element);
            ASSERT_EQ(Line("vRef:=DOM parse XML variable(vText)"), 0) << c.element;
            EXPECT_EQ(Line(std::string("DOM get XML element value(vRef;") + c.field + ")"), 0) << c.field;
            EXPECT_EQ(Line(std::string("vCheck:=") + c.check), 0) << c.check;
            EXPECT_EQ(TextVar("vCheck"), c.expected) << c.field;
            Line("DOM close XML(vRef)");
        }
        SetText("vText", "<v>true</v>");
        ASSERT_EQ(Line("vRef:=DOM parse XML variable(vText)"), 0);
        EXPECT_EQ(Line("DOM get XML element value(vRef;[Visits]Seen)"), 0);
        EXPECT_EQ(Line("vSeen:=[Visits]Seen"), 0);
        EXPECT_EQ(Variable("vSeen").Kind(), kKindBoolean);
        EXPECT_EQ(Variable("vSeen").U8(kOffPayload), 1);
        Line("DOM close XML(vRef)");
        // Names and the optional outputs, and a SAX event's text.
        SetText("vText", "<r><child>c</child></r>");
        ASSERT_EQ(Line("vRef:=DOM parse XML variable(vText)"), 0);
        EXPECT_EQ(Line("vFirst:=DOM get first child XML element(vRef;[Visits]Name;[Visits]Note)"), 0);
        EXPECT_EQ(Line("vCheck:=[Visits]Name+\"=\"+[Visits]Note"), 0);
        EXPECT_EQ(TextVar("vCheck"), "child=c");
        EXPECT_EQ(Line("DOM get XML element name(vRef;[Visits]Name)"), 0);
        EXPECT_EQ(Line("vCheck:=[Visits]Name"), 0);
        EXPECT_EQ(TextVar("vCheck"), "r");
        Line("DOM close XML(vRef)");
        // A field as the value written into a document.
        EXPECT_EQ(Line("vNew:=DOM create XML ref(\"r\")"), 0);
        EXPECT_EQ(Line("DOM set XML element value(vNew;[Visits]Count)"), 0);
        EXPECT_EQ(Line("DOM get XML element value(vNew;vValue)"), 0);
        EXPECT_EQ(TextVar("vValue"), "42");
        Line("DOM close XML(vNew)");
    });
}

}  // namespace
}  // namespace xml_commands_test
