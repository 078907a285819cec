// The source lexer: control runs, character pairs, word breaks and the
// engine-wide tables.
#include "language/parser/CLex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/ResourceStrings.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "tests/support/TempFolder.h"

namespace {

class CLexTest : public ::testing::Test {
protected:
    void SetUp() override { lex::UseDefaultLexerTables(); }
    void TearDown() override { lex::UseDefaultLexerTables(); }
};

CSharedString Text(const std::u16string& s) { return CSharedString(s.data(), int32_t(s.size())); }

// Every character the lexer answers, each first character translated.
std::u16string ReadTranslated(const std::u16string& s) {
    CLex lexer(Text(s));
    std::u16string out;
    while (lexer.HasChars()) {
        uint16_t c = 0;
        lexer.Advance(lexer.PeekChar(&c, 0));
        out += char16_t(lexer.TranslatePair(c));
    }
    return out;
}

TEST_F(CLexTest, ControlRunsAreInvisible) {
    // A run is its marker m and m + 1 more units.
    const std::u16string runs = {1, 5, 1, 0, 9, 2, 7, 7, 2};
    CLex only(Text(runs));
    uint16_t c = 7;
    EXPECT_EQ(only.PeekChar(&c, 0), 0);
    EXPECT_EQ(c, 0);
    EXPECT_FALSE(only.HasChars());

    CLex mixed(Text(u"a" + runs + u"b"));
    EXPECT_EQ(mixed.PeekChar(&c, 1), 11);
    EXPECT_EQ(c, 'b');
    mixed.Skip(1);
    EXPECT_EQ(mixed.PeekChar(&c, 0), 10);
    EXPECT_EQ(c, 'b');
    mixed.Skip(5);  // stops at the end
    EXPECT_EQ(mixed.GetPosition(), mixed.GetText().GetLength());

    // A run that claims more units than remain ends the text.
    CLex cut(Text(u"x\x04y"));
    cut.Skip(1);
    EXPECT_FALSE(cut.HasChars());
}

TEST_F(CLexTest, CharacterPairs) {
    const std::u16string expected = {lex::kLozenge, u'a', lex::kLessEqual, u'2', lex::kGreaterEqual, lex::kDagger};
    EXPECT_EQ(ReadTranslated(u"<>a[[2]]?"), expected);
    // The bit operators keep their question mark.
    EXPECT_EQ(ReadTranslated(u"??")[0], u'?');
    EXPECT_EQ(ReadTranslated(u"?+")[0], u'?');
    EXPECT_EQ(ReadTranslated(u"?-")[0], u'?');
    // Units above 255 never match an entry.
    EXPECT_EQ(ReadTranslated(u"\u013C>"), u"\u013C>");

    lex::SetCharPairTable({});
    EXPECT_EQ(ReadTranslated(u"<>[[?"), u"<>[[?");

    // Three-character entries, results outside the special characters, and
    // a table cut to its 60 bytes.
    std::vector<uint8_t> table = {'Z', 0, 3, 'a', 'b', 'c', 200, 0, 1, '@', 0, 0};
    table.resize(66, 0);
    table[60] = 'Q', table[62] = 1, table[63] = 'q';  // beyond what is kept
    lex::SetCharPairTable(table);
    EXPECT_EQ(lex::CharPairTable().size(), 60u);
    EXPECT_EQ(ReadTranslated(u"abcab@q"), std::u16string(u"Zab") + lex::kGuillemet + u"q");
    // An entry with a bad count is skipped.
    const uint8_t bad[] = {'Y', 0, 9, 'a', 0, 0, 'X', 0, 1, 'a', 0, 0};
    lex::SetCharPairTable(bad);
    EXPECT_EQ(ReadTranslated(u"a"), u"X");
}

TEST_F(CLexTest, WordBreaks) {
    const CLex lexer(Text(u":=x[[y]]z:a[b]c"));
    struct Case {
        char16_t c;
        int32_t skip;
        bool breaks;
    };
    // skip = characters already looked ahead: the pair is tested on the next one.
    const Case cases[] = {
        {':', 1, true},
        {':', 10, false},
        {'[', 4, true},
        {'[', 12, false},
        {']', 7, true},
        {']', 14, false},
        {' ', 0, false},
        {'!', 0, false},
        {'\'', 0, false},
        {'.', 0, false},
        {'@', 0, false},
        {'7', 0, false},
        {'"', 0, true},
        {'$', 0, true},
        {'\\', 0, true},
        {lex::kYen, 0, true},
        {lex::kLozenge, 0, true},
        {lex::kDagger, 0, true},
        {lex::kQuoteLeft, 0, true},
        {lex::kNoBreakSpace, 0, false},
        {'?', 0, true},
    };
    for (const Case& c : cases) EXPECT_EQ(lexer.IsWordBreak(c.c, c.skip), c.breaks) << char(c.c) << " " << c.skip;
}

TEST_F(CLexTest, OperatorSpellings) {
    EXPECT_EQ(lex::FindOperatorSpelling(u":="), 15);
    EXPECT_EQ(lex::FindOperatorSpelling(u"<>"), 39);
    EXPECT_EQ(lex::FindOperatorSpelling(u"<<"), 43);
    EXPECT_EQ(lex::FindOperatorSpelling(u"=<"), 0);
    EXPECT_TRUE(lex::FindOperatorLead(u'*'));
    EXPECT_FALSE(lex::FindOperatorLead(u'a'));
    EXPECT_EQ(lex::OperatorItem(lex::kDateMarkItem), u"!");
    EXPECT_EQ(lex::OperatorItem(0), u"");
    EXPECT_EQ(lex::OperatorItem(99), u"");
    EXPECT_EQ(lex::ControlKeyword(3), u"End if");
    EXPECT_EQ(lex::ControlKeyword(13), u"");
    const std::vector<std::u16string> items = {u"a", u"bb"};
    lex::SetOperatorSpellings(items);
    EXPECT_EQ(lex::FindOperatorSpelling(u"bb"), 2);
    EXPECT_EQ(lex::FindOperatorSpelling(u":="), 0);
}

TEST_F(CLexTest, LoadingWithoutResourcesUsesTheApplicationTables) {
    lex::SetCharPairTable({});
    lex::LoadLexerTables();
    EXPECT_FALSE(lex::NonRomanScriptMode());
    EXPECT_EQ(ReadTranslated(u"<>"), std::u16string(1, lex::kLozenge));
    EXPECT_EQ(lex::ControlKeyword(1), u"If");
}

void AddBytes(mac::ResType type, int16_t id, const std::vector<uint8_t>& bytes) {
    Handle h = 0;
    ASSERT_EQ(mac::PtrToHand(bytes.data(), &h, int32_t(bytes.size())), mac::noErr);
    mac::AddResourceToFile(h, type, id, reinterpret_cast<const uint8_t*>(""));
    ASSERT_EQ(mac::ResError(), mac::noErr);
}

TEST_F(CLexTest, LoadingReadsTheResourceFiles) {
    TempFolder folder("q7-lexer");
    ASSERT_TRUE(folder.Ok());
    const std::string path = folder.Join("Words.rsrc");
    mac::CreateResourceFile(path);
    const int16_t file = mac::OpenResourceFile(path);
    ASSERT_GT(file, 0);
    AddBytes(0x77326D54, 128, {215, 0, 1, '@', 0, 0, 0, 0, 0, 0, 0, 0});  // 'w2mT': @ is the interprocess mark
    AddBytes(0x53637270, 128, {1});                                       // 'Scrp': non-Roman
    AddBytes(kStringListType, lex::kControlKeywordList, {0, 1, 2, 'S', 'i'});
    ResetStringListCache();
    lex::LoadLexerTables();
    EXPECT_TRUE(lex::NonRomanScriptMode());
    EXPECT_EQ(ReadTranslated(u"@<>"), std::u16string({lex::kLozenge, u'<', u'>'}));
    EXPECT_EQ(lex::ControlKeyword(1), u"Si");
    EXPECT_EQ(lex::ControlKeyword(2), u"Else");  // items the list lacks
    mac::CloseResourceFile(file);
    ResetStringListCache();
}

}  // namespace
