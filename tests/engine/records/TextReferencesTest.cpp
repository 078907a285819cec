// References in texts and entry placeholders.
#include "engine/records/TextReferences.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/records/RecordLanguageHooks.h"
#include "tests/support/RecordStateWorld.h"

namespace text_references_test {

using W = RecordStateWorld;

// The handle holds exactly the characters, with neither a length byte nor a terminator. The caller
// disposes it.
Handle Text(const std::string& s) {
    Handle h = mac::NewHandle(int32_t(s.size()));
    std::memcpy(mac::HandleData(h), s.data(), s.size());
    return h;
}
// The length comes from the handle itself, so a text that grew or shrank in place is read back at
// its new size.
std::string Read(Handle h) {
    return std::string(reinterpret_cast<char*>(mac::HandleData(h)), size_t(mac::GetHandleSize(h)));
}

// The static inside a function lets the hooks, which capture nothing, leave the last name asked
// for where a test can read it.
std::string& LastVariable() {
    static std::string name;
    return name;
}

class TextReferencesTest : public ::testing::Test {
protected:
    void SetUp() override {
        RecordLanguageHooks hooks;
        hooks.getVariable = [](const uint8_t* name, bool interprocess, RecordVariableValue* out) {
            // The name arrives as a Pascal string with its length in byte 0. It is noted before
            // the refusal below, so a test can also see a name that was not found.
            LastVariable() =
                std::string(interprocess ? "<>" : "") + std::string(reinterpret_cast<const char*>(name + 1), name[0]);
            if (LastVariable() != "v" && LastVariable() != "<>shared") return false;
            out->type = 9;
            out->number = LastVariable() == "v" ? 42 : 7;
            return true;
        };
        // The text is changed in place and its length byte rewritten: "42" with the format "###"
        // becomes "(42|###)", 8 characters. The result has to stay within the 255 that byte 0 can
        // count.
        hooks.applyNumberFormat = [](uint8_t* text, const uint8_t* format) {
            // "#" formats: wraps the number so the format shows.
            std::string t = "(" + std::string(reinterpret_cast<char*>(text + 1), text[0]) + "|" +
                            std::string(reinterpret_cast<const char*>(format + 1), format[0]) + ")";
            text[0] = uint8_t(t.size());
            std::memcpy(text + 1, t.data(), t.size());
        };
        SetRecordLanguageHooks(hooks);
    }
    RecordStateWorld fWorld;
};

TEST_F(TextReferencesTest, VariablesAreExpandedAndUnknownReferencesRemoved) {
    struct Case {
        const char* text;
        const char* expanded;
    };
    // No definitions and no record buffer are passed, so these cases rest on the variable hook
    // alone. A '<' that is never closed stays as plain text, while a closed reference the hook
    // refuses disappears: "x<nope>y" becomes "xy".
    for (const Case& c :
         {Case{"a <v> b", "a 42 b"}, Case{"<v;###>", "(42|###)"}, Case{"x<nope>y", "xy"}, Case{"<<>shared>", "7"},
          Case{"open < only", "open < only"}, Case{"<v><v>", "4242"}, Case{"<a<b>c> end", " end"}}) {
        Handle h = Text(c.text);
        ExpandTextReferences(h, 0, 0);
        EXPECT_EQ(Read(h), c.expanded) << c.text;
        mac::DisposeHandle(h);
    }
    // A nested tag is one reference whose text keeps the inner brackets.
    Handle h = Text("<a<b>c>");
    ExpandTextReferences(h, 0, 0);
    EXPECT_EQ(LastVariable(), "a<b>c");
    mac::DisposeHandle(h);
}

TEST_F(TextReferencesTest, TagsAreCountedFoundAndRemoved) {
    Handle h = Text("<a> < <b> c <");
    // Four '<' stand in the text, but the last has no '>' behind it and is not counted.
    EXPECT_EQ(CountTags(h), 3);
    // Removal takes "<a>" and then the whole stretch "< <b>", so two stretches go although three
    // tags were counted. The spaces around them stay, which leaves two in front of the c.
    RemoveTags(h);
    EXPECT_EQ(Read(h), "  c <");
    EXPECT_TRUE(HasTag(reinterpret_cast<const uint8_t*>("x<y>"), 4));
    // Both brackets are present here, but the '>' comes before the '<', so they form no tag.
    EXPECT_FALSE(HasTag(reinterpret_cast<const uint8_t*>(">x<"), 3));
    // Two bytes go in at offset 1 of a 5-byte text, and the answer is the new size, 7.
    EXPECT_EQ(InsertBytesInHandle(2, reinterpret_cast<const uint8_t*>("ZZ"), h, 1), 7);
    EXPECT_EQ(Read(h), " ZZ c <");
    mac::DisposeHandle(h);
}

TEST_F(TextReferencesTest, TwoNumberPlaceholdersOfOneNewRecordDrawOneNumber) {
    SetTableSequenceCounter(W::kTable, 41);
    // The counter stands at 41 and the record is new, so the first placeholder draws 42. The
    // second finds that number already drawn for this record and repeats it, and the counter stays
    // at 42.
    LoadRecordAsCurrent(kNewRecord, W::kTable, false, false, 0, 0, 0);
    uint8_t first[256] = {4, 'n', '#', 'N', '!'};
    uint8_t second[256] = {2, '#', 'n'};
    EXPECT_EQ(ExpandEntryPlaceholder(first, W::Definitions(), W::kTable), 2);
    EXPECT_EQ(ExpandEntryPlaceholder(second, 0, W::kTable), 2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(first + 1), first[0]), "n42!");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(second + 1), second[0]), "42");
    EXPECT_EQ(TableSequenceCounter(W::kTable), 42);
    // The next new record draws the next number.
    LoadRecordAsCurrent(kNewRecord, W::kTable, false, false, 0, 0, 0);
    uint8_t third[256] = {2, '#', 'N'};
    ExpandEntryPlaceholder(third, W::Definitions(), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(third + 1), third[0]), "43");
    uint8_t date[256] = {2, '#', 'd'};
    EXPECT_EQ(ExpandEntryPlaceholder(date, 0, W::kTable), 4);
    uint8_t time[256] = {2, '#', 'H'};
    EXPECT_EQ(ExpandEntryPlaceholder(time, 0, W::kTable), 11);
}

TEST_F(TextReferencesTest, FieldReferencesWhileADatabaseIsOpen) {
    // The hooks in place are copied and only one is added, so those from SetUp stay installed.
    RecordLanguageHooks hooks = GetRecordLanguageHooks();
    hooks.databaseOpen = [] { return true; };
    SetRecordLanguageHooks(hooks);
    W::AddRecord(-17, 2.5, 9, "Ann");
    LoadRecordAsCurrent(0, W::kTable, false, false, 0, 0, 0);
    // The buffer is taken after the load, when it holds record 0. It belongs to the table's entry,
    // so the test does not dispose it.
    const Handle buffer = TableEntryOf(W::kTable)->recordBuffer;
    // A bare number is a field of the current table and "[1]2" names the table first. The unknown
    // table 9 leaves nothing, and "<v>", which gives 42 in the variable test, is empty here.
    for (auto [text, expanded] : {std::pair{"<1>/<4>", "-17/Ann"}, std::pair{"<[1]2>", "2.5"},
                                  std::pair{"<3;##>", "(9|##)"}, std::pair{"<[9]1>", ""}, std::pair{"<v>", ""}}) {
        Handle h = Text(text);
        ExpandTextReferences(h, W::Definitions(), buffer);
        EXPECT_EQ(Read(h), expanded) << text;
        mac::DisposeHandle(h);
    }
}

}  // namespace text_references_test
