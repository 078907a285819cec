// Tokens back to text: each kind's words and colour marks, the constants'
// written forms, field references through the structure's names, the
// quoted forms of what cannot be named, and parse, render, parse giving the
// same code over a thousand method lines.
#include "language/parser/CTokens2Text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/core/ConstantLists.h"
#include "engine/core/NumberText.h"
#include "engine/core/PascalStringHelpers.h"
#include "engine/core/ResourceStrings.h"
#include "engine/core/TextComparison.h"
#include "language/parser/CParser.h"
#include "language/parser/LexerTables.h"
#include "language/values/CommandLookups.h"
#include "platform/toolbox/Resources.h"
#include "tests/support/HandleBytes.h"
#include "tests/support/MethodLines.h"
#include "tests/support/StringLists.h"
#include "tests/support/TempFolder.h"

using namespace lang;

namespace {

// These names are Pascal strings: byte 0 is the character count and the text starts at byte 1 with
// no terminator, so the count must be passed on explicitly.
std::string TextName(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }
bool NameIs(const uint8_t* p, const char* text) { return TextName(p) == text; }
// The count has to fit the one length byte and the buffer must hold it plus the text: "ID" takes
// three bytes, 2, 'I', 'D'. Nothing is written after the last character.
void SetName(uint8_t* out, const char* text) {
    out[0] = uint8_t(std::strlen(text));
    std::memcpy(out + 1, text, out[0]);
}

// The structure of these tests: table 1 "Customers" (fields 1 "ID", 2
// "Name", 3 "Items", a sub-table of 1 "Qty"), table 2 "Visits" (field 1
// "Day"); titles put "T_" in front.
const char* const kCustomerFields[] = {"ID", "Name", "Items"};
int16_t StructTableCount() { return 2; }
// A table outside 1 and 2 has no fields. Together with StructTableCount this is the range the
// converter can check a reference against before it asks for a name.
int16_t StructFieldCount(int16_t table) { return table == 1 ? 3 : table == 2 ? 1 : 0; }
bool StructTableName(int16_t table, bool titles, uint8_t* out) {
    const std::string name = std::string(titles ? "T_" : "") + (table == 1 ? "Customers" : "Visits");
    SetName(out, name.c_str());
    return true;
}
bool StructFieldName(int16_t table, int16_t field, bool titles, uint8_t* out) {
    // Fields count from 1, so field 2 reads entry 1, "Name". The array is indexed without a check:
    // for table 1 the caller must stay within the 1 to 3 that StructFieldCount reports.
    const std::string name = std::string(titles ? "T_" : "") + (table == 1 ? kCustomerFields[field - 1] : "Day");
    SetName(out, name.c_str());
    return true;
}
bool StructContextFieldName(Handle, int16_t field, uint8_t* out) {
    // The hooks offer no field count for a context definition, so the range is checked here and
    // false tells the converter that the field has no name.
    if (field < 1 || field > 3) return false;
    SetName(out, kCustomerFields[field - 1]);
    return true;
}
bool StructSubFieldName(int16_t, Handle, std::span<const int16_t> path, uint8_t* out) {
    // The path starts with the field and ends with the sub-field to name: {3, 1} is Items then
    // Qty. The table is ignored, because the same hook also serves references made through a
    // context, whose table is 0.
    SetName(out, path.size() == 2 && path[0] == 3 && path[1] == 1 ? "Qty" : "");
    return true;
}

// The numbers must mirror those of the Struct functions above: the parser turns a name into a
// number here and the converter turns it back there, so a mismatch would break every round trip. 0
// means not found.
int16_t ParseFindTable(const uint8_t* name, bool) {
    return NameIs(name, "Customers") ? 1 : NameIs(name, "Visits") ? 2 : 0;
}
// The flag is written before any return, so the parser gets a definite answer even for a name that
// is not found. Only Items in table 1 can be followed by a sub-field.
int16_t ParseFindField(int16_t table, const uint8_t* name, bool, bool* subTable) {
    *subTable = table == 1 && NameIs(name, "Items");
    if (table == 2) return NameIs(name, "Day") ? 1 : 0;
    if (table != 1) return 0;
    return NameIs(name, "ID") ? 1 : NameIs(name, "Name") ? 2 : NameIs(name, "Items") ? 3 : 0;
}
// Here the path holds only the fields already resolved, {3} while Qty is looked up, whereas
// StructSubFieldName receives the finished path {3, 1}.
int16_t ParseFindSubField(int16_t table, std::span<const int16_t> path, const uint8_t* name, bool* subTable) {
    *subTable = false;
    return table == 1 && path.size() == 1 && path[0] == 3 && NameIs(name, "Qty") ? 1 : 0;
}
bool ParseFindMethod(const uint8_t* name, uint8_t, uint8_t* spelling) {
    if (!NameIs(name, "Compute fees") && !NameIs(name, "LogVisit")) return false;
    // The count is the length byte plus the characters. The match above is exact, so the spelling
    // handed back equals the name asked for.
    std::memcpy(spelling, name, size_t(name[0]) + 1);
    return true;
}

// The command names of these tests, served from a 'STR#' 8 of a resource
// file: numbers without a name stay empty.
std::vector<std::string> CommandNamesList() {
    // Command numbers count from 1 and the vector from 0, so entry 213 is command 214, True. The
    // size only has to reach past the highest named entry, 825.
    std::vector<std::string> names(830);
    names[0] = "ALERT";
    names[32] = "Current date";
    names[40] = "ALL RECORDS";
    names[213] = "True";
    names[214] = "False";
    names[499] = "Length";
    names[825] = "Get database parameter";
    return names;
}

class CTokens2TextTest : public ::testing::Test {
protected:
    void SetUp() override {
        BuildDefaultSortTables();
        lex::UseDefaultLexerTables();
        ASSERT_TRUE(fFolder.Ok());
        const std::string path = fFolder.Join("words.RSR");
        mac::CreateResourceFile(path);
        fFile = mac::OpenResourceFile(path);
        // A fatal failure in SetUp keeps the test body from running, but TearDown still runs.
        ASSERT_GT(fFile, 0);
        const uint8_t noName[1] = {0};
        mac::AddResourceToFile(test_support::MakeHandle(test_support::StringListBytes(CommandNamesList())),
                               kStringListType, kCommandNameList, noName);
        // Names read before this file was opened could still be held, so both the list cache and
        // the command index are dropped after the resource is added and before anything is looked
        // up.
        ResetStringListCache();
        ReleaseCommandNameIndex();

        // Two sets of hooks are installed, one for writing and one for parsing. They share the
        // table and field counts, which keeps both directions on the same structure.
        TokenTextHooks text;
        text.tableCount = StructTableCount;
        text.fieldCount = StructFieldCount;
        text.tableName = StructTableName;
        text.fieldName = StructFieldName;
        text.contextFieldName = StructContextFieldName;
        text.subFieldName = StructSubFieldName;
        SetTokenTextHooks(text);
        ParserLookupHooks parse;
        parse.findTable = ParseFindTable;
        parse.findField = ParseFindField;
        parse.findSubField = ParseFindSubField;
        parse.tableCount = StructTableCount;
        parse.fieldCount = StructFieldCount;
        parse.findMethod = ParseFindMethod;
        SetParserLookupHooks(parse);
    }
    void TearDown() override {
        // The index and the cache were filled from this test's file, so both are emptied around
        // closing it and the next test reads its own names.
        ReleaseCommandNameIndex();
        mac::CloseResourceFile(fFile);
        ResetStringListCache();
    }

    // The length is passed explicitly, so control characters such as those of the colour marks
    // stay in the result and can be compared.
    static std::u16string U(const CSharedString& s) { return std::u16string(s.GetChars(), size_t(s.GetLength())); }

    // One token's text without its colour mark, and its category.
    static std::u16string Text(const CodeToken& token, int32_t* category = nullptr, Handle context = 0) {
        CTokens2Text converter(context);
        CSharedString out;
        converter.TokenText(token, out);
        // The test for empty runs before the marks are stripped, so -1 means that not even a
        // colour mark was written. The style is asked for after the conversion because it belongs
        // to the token just converted.
        if (category) *category = out.IsEmpty() ? -1 : converter.Style();
        return U(out.StripControlRuns());
    }

    // The code is taken out of the parser, so the caller owns the handle and must dispose of it.
    static CodeHandle Parse(const std::u16string& source) {
        CParser parser(1);
        parser.Tokenize(0, CSharedString(source.data(), int32_t(source.size())), 0, nullptr);
        return parser.TakeCode();
    }

    // The converter only reads the code: callers go on using the handle afterwards and dispose of
    // it themselves.
    static std::u16string Render(CodeHandle code) {
        CTokens2Text converter(code, 0);
        CSharedString out;
        converter.GetText(out);
        return U(out.StripControlRuns());
    }

    // Only the used token bytes are copied. The header and any spare room behind the tokens are
    // left out, so two codes compare equal when their tokens do, however their blocks were
    // allocated.
    static std::vector<uint8_t> Tokens(CodeHandle code) {
        const uint8_t* data = mac::HandleData(code);
        return std::vector<uint8_t>(data + kCodeHeaderSize, data + kCodeHeaderSize + CodeUsedBytes(code));
    }

    TempFolder fFolder{"tokens2text"};
    int16_t fFile = 0;
};

TEST_F(CTokens2TextTest, ConstantsAndMarks) {
    // Byte 0 is the count: three characters follow, a tab, a quote and the value 1. The first two
    // have short escapes and the last is written in hexadecimal as \x01.
    const uint8_t text[] = {3, '\t', '"', 1};
    const uint8_t plain[] = {4, 'a', '\\', 'b', 13};
    struct Case {
        CodeToken token;
        std::u16string text;
        int32_t category;
    };
    // Long constants take four hexadecimal digits when they fit and eight otherwise: 31 is 0x001F,
    // 65536 needs a fifth digit and becomes 0x00010000, and -1 shows its 32-bit pattern.
    // References without a known name are written as owner;index between U+2018 quotes, with a k
    // in front for constants. Some operators get no-break spaces around them and others, such as /
    // and ~, none. Tokens with no written form give an empty text and category -1.
    const Case cases[] = {
        {MakeLongConstant(31), u"0x001F", kCategoryPlain},
        {MakeLongConstant(65536), u"0x00010000", kCategoryPlain},
        {MakeLongConstant(-1), u"0xFFFFFFFF", kCategoryPlain},
        {MakeTextConstant(text), u"\"\\t\\\"\\x01\"", kCategoryPlain},
        {MakeTextConstant(plain), u"\"a\\\\b\\r\"", kCategoryPlain},
        {MakeRealConstant(1.5), u"1.5", kCategoryPlain},
        {MakeInt64Constant(5), u"", -1},
        {MakeParameterToken(kIndirectParameter), u"$", kCategoryParameter},
        {MakeParameterToken(12), u"$12", kCategoryParameter},
        {MakeParameterToken(kBareParameter), u"$0", kCategoryParameter},
        {MakeEncodedReferenceToken(tkPluginCommand, 14000, 3), u"\u201814000;3\u2018 ", kCategoryPluginCommand},
        {MakeEncodedReferenceToken(tkConstantName, 15, 2), u"\u2018k15;2\u2018 ", kCategoryConstantName},
        {MakeCommandToken(214), u"True", kCategoryCommand},
        {MakeCommandToken(0), u"", -1},
        {MakeCommandToken(3), u"", -1},  // a number the list does not name
        {MakeKindToken(tkEndIf), u"End if ", kCategoryKeyword},
        {MakeKindToken(tkPointer), u"->", kCategoryPlain},
        {MakeKindToken(tkOpenCharRef), u"[[", kCategoryPlain},
        {MakeKindToken(tkEnd), u"", -1},
        {MakeKindToken(tkNeverWritten), u"", -1},
        {MakeOperatorToken(kOpAnd), u"\u00A0&\u00A0", kCategoryPlain},
        {MakeOperatorToken(kOpTilde), u"~", kCategoryPlain},
        {MakeOperatorToken(kOpBitTest), u"\u00A0??\u00A0", kCategoryPlain},
        {MakeOperatorToken(kOpDivide), u"/", kCategoryPlain},
        {MakeOperatorToken(25), u"", -1},
    };
    for (const Case& c : cases) {
        // -2 is neither a category nor the -1 for empty text, so a result that was never stored
        // fails the check.
        int32_t category = -2;
        EXPECT_EQ(Text(c.token, &category), c.text) << int(c.token.Kind());
        EXPECT_EQ(category, c.category) << int(c.token.Kind());
    }
}

TEST_F(CTokens2TextTest, TwoByteCharactersAreNeverEscaped) {
    // On a double-byte system 0x81 leads a character whose second byte is
    // a backslash; a backslash of its own is still escaped.
    NumberTextState().doubleByteSystem = true;
    // The hook makes 0x81 the one lead byte, so the first backslash of the text belongs to a
    // character and the second stands alone.
    TextHooks hooks;
    hooks.isLeadByte = [](const uint8_t* p) { return *p == 0x81; };
    SetTextHooks(hooks);
    const uint8_t text[] = {3, 0x81, '\\', '\\'};
    CTokens2Text converter(0);
    CSharedString out;
    converter.TokenText(MakeTextConstant(text), out);
    uint8_t written[256];
    out.StripControlRuns().ToMacPString(written, 256);
    // Six bytes are expected: a quote, 0x81, its backslash unchanged, the lone backslash doubled,
    // and a quote. The comparison is made on bytes so that the pair is seen as it is stored.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(written + 1), written[0]), "\"\x81\\\\\\\"");
    // The hooks and the double-byte flag are shared state and would change how later tests treat
    // text. The check above is not fatal, so these resets run even when it fails.
    SetTextHooks(TextHooks());
    NumberTextState().doubleByteSystem = false;
}

TEST_F(CTokens2TextTest, EachTokenIsPrecededByItsColourMark) {
    uint8_t name[] = {1, 'x'};
    CTokens2Text converter(0);
    CSharedString out;
    converter.TokenText(MakeNameToken(tkInterprocessVariable, name), out);
    // A mark is three characters, a style value between two characters of value 1. The token's
    // text follows, here with the <> that an interprocess variable gets in front.
    EXPECT_EQ(U(out), std::u16string(u"\x01\x0D\x01<>x"));
    converter.TokenText(MakeNameToken(tkMethodCall, name), out);
    // The same string is passed again and holds only the new token, so TokenText replaces its
    // contents rather than adding to them.
    EXPECT_EQ(U(out), std::u16string(u"\x01\x05\x01x "));
}

TEST_F(CTokens2TextTest, ConstantNamesFromTheConstantsList) {
    const uint8_t noName[1] = {0};
    // The numbers after the colons run against the order of the entries. Index 2 must therefore
    // give the second entry, "Is real", and not the one ending in :2; the colon and what follows
    // are not written.
    mac::AddResourceToFile(test_support::MakeHandle(test_support::StringListBytes({"Is text:2", "Is real:1"})),
                           kConstantListType, 15, noName);
    EXPECT_EQ(Text(MakeEncodedReferenceToken(tkConstantName, 15, 2)), u"Is real ");
    // An entry the list does not have stays a reference the parser reads.
    EXPECT_EQ(Text(MakeEncodedReferenceToken(tkConstantName, 15, 3)), u"\u2018k15;3\u2018 ");
}

TEST_F(CTokens2TextTest, FieldReferences) {
    // The token keeps the sub-field path apart from its field: field 3 with the path {1} is
    // Items'Qty.
    const int16_t qty[] = {1};
    struct Case {
        CodeToken token;
        Handle context;
        std::u16string text;
        int32_t category;
    };
    const Handle context = 7;  // any non-null definition
    // MakeFieldToken takes the field first and the table second. A field out of range, 9 or 0,
    // still writes the table but in the invalid category, while an unknown table writes nothing.
    // Table 0 means a field of the context, so the same token gives "Name" with a context and
    // nothing without one.
    const Case cases[] = {
        {MakeFieldToken(2, 1, 0, nullptr), 0, u"[Customers]Name", kCategoryField},
        {MakeFieldToken(3, 1, 1, qty), 0, u"[Customers]Items'Qty", kCategoryField},
        {MakeFieldToken(9, 1, 0, nullptr), 0, u"[Customers]", kCategoryInvalidField},
        {MakeFieldToken(0, 2, 0, nullptr), 0, u"[Visits]", kCategoryInvalidField},
        {MakeFieldToken(1, 5, 0, nullptr), 0, u"", -1},
        {MakeFieldToken(1, -1, 0, nullptr), 0, u"", -1},
        {MakeFieldToken(2, 0, 0, nullptr), context, u"Name", kCategoryField},
        {MakeFieldToken(3, 0, 1, qty), context, u"Items'Qty", kCategoryField},
        {MakeFieldToken(2, 0, 0, nullptr), 0, u"", -1},
    };
    for (const Case& c : cases) {
        int32_t category = -2;
        EXPECT_EQ(Text(c.token, &category, c.context), c.text);
        EXPECT_EQ(category, c.category);
    }
    CTokens2Text titled(0);
    // Titles apply to both halves of the reference, the table and the field.
    titled.SetUseTitles(true);
    CSharedString out;
    titled.TokenText(MakeFieldToken(2, 1, 0, nullptr), out);
    EXPECT_EQ(U(out.StripControlRuns()), u"[T_Customers]T_Name");
}

TEST_F(CTokens2TextTest, PluginCommandsByNameWhenLoaded) {
    PluginSource plugins;
    plugins.packageCount = [] { return int16_t(1); };
    plugins.package = [](int16_t, PackageInfo* out) {
        *out = PackageInfo{14000, 1, 0};
        return true;
    };
    plugins.commandCount = [] { return int16_t(3); };
    plugins.command = [](int16_t position, uint8_t* name, int16_t* package) {
        // Only position 3 has a name of its own, so a lookup one place off would show as PL_Other.
        SetName(name, position == 3 ? "PL_Draw" : "PL_Other");
        *package = 1;
        return true;
    };
    SetPluginSource(plugins);
    EXPECT_EQ(Text(MakeEncodedReferenceToken(tkPluginCommand, 14000, 3)), u"PL_Draw ");
    // The package is known but has only three commands, so index 4 falls back to the quoted
    // reference.
    EXPECT_EQ(Text(MakeEncodedReferenceToken(tkPluginCommand, 14000, 4)), u"\u201814000;4\u2018 ");
    // A plug-in command token can also carry its name. PL_Go is not among the source's commands,
    // so the text must come from the token itself.
    const uint8_t name[] = {5, 'P', 'L', '_', 'G', 'o'};
    EXPECT_EQ(Text(MakeNameToken(tkPluginCommand, name)), u"PL_Go ");
}

TEST_F(CTokens2TextTest, CommentsAndWholeCode) {
    // An empty code gives an empty text.
    const CodeHandle empty = NewCodeHandle();
    EXPECT_EQ(Render(empty), u"");
    mac::DisposeHandle(empty);
    // A long comment is split in two tokens but written as one comment.
    const std::u16string comment(120, u'c');
    const CodeHandle code = Parse(u"a:=1`" + comment);
    // The source has no space before the comment, yet the writer puts two no-break spaces there.
    // The 120 characters come back after a single backquote although they were stored in two
    // pieces.
    EXPECT_EQ(Render(code), u"a:=1\u00A0\u00A0`" + comment);
    // The text is converted once; later calls give the same text.
    CTokens2Text converter(code, 0);
    CSharedString first, second;
    converter.GetText(first);
    converter.GetText(second);
    EXPECT_EQ(U(first), U(second));
    mac::DisposeHandle(code);
}

TEST_F(CTokens2TextTest, TheTrueWordParsesToItsCommandAndBack) {
    const CodeHandle code = Parse(u"True");
    // The offset is both input and output: reading starts at it and moves it past the token.
    int16_t offset = 0;
    CodeToken token;
    ReadCodeToken(code, token, offset);
    EXPECT_EQ(token.Kind(), tkCommand);
    EXPECT_EQ(token.Word(kTokOffCommand), 214);
    EXPECT_EQ(Render(code), u"True");
    mac::DisposeHandle(code);
}

// With the program's own command names and no resource file open.
TEST(ProgramWords, TheTrueWordParsesToItsCommandAndBack) {
    // This test does not use the fixture, so it builds the sort tables itself and clears the list
    // cache to make the names load afresh.
    BuildDefaultSortTables();
    ResetStringListCache();
    CParser parser(1);
    parser.Tokenize(0, CSharedString(u"True"), 0, nullptr);
    const CodeHandle code = parser.TakeCode();
    int16_t offset = 0;
    CodeToken token;
    ReadCodeToken(code, token, offset);
    EXPECT_EQ(token.Kind(), tkCommand);
    EXPECT_EQ(token.Word(kTokOffCommand), 214);
    CTokens2Text converter(code, 0);
    CSharedString out;
    converter.GetText(out);
    const CSharedString plain = out.StripControlRuns();
    EXPECT_EQ(std::u16string(plain.GetChars(), size_t(plain.GetLength())), u"True");
    mac::DisposeHandle(code);
    // The index built here holds the program's own names; releasing it lets the next test build
    // one from its own list.
    ReleaseCommandNameIndex();
}

TEST_F(CTokens2TextTest, PlainTextForTheDebugger) {
    const CodeHandle code = Parse(u"[Customers]Name#\"x\"");
    Handle text = 0;
    int32_t length = 0;
    // The call hands over a new handle that the caller disposes of. The text is single bytes
    // without colour marks, so nothing is stripped here, and its length comes back separately.
    ASSERT_TRUE(CodeToPlainText(0, code, &text, &length));
    ASSERT_NE(text, 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(mac::HandleData(text)), size_t(length)),
              "[Customers]Name#\"x\"");
    mac::DisposeHandle(text);
    mac::DisposeHandle(code);
}

TEST_F(CTokens2TextTest, ParseRenderParseIsTheIdentity) {
    // The fixed seed repeats the same random sequence on each run, so a line that fails can be met
    // again.
    std::mt19937 rng(30);
    for (int i = 0; i < 1000; ++i) {
        const std::u16string line = test_support::RandomMethodLine(rng);
        const CodeHandle first = Parse(line);
        ASSERT_NE(first, 0u);
        const std::u16string rendered = Render(first);
        const CodeHandle second = Parse(rendered);
        ASSERT_NE(second, 0u);
        // The tokens are compared and not the texts, because rendering may change spacing: a:=1
        // followed by a comment gains two no-break spaces. What must hold is that parsing the
        // rendered text gives the very same token bytes.
        EXPECT_EQ(Tokens(first), Tokens(second))
            << std::string(line.begin(), line.end()) << " -> " << std::string(rendered.begin(), rendered.end());
        mac::DisposeHandle(first);
        mac::DisposeHandle(second);
    }
}

}  // namespace
