// Words through the language's own lookups (built-in commands from a
// command-name list, project methods with their sorted index, plug-in
// commands, the control keywords) and a constant hook: names that begin
// with digits or differ from a word only in case are found before a word
// is read as a number or a variable, with the collation deciding by the
// first characters and without it, and after a table changes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/ResourceStrings.h"
#include "engine/core/TextComparison.h"
#include "language/parser/CParser.h"
#include "language/parser/LexerTables.h"
#include "language/values/CommandLookups.h"
#include "platform/toolbox/Resources.h"
#include "tests/support/HandleBytes.h"
#include "tests/support/StringLists.h"
#include "tests/support/TempFolder.h"
#include "toolbox/intl/VIntlMgr.h"
#include "toolbox/intl/registry/VIntlRegistry.h"

using namespace lang;

namespace parser_name_lookups {
namespace {

using Bytes = std::vector<uint8_t>;

std::string Name(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

Bytes MethodEntries(const std::vector<std::string>& names) {
    Bytes b(names.size() * kMethodEntrySize);
    for (size_t i = 0; i < names.size(); ++i) {
        uint8_t* entry = b.data() + i * kMethodEntrySize;
        entry[0] = uint8_t(names[i].size());
        std::memcpy(entry + 1, names[i].data(), names[i].size());
        const int16_t id = int16_t(i + 1);
        std::memcpy(entry + kMethodOffId, &id, 2);
    }
    return b;
}

struct World {
    static inline Handle methods = 0;
    static inline int16_t methodCount = 0;
    static inline std::vector<std::string> pluginCommands;
};

bool FindConstant(uint8_t* payload) {
    // Answered by name: a constant of a shared list.
    return Name(payload) == "6 Pi" || Name(payload) == "Pi";
}

struct Word {
    const char16_t* text;
    uint8_t kind;
    const char* name;  // the method's spelling or the variable's name, when it has one
    double number;
    // Found only where the collation ignores case, as the manager's does.
    bool anyCase = false;
};

class CParserNameLookups : public ::testing::Test {
protected:
    void SetUp() override {
        BuildDefaultSortTables();
        lex::UseDefaultLexerTables();
        ASSERT_TRUE(fFolder.Ok());
        const std::string path = fFolder.Join("names.RSR");
        mac::CreateResourceFile(path);
        fFile = mac::OpenResourceFile(path);
        ASSERT_GT(fFile, 0);
        const uint8_t noName[1] = {0};
        mac::AddResourceToFile(test_support::MakeHandle(test_support::StringListBytes({"ALERT", "9 Lives", "Abs"})),
                               kStringListType, kCommandNameList, noName);
        ResetStringListCache();
        SetCommandNameListId(kCommandNameList);
        ReleaseCommandNameIndex();

        UseMethods({"7", "2 Tables", "alpha", "x1"});
        SetMethodSource({[] { return World::methods; }, [] { return World::methodCount; }, nullptr});
        BuildMethodIndexes(true);

        World::pluginCommands = {"3D Area", "PL Do"};
        PluginSource plugins;
        plugins.packageCount = [] { return int16_t(1); };
        plugins.package = [](int16_t, PackageInfo* out) {
            *out = PackageInfo{11000, 1, 0};
            return true;
        };
        plugins.commandCount = [] { return int16_t(World::pluginCommands.size()); };
        plugins.command = [](int16_t position, uint8_t* name, int16_t* package) {
            const std::string& c = World::pluginCommands.at(size_t(position - 1));
            name[0] = uint8_t(c.size());
            std::memcpy(name + 1, c.data(), c.size());
            *package = 1;
            return true;
        };
        SetPluginSource(plugins);
        std::vector<std::u16string> keywords;
        for (int16_t k = 1; k <= lex::kControlKeywordCount; ++k) keywords.push_back(lex::ControlKeyword(k));
        keywords[0] = u"5 if";
        lex::SetControlKeywords(keywords);
        ParserLookupHooks hooks;
        hooks.findConstant = FindConstant;
        SetParserLookupHooks(hooks);
        // The program's collation, as the started system has it.
        fManager = CreateIntlRegistry(1033);
        ASSERT_NE(fManager, nullptr);
    }
    void TearDown() override {
        SetDefaultIntlMgr(fManager);
        DisposeIntlRegistry();
        SetParserLookupHooks({});
        lex::UseDefaultLexerTables();
        ReleasePluginCommandIndex();
        SetPluginSource({});
        BuildMethodIndexes(false);
        SetMethodSource({});
        mac::DisposeHandle(World::methods);
        World::methods = 0;
        ReleaseCommandNameIndex();
        mac::CloseResourceFile(fFile);
        ResetStringListCache();
    }
    static void UseMethods(const std::vector<std::string>& names) {
        if (World::methods) mac::DisposeHandle(World::methods);
        World::methods = test_support::MakeHandle(MethodEntries(names));
        World::methodCount = int16_t(names.size());
    }
    static CodeToken Only(const std::u16string& text) {
        CParser parser(1);
        parser.Tokenize(0, CSharedString(text.data(), int32_t(text.size())), 0, nullptr);
        EXPECT_EQ(parser.TokenCount(), 1) << std::string(text.begin(), text.end());
        CodeHandle code = parser.TakeCode();
        CodeToken token;
        int16_t offset = 0;
        ReadCodeToken(code, token, offset);
        mac::DisposeHandle(code);
        return token;
    }
    static void Expect(const Word& w) {
        const std::u16string text(w.text);
        SCOPED_TRACE(std::string(text.begin(), text.end()));
        const CodeToken token = Only(text);
        ASSERT_EQ(token.Kind(), w.kind);
        if (w.kind == tkConstant) {
            EXPECT_EQ(token.Real(), w.number);
        }
        if (w.kind == tkMethodCall || w.kind == tkProcessVariable) {
            EXPECT_EQ(Name(token.PString(kTokOffName)), w.name);
        }
        if (w.kind == tkCommand) {
            EXPECT_EQ(token.Word(kTokOffCommand), int16_t(w.number));
        }
    }

    TempFolder fFolder{"parsernames"};
    int16_t fFile = 0;
    VIntlMgr* fManager = nullptr;
};

// Each word reads the same whether the collation lets the lookups pass over
// tables by first characters (with the manager) or every table is searched
// (without it).
TEST_F(CParserNameLookups, NamesBeginningWithDigitsComeBeforeNumbers) {
    const Word words[] = {
        {u"7", tkMethodCall, "7", 0},
        {u"2 Tables", tkMethodCall, "2 Tables", 0},
        {u"2", tkConstant, "", 2},
        {u"ALPHA", tkMethodCall, "alpha", 0, true},
        {u"X1", tkMethodCall, "x1", 0, true},
        {u"x2", tkProcessVariable, "x2", 0},
        {u"3D Area", tkPluginCommand, "", 0},
        {u"3", tkConstant, "", 3},
        {u"9 lives", tkCommand, "", 2, true},
        {u"abs", tkCommand, "", 3, true},
        {u"9 Lives", tkCommand, "", 2},
        {u"Abs", tkCommand, "", 3},
        {u"9", tkConstant, "", 9},
        {u"5 IF", tkIf, "", 0, true},
        {u"5 if", tkIf, "", 0},
        {u"5", tkConstant, "", 5},
        {u"6 Pi", tkConstantName, "", 0},
        {u"Pi", tkConstantName, "", 0},
        {u"12abc", tkProcessVariable, "12abc", 0},
        {u"123456789012345", tkConstant, "", 123456789012345.0},
        {u"1234567890123456789", tkConstant, "", 1234567890123456789.0},
        {u"007", tkConstant, "", 7},
        {u"1.5", tkConstant, "", 1.5},
        {u"While", tkWhile, "", 0},
    };
    for (const char* how : {"by first characters", "every table searched"}) {
        SCOPED_TRACE(how);
        if (std::string(how) == "every table searched") SetDefaultIntlMgr(nullptr);
        EXPECT_EQ(AsciiInitialsDecideEquality(), std::string(how) == "by first characters");
        for (const Word& w : words)
            if (!w.anyCase || AsciiInitialsDecideEquality()) Expect(w);
    }
}

// A word read as a number while no name began like it names what a
// changed table now holds, and a number again once the name is gone.
TEST_F(CParserNameLookups, ATableChangedAfterAParseIsSearchedAgain) {
    for (const char16_t* word : {u"8", u"4", u"1"}) Expect({word, tkConstant, "", double(word[0] - u'0')});
    UseMethods({"7", "8"});
    BuildMethodIndexes(true);
    World::pluginCommands.push_back("4");
    ReleasePluginCommandIndex();
    std::vector<std::u16string> keywords;
    for (int16_t k = 1; k <= lex::kControlKeywordCount; ++k) keywords.push_back(lex::ControlKeyword(k));
    keywords[8] = u"1";
    lex::SetControlKeywords(keywords);
    Expect({u"8", tkMethodCall, "8", 0});
    Expect({u"4", tkPluginCommand, "", 0});
    Expect({u"1", tkFor, "", 0});
    Expect({u"2 Tables", tkProcessVariable, "2 Tables", 0});
    UseMethods({"7"});
    BuildMethodIndexes(true);
    Expect({u"8", tkConstant, "", 8});
}

// Code made for running alone (no token list, no display text) is the
// code of a whole parse, byte for byte, errors and all.
TEST_F(CParserNameLookups, CodeOnlyIsTheWholeParsesCode) {
    for (const char16_t* text : {u"1+1", u"7($x;\"text\")", u"If (ALPHA=2 Tables)", u"ALERT(\"a\"+\"b\") ` note",
                                 u"9 lives(!2024-01-01!;†10:00:00†)", u"x?", u"[Missing]Field", u"3D Area(5)"}) {
        const std::u16string source(text);
        SCOPED_TRACE(std::string(source.begin(), source.end()));
        Bytes codes[2];
        int16_t errors[2] = {};
        for (int only = 0; only < 2; ++only) {
            CParser parser(1);
            parser.SetCodeOnly(only == 1);
            errors[only] = parser.Tokenize(0, CSharedString(source.data(), int32_t(source.size())), 0, nullptr);
            EXPECT_EQ(parser.TokenCount() == 0, only == 1);
            CodeHandle code = parser.TakeCode();
            ASSERT_NE(code, 0u);
            codes[only].assign(mac::HandleData(code), mac::HandleData(code) + mac::GetHandleSize(code));
            mac::DisposeHandle(code);
        }
        EXPECT_EQ(errors[0], errors[1]);
        EXPECT_EQ(codes[0], codes[1]);
    }
}

}  // namespace
}  // namespace parser_name_lookups
