// The lexer's tables come from resource texts: the program's own operator
// list, keywords and character pairs, which a database's lists override.
#include <gtest/gtest.h>

#include <string>

#include "language/parser/LexerTables.h"

namespace {

TEST(LexerTables, TheProgramsOwnTablesAreRead) {
    lex::ResetLexerTables();
    EXPECT_EQ(lex::OperatorItem(15), u":=");
    EXPECT_EQ(lex::OperatorItem(24), u"±");
    EXPECT_EQ(lex::OperatorItem(13), u"");
    EXPECT_EQ(lex::OperatorItem(46), u"??");
    EXPECT_EQ(lex::ControlKeyword(1), u"If");
    EXPECT_EQ(lex::ControlKeyword(12), u"Until");
    EXPECT_EQ(lex::FindOperatorSpelling(u"<="), 28);
    EXPECT_TRUE(lex::FindOperatorLead(u'§'));
    const auto pairs = lex::CharPairTable();
    ASSERT_EQ(pairs.size(), 30u);
    EXPECT_EQ(pairs[0], 160);
    EXPECT_EQ(pairs[3], '?');
    EXPECT_EQ(pairs[24], 0);  // the end of the table
    EXPECT_FALSE(lex::NonRomanScriptMode());
    lex::UseDefaultLexerTables();
    EXPECT_EQ(lex::ControlKeyword(6), u"Case of");
    EXPECT_EQ(lex::CharPairTable().size(), 30u);
}

}  // namespace
