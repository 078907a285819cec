// The parser: literals, operators, words and their classification, the
// display text, and input that is malformed or random.
#include "language/parser/CParser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/core/TextComparison.h"
#include "platform/toolbox/Memory.h"

using namespace lang;

namespace {

// The string is Pascal style: byte 0 holds the length and the characters follow without a
// terminator, so a zero byte inside the text is kept.
std::string Name(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

bool Is(const uint8_t* p, const char* text) { return Name(p) == text; }

// A small structure: table 1 "Customers" with fields 1 "ID", 2 "Name" and
// 3 "Items" (a sub-table whose field 1 is "Qty" and 2 "Parts", a sub-table
// holding field 1 "Code").
int16_t FindTable(const uint8_t* name, bool) { return Is(name, "Customers") ? 1 : 0; }
// A result of 0 means not found. The sub-table flag is written only for table 1, and it is true
// for "Items" alone, which is what lets a path go on below that field.
int16_t FindField(int16_t table, const uint8_t* name, bool, bool* subTable) {
    if (table != 1) return 0;
    *subTable = Is(name, "Items");
    return Is(name, "ID") ? 1 : Is(name, "Name") ? 2 : Is(name, "Items") ? 3 : 0;
}
// The context handle is ignored here, so the tests can pass a made-up value such as Handle(1). The
// table is set to 1 even when the name turns out not to be a field.
int16_t FindContextField(Handle, const uint8_t* name, bool useTitles, int16_t* table, bool* subTable) {
    *table = 1;
    return FindField(1, name, useTitles, subTable);
}
// The path holds the field numbers passed so far, outermost first, and must have at least one
// entry because path[0] is read at once. {3} searches the fields of Items and {3, 2} those of
// Parts; a path that starts elsewhere or goes deeper finds nothing.
int16_t FindSubField(int16_t table, std::span<const int16_t> path, const uint8_t* name, bool* subTable) {
    *subTable = false;
    if (table != 1 || path[0] != 3) return 0;
    if (path.size() == 1) {
        *subTable = Is(name, "Parts");
        return Is(name, "Qty") ? 1 : Is(name, "Parts") ? 2 : 0;
    }
    return path.size() == 2 && path[1] == 2 && Is(name, "Code") ? 1 : 0;
}
int16_t TableCount() { return 1; }
int16_t FieldCount(int16_t) { return 3; }
// The numbers are arbitrary but must be non-zero, since 0 is the answer for an unknown name.
// CatchTextShapes expects 41 back in the token.
int16_t FindCommand(const uint8_t* name) { return Is(name, "ALERT") ? 41 : Is(name, "Current date") ? 33 : 0; }
// Unlike the other lookups this one ignores case and hands back the stored spelling, so a test can
// tell whether a token holds the method's own spelling or the word as typed.
bool FindMethod(const uint8_t* name, uint8_t, uint8_t* spelling) {
    std::string n = Name(name);
    // The cast to uint8_t is needed because tolower is undefined for negative values, which a
    // plain char above 127 can have.
    for (char& c : n) c = char(std::tolower(uint8_t(c)));
    if (n == "mymethod") {
        // Nine bytes are copied: the length byte 8 and the eight letters.
        std::memcpy(spelling, "\x08MyMethod", 9);
        return true;
    }
    // A word of 40 letters is found, but the spelling returned has just 31.
    // ControlKeywordsAndNames uses this to check that such a word is refused even though the
    // lookup succeeded.
    if (n == std::string(40, 'm')) {
        spelling[0] = 31;
        std::memset(spelling + 1, 'm', 31);
        return true;
    }
    return false;
}
// The payload is a counted block: its first byte, 5, covers the byte after it and two 16-bit words
// (1 + 2 + 2). The words are copied with memcpy in the machine's byte order, and
// DecodeEncodedReference must give back 11000 and 4 from them.
bool FindPlugin(const uint8_t* name, uint8_t* payload) {
    if (!Is(name, "PL_Do")) return false;
    const int16_t id = 11000, index = 4;
    payload[0] = 5, payload[1] = 2;
    std::memcpy(payload + 2, &id, 2);
    std::memcpy(payload + 4, &index, 2);
    return true;
}
// The payload is both input and output: it arrives holding the name and leaves holding the
// reference. The comparison therefore has to come before the first write, and a name that is not
// found leaves the buffer as it was.
bool FindConstant(uint8_t* payload) {
    if (!Is(payload, "Is longint")) return false;
    const int16_t id = 200, index = 7;
    payload[0] = 5, payload[1] = 2;
    std::memcpy(payload + 2, &id, 2);
    std::memcpy(payload + 4, &index, 2);
    return true;
}

// Turns down commands and methods whatever their number or name, so a word that the hooks do find
// can still be refused.
class RefusingFilter : public CParserFilter {
public:
    bool AcceptsCommand(int16_t) override { return false; }
    bool AcceptsMethod(const uint8_t*) override { return false; }
};

// The outcome of one parse, copied out so that it outlives the parser. The tokens come from the
// finished code and the listed count from the parser's own list, which gives two views that can be
// compared.
struct Parsed {
    int16_t error = 0;
    std::vector<CodeToken> tokens;  // read back from the code
    std::u16string display;
    int32_t listed = 0;
};

// Lookup hooks and lexer tables are shared by the whole program, not held by a parser, so the
// fixture installs them before a test and resets them after it.
class CParserTest : public ::testing::Test {
protected:
    void SetUp() override {
        BuildDefaultSortTables();
        lex::UseDefaultLexerTables();
        ParserLookupHooks hooks;
        hooks.findTable = FindTable;
        hooks.findField = FindField;
        hooks.findContextField = FindContextField;
        hooks.findSubField = FindSubField;
        hooks.tableCount = TableCount;
        hooks.fieldCount = FieldCount;
        hooks.findCommand = FindCommand;
        hooks.findMethod = FindMethod;
        hooks.findPluginCommand = FindPlugin;
        hooks.findConstant = FindConstant;
        SetParserLookupHooks(hooks);
    }
    // Tests such as LoneQuestionMark change the lexer's tables and leave them changed. The reset
    // here keeps that from reaching tests outside this fixture.
    void TearDown() override {
        SetParserLookupHooks({});
        lex::UseDefaultLexerTables();
    }

    // Runs one parse and checks the form of the code it produced before returning, so each test
    // that calls it also checks the size, the header and the token count. The default context of 0
    // means that no table's fields can be named alone.
    static Parsed Parse(const std::u16string& source, Handle context = 0, CParserFilter* filter = nullptr,
                        bool tableInReferences = false) {
        CParser parser(1);
        parser.SetTableInFieldReferences(tableInReferences);
        Parsed out;
        out.error = parser.Tokenize(context, CSharedString(source.data(), int32_t(source.size())), 0, filter);
        out.display.assign(parser.DisplayText().GetChars(), size_t(parser.DisplayText().GetLength()));
        out.listed = parser.TokenCount();
        // Taking the code passes its ownership to the caller, which is why the handle is disposed
        // of below once the tokens are read.
        CodeHandle code = parser.TakeCode();
        // The checks here are EXPECT and not ASSERT because an ASSERT returns without a value,
        // which a function returning Parsed cannot do.
        EXPECT_NE(code, 0u);
        // The handle must be exactly as large as its contents: no growth room may be left behind
        // once the parse is finished.
        EXPECT_EQ(mac::GetHandleSize(code), kCodeHeaderSize + CodeUsedBytes(code) + kCodeTrailerSize);
        EXPECT_EQ(mac::HandleData(code)[0] | mac::HandleData(code)[1], 0);  // capacity 0 when finished
        // ReadCodeToken moves the offset on to the next token, so the loop walks the code until it
        // meets the end token. That token is not added to the list, and an empty source therefore
        // gives an empty vector.
        int16_t offset = 0;
        for (;;) {
            CodeToken token;
            ReadCodeToken(code, token, offset);
            if (token.Kind() == tkEnd) break;
            out.tokens.push_back(token);
        }
        mac::DisposeHandle(code);
        // When the code is full, the parser's list can hold tokens that did not fit in the code,
        // so the two counts are compared only for other results.
        if (out.error != kParseCodeFull) {
            EXPECT_EQ(out.listed, int32_t(out.tokens.size()));
        }
        return out;
    }

    // Reduces the tokens to their kinds in source order, so a whole parse can be compared in one
    // line.
    static std::vector<uint8_t> KindsOf(const Parsed& p) {
        std::vector<uint8_t> kinds;
        for (const CodeToken& t : p.tokens) kinds.push_back(t.Kind());
        return kinds;
    }
};

using Kinds = std::vector<uint8_t>;

// Blank text is not an error. It still yields a code handle, which Parse checks, with nothing in
// it before the end token.
TEST_F(CParserTest, EmptyTextGivesNoToken) {
    const Parsed p = Parse(u"");
    EXPECT_EQ(p.error, 0);
    EXPECT_TRUE(p.tokens.empty());
    EXPECT_TRUE(p.display.empty());
    EXPECT_TRUE(Parse(u"  \t ").tokens.empty());
}

TEST_F(CParserTest, CatchTextShapes) {
    // What the debugger's catch texts hold: a command, a method, a variable,
    // an interprocess variable and an expression.
    EXPECT_EQ(KindsOf(Parse(u"ALERT")), Kinds({tkCommand}));
    EXPECT_EQ(Parse(u"ALERT").tokens[0].Word(kTokOffCommand), 41);
    const Parsed method = Parse(u"mymethod");
    ASSERT_EQ(KindsOf(method), Kinds({tkMethodCall}));
    // The typed word was "mymethod", so this shows that the token takes the spelling the lookup
    // returned. A variable such as vCount keeps the spelling of the source.
    EXPECT_TRUE(Is(method.tokens[0].PString(kTokOffName), "MyMethod"));
    const Parsed variable = Parse(u"vCount");
    ASSERT_EQ(KindsOf(variable), Kinds({tkProcessVariable}));
    EXPECT_TRUE(Is(variable.tokens[0].PString(kTokOffName), "vCount"));
    const Parsed shared = Parse(u"<>name");
    ASSERT_EQ(KindsOf(shared), Kinds({tkInterprocessVariable}));
    // The two marks of an interprocess variable are expressed by the token's kind and are not part
    // of the stored name. When no name follows them, the unresolved token below keeps the marks as
    // its text.
    EXPECT_TRUE(Is(shared.tokens[0].PString(kTokOffName), "name"));
    const Parsed expression = Parse(u"a+1");
    ASSERT_EQ(KindsOf(expression), Kinds({tkProcessVariable, tkOperator, tkConstant}));
    EXPECT_EQ(expression.tokens[1].Byte(kTokOffOperator), kOpPlus);
    // A plain decimal number is stored as a real with value kind 1 even when it is whole.
    // Hexadecimal numbers take another kind, as the Numbers test shows.
    EXPECT_EQ(expression.tokens[2].Byte(kTokOffValueKind), 1);
    EXPECT_EQ(expression.tokens[2].Real(), 1.0);
    for (const char16_t* text : {u"ALERT", u"mymethod", u"vCount", u"<>name", u"a+1"}) EXPECT_EQ(Parse(text).error, 0);
    const Parsed noName = Parse(u"<>");
    ASSERT_EQ(KindsOf(noName), Kinds({tkUnresolved}));
    EXPECT_TRUE(Is(noName.tokens[0].PString(kTokOffText), "<>"));
    EXPECT_EQ(noName.error, kParseBadName);
}

// Two-character operators must win over their first character: "*+" is one operator and not a "*"
// followed by a "+". Some meanings have two spellings, such as ">>" and "//" for the right shift.
TEST_F(CParserTest, Operators) {
    struct Case {
        const char16_t* source;
        uint8_t kind;
        uint8_t op;
    };
    const Case cases[] = {
        {u"+", tkOperator, kOpPlus},
        {u"-", tkOperator, kOpMinus},
        {u"*", tkOperator, kOpTimes},
        {u"/", tkOperator, kOpDivide},
        {u"<", tkOperator, kOpLess},
        {u">", tkOperator, kOpGreater},
        {u"=", tkOperator, kOpEqual},
        {u"#", tkOperator, kOpNotEqual},
        {u"&", tkOperator, kOpAnd},
        {u"|", tkOperator, kOpOr},
        {u"^", tkOperator, kOpPower},
        {u"%", tkOperator, kOpModulo},
        {u"\u00B1", tkOperator, kOpPlusMinus},
        {u"~", tkOperator, kOpTilde},
        {u"*+", tkOperator, kOpTimesPlus},
        {u"*/", tkOperator, kOpTimesDivide},
        {u"<=", tkOperator, kOpLessOrEqual},
        {u">=", tkOperator, kOpGreaterOrEqual},
        {u"^|", tkOperator, kOpBitXor},
        {u">>", tkOperator, kOpShiftRight},
        {u"//", tkOperator, kOpShiftRight},
        {u"<<1", tkOperator, kOpShiftLeft},
        {u"\\\\", tkOperator, kOpShiftLeft},
        {u"\\", tkOperator, kOpBackslash},
        {u"?+", tkOperator, kOpBitSet},
        {u"?-", tkOperator, kOpBitClear},
        {u"??", tkOperator, kOpBitTest},
        {u":=", tkAssign, 0},
        {u"->", tkPointer, 0},
        {u"\u00BB", tkPointer, 0},
        {u"(", tkOpenParen, 0},
        {u")", tkCloseParen, 0},
        {u";", tkSeparator, 0},
        {u"{", tkOpenElement, 0},
        {u"}", tkCloseElement, 0},
        {u"[[", tkOpenCharRef, 0},
        {u"]]", tkCloseCharRef, 0},
        {u"\u00A7", tkByName, 0},
    };
    for (const Case& c : cases) {
        const Parsed p = Parse(c.source);
        // Only the first token is examined, because a source such as "<<1" has more after the
        // operator. The ASSERT stops the test before an empty vector is indexed.
        ASSERT_FALSE(p.tokens.empty());
        // The failing case is shown as the number of its first character, since a char16_t does
        // not print as a readable character in a stream.
        EXPECT_EQ(p.tokens[0].Kind(), c.kind) << int(c.source[0]);
        if (c.kind == tkOperator) {
            EXPECT_EQ(p.tokens[0].Byte(kTokOffOperator), c.op) << int(c.source[0]);
        }
    }
    // << is a shift only when something other than > follows.
    EXPECT_EQ(Parse(u"<<").tokens.size(), 2u);
    // With nothing after the second "<" the pair is read as two less-than operators, which is why
    // the case table uses "<<1" for the shift.
    EXPECT_EQ(Parse(u"<<").tokens[0].Byte(kTokOffOperator), kOpLess);
    EXPECT_EQ(Parse(u"<<>").tokens[0].Byte(kTokOffOperator), kOpLess);
    EXPECT_EQ(KindsOf(Parse(u"x[[2]]")), Kinds({tkProcessVariable, tkOpenCharRef, tkConstant, tkCloseCharRef}));
}

TEST_F(CParserTest, NonRomanModeReadsTheSpellings) {
    lex::SetNonRomanScriptMode(true);
    const Parsed p = Parse(u"a:=b<=c*+1");
    EXPECT_EQ(KindsOf(p), Kinds({tkProcessVariable, tkAssign, tkProcessVariable, tkOperator, tkProcessVariable,
                                 tkOperator, tkConstant}));
    EXPECT_EQ(p.tokens[3].Byte(kTokOffOperator), kOpLessOrEqual);
    EXPECT_EQ(p.tokens[5].Byte(kTokOffOperator), kOpTimesPlus);
    EXPECT_EQ(KindsOf(Parse(u"[[<>v]]")), Kinds({tkOpenCharRef, tkInterprocessVariable, tkCloseCharRef}));
    EXPECT_EQ(Parse(u"??").tokens[0].Byte(kTokOffOperator), kOpBitTest);
    EXPECT_EQ(Parse(u"?10:00:00?").tokens[0].Long(kTokOffValue), 36000);
}

// The number in a parameter token has two special values: 0 for a bare "$" and -1 when the number
// is given by the expression in braces that follows. A letter after "$" makes a local variable,
// stored without the sign.
TEST_F(CParserTest, Parameters) {
    const Parsed bare = Parse(u"$");
    ASSERT_EQ(KindsOf(bare), Kinds({tkParameter}));
    EXPECT_EQ(bare.tokens[0].Word(kTokOffParameter), 0);
    const Parsed indirect = Parse(u"${1}");
    ASSERT_EQ(KindsOf(indirect), Kinds({tkParameter, tkOpenElement, tkConstant, tkCloseElement}));
    EXPECT_EQ(indirect.tokens[0].Word(kTokOffParameter), -1);
    EXPECT_EQ(Parse(u"$12").tokens[0].Word(kTokOffParameter), 12);
    const Parsed local = Parse(u"$a1");
    ASSERT_EQ(KindsOf(local), Kinds({tkLocalVariable}));
    EXPECT_TRUE(Is(local.tokens[0].PString(kTokOffName), "a1"));
    // A number no parameter can have.
    const Parsed huge = Parse(u"$99999");
    // 99999 is beyond 32,767, the most a signed 16-bit word can hold, and it must be refused and
    // not cut down to some other parameter.
    EXPECT_EQ(KindsOf(huge), Kinds({tkUnresolved}));
    EXPECT_EQ(huge.error, kParseBadName);
}

TEST_F(CParserTest, Numbers) {
    const Parsed hex = Parse(u"0x1F");
    ASSERT_EQ(KindsOf(hex), Kinds({tkConstant}));
    // Hexadecimal constants are 32-bit integers with value kind 9, read with Long and not Real.
    // Eight F digits fill all 32 bits and so read as -1; one digit more no longer fits and is an
    // error.
    EXPECT_EQ(hex.tokens[0].Byte(kTokOffValueKind), 9);
    EXPECT_EQ(hex.tokens[0].Long(kTokOffValue), 31);
    EXPECT_EQ(Parse(u"0xFFFFFFFF").tokens[0].Long(kTokOffValue), -1);
    EXPECT_EQ(Parse(u"0x1FFFFFFFF").error, kParseBadName);
    EXPECT_EQ(Parse(u"1.5").tokens[0].Real(), 1.5);
    EXPECT_EQ(Parse(u"1e5").tokens[0].Real(), 100000.0);
    EXPECT_DOUBLE_EQ(Parse(u"25e-1").tokens[0].Real(), 2.5);
    // The minus after "e" belongs to the exponent, but the plus after the digits does not, which
    // gives the three tokens 1e-5, + and 2.
    EXPECT_EQ(Parse(u"1e-5+2").tokens.size(), 3u);
    // Read as the nearest double, not overflowing or underflowing on the way.
    EXPECT_EQ(Parse(u"0.1e309").tokens[0].Real(), 1e308);
    // This is the smallest positive double. Working out 4.9 and 1e-324 separately would give 0,
    // because 1e-324 is itself too small to represent.
    EXPECT_EQ(Parse(u"4.9e-324").tokens[0].Real(), std::numeric_limits<double>::denorm_min());
    // Values beyond either end of the range become 0 or infinity; they still give a constant and
    // not an unresolved token.
    EXPECT_EQ(Parse(u"1e-400").tokens[0].Real(), 0.0);
    EXPECT_EQ(Parse(u"2e400").tokens[0].Real(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(Parse(u"0.3e1").tokens[0].Real(), 3.0);  // 0.3 * 10 would be 3.0000000000000004
    // A mantissa that leaves no room for the exponent in what is read.
    const std::u16string longMantissa = u"1" + std::u16string(79, u'0') + u"e-79";
    // A 1 with 79 zeros is 1e79, and the exponent e-79 brings it back to 1. If the exponent were
    // dropped with the digits that do not fit, the result would be wildly too large.
    EXPECT_DOUBLE_EQ(Parse(longMantissa).tokens[0].Real(), 1.0);
    const Parsed word = Parse(u"12abc");
    // Digits that run on into letters make a name and not a number with something after it. The
    // same goes for "0x" without a hexadecimal digit.
    ASSERT_EQ(KindsOf(word), Kinds({tkProcessVariable}));
    EXPECT_TRUE(Is(word.tokens[0].PString(kTokOffName), "12abc"));
    EXPECT_EQ(KindsOf(Parse(u"0x")), Kinds({tkProcessVariable}));
}

TEST_F(CParserTest, Texts) {
    const Parsed escaped = Parse(u"\"a\\nb\\Tc\\\"d\\qe\\\\f\\x01\"+x");
    ASSERT_EQ(KindsOf(escaped), Kinds({tkConstant, tkOperator, tkProcessVariable}));
    EXPECT_EQ(escaped.tokens[0].Byte(kTokOffValueKind), 0);
    // The escape letter may be a capital, as in \T for a tab, and \x01 becomes the single byte 1.
    // An unknown escape such as \q keeps its backslash, while a doubled backslash becomes one.
    EXPECT_EQ(Name(escaped.tokens[0].PString(kTokOffText)), std::string("a\nb\tc\"d\\qe\\f\x01"));

    // An open text ends with the line, without error.
    const Parsed open = Parse(u"\"abc");
    ASSERT_EQ(KindsOf(open), Kinds({tkConstant}));
    EXPECT_EQ(open.error, 0);
    EXPECT_TRUE(Is(open.tokens[0].PString(kTokOffText), "abc"));
    // A backslash that is the last character of an open text has nothing to escape and is kept as
    // it is.
    EXPECT_TRUE(Is(Parse(u"\"ab\\").tokens[0].PString(kTokOffText), "ab\\"));

    // Long texts become a concatenation.
    const Parsed long200 = Parse(u"\"" + std::u16string(200, u'z') + u"\"");
    // A text constant holds at most 81 characters here, so 200 are split into 81 + 81 + 38 with an
    // operator between the pieces. A text of exactly 81 stays one token.
    EXPECT_EQ(KindsOf(long200), Kinds({tkConstant, tkOperator, tkConstant, tkOperator, tkConstant}));
    EXPECT_EQ(long200.tokens[0].PString(kTokOffText)[0], 81);
    EXPECT_EQ(long200.tokens[4].PString(kTokOffText)[0], 200 - 162);
    EXPECT_EQ(Parse(u"\"" + std::u16string(81, u'z') + u"\"").tokens.size(), 1u);
}

TEST_F(CParserTest, DatesAndTimes) {
    const Parsed date = Parse(u"!12/31/99!");
    ASSERT_EQ(KindsOf(date), Kinds({tkConstant}));
    EXPECT_EQ(date.tokens[0].Byte(kTokOffValueKind), 4);
    EXPECT_EQ(date.error, 0);
    // Two marks with nothing between them are an empty date, which is a valid constant. This is
    // also why the leftover closing mark in the next case becomes a constant of its own.
    EXPECT_EQ(KindsOf(Parse(u"!!")), Kinds({tkConstant}));

    // A character that is not allowed ends the literal; the closing mark
    // then opens a second, empty one.
    const Parsed bad = Parse(u"!12/31/99x!");
    ASSERT_EQ(KindsOf(bad), Kinds({tkUnresolved, tkConstant}));
    EXPECT_TRUE(Is(bad.tokens[0].PString(kTokOffText), "!12/31/99x"));
    EXPECT_EQ(bad.error, kParseBadName);
    // The characters are all allowed in a date, so it is the length that ends this literal early
    // and leaves the closing mark over.
    EXPECT_EQ(KindsOf(Parse(u"!1/2/3/4/5/67!")), Kinds({tkUnresolved, tkConstant}));  // twelve characters

    const Parsed time = Parse(u"?12:30:15?");
    ASSERT_EQ(KindsOf(time), Kinds({tkConstant}));
    EXPECT_EQ(time.tokens[0].Byte(kTokOffValueKind), 11);
    // Times are stored as a count of seconds: 43200 + 1800 + 15 = 45015. The dagger in the next
    // case serves as the mark in the same way as the question mark.
    EXPECT_EQ(time.tokens[0].Long(kTokOffValue), 12 * 3600 + 30 * 60 + 15);
    EXPECT_EQ(Parse(u"\u202001:00:00\u2020").tokens[0].Long(kTokOffValue), 3600);
    const Parsed badTime = Parse(u"?1x?");
    ASSERT_FALSE(badTime.tokens.empty());
    EXPECT_EQ(badTime.tokens[0].Kind(), tkUnresolved);
    // The offending character is included in the unresolved text, as with dates. Nothing is
    // checked about the tokens that follow it.
    EXPECT_TRUE(Is(badTime.tokens[0].PString(kTokOffText), "?1x"));
}

// A time literal whose seconds a time cannot hold is unresolved like any bad
// constant, whichever field is too large.
TEST_F(CParserTest, TimeLiteralsBeyondATimeAreUnresolved) {
    // The limit is INT32_MAX, 2147483647 seconds: 596523 * 3600 + 14 * 60 + 7 reaches it exactly
    // and one second more is refused. In minutes, 35791394 * 60 = 2147483640 still fits and the
    // next minute does not. Minutes and seconds above 59 are accepted as long as the total fits.
    const struct {
        std::string text;
        int64_t seconds;  // -1: unresolved
    } cases[] = {
        {"?596523:14:7?", INT32_MAX}, {"?596523:14:8?", -1},      {"?600000:0?", -1},   {"?0:35791394?", 35791394 * 60},
        {"?0:35791395?", -1},         {"?0:0:9999999?", 9999999}, {"?4294967296?", -1},  // would wrap to 0
        {"?99999999999?", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Parsed p = Parse(std::u16string(c.text.begin(), c.text.end()));
        // One token in both outcomes shows that the closing mark is consumed even when the value
        // is refused, unlike a literal that ends early at a bad character.
        ASSERT_EQ(p.tokens.size(), 1u);
        if (c.seconds < 0) {
            EXPECT_EQ(p.tokens[0].Kind(), tkUnresolved);
            EXPECT_EQ(p.error, kParseBadName);
            // The kept text starts with the opening mark but lacks the closing one, so the last
            // character of the source is left out of the comparison.
            EXPECT_EQ(Name(p.tokens[0].PString(kTokOffText)), c.text.substr(0, c.text.size() - 1));
        } else {
            EXPECT_EQ(p.tokens[0].Kind(), tkConstant);
            EXPECT_EQ(p.tokens[0].Long(kTokOffValue), c.seconds);
            EXPECT_EQ(p.error, 0);
        }
    }
}

TEST_F(CParserTest, LoneQuestionMark) {
    // With an empty pair table the question mark is reported as an error and leaves no token, yet
    // the parse carries on and still finds b.
    lex::SetCharPairTable({});
    const Parsed p = Parse(u"a ? b");
    EXPECT_EQ(p.error, kParseLoneQuestionMark);
    EXPECT_EQ(KindsOf(p), Kinds({tkProcessVariable, tkProcessVariable}));
}

// A comment runs to the end of the text, and quotes inside it have no meaning. The mark that opens
// it is not stored.
TEST_F(CParserTest, Comments) {
    const Parsed p = Parse(u"a:=1 `note: \"x\"");
    ASSERT_EQ(KindsOf(p), Kinds({tkProcessVariable, tkAssign, tkConstant, tkComment}));
    EXPECT_TRUE(Is(p.tokens[3].PString(kTokOffText), "note: \"x\""));
    const Parsed long100 = Parse(u"`" + std::u16string(100, u'c'));
    // Long comments are split at 81 characters like texts, here into 81 + 19, but the pieces stand
    // side by side without an operator. A lone mark still gives a comment token, with nothing
    // after it to store.
    ASSERT_EQ(KindsOf(long100), Kinds({tkComment, tkComment}));
    EXPECT_EQ(long100.tokens[0].PString(kTokOffText)[0], 81);
    EXPECT_EQ(long100.tokens[1].PString(kTokOffText)[0], 19);
    EXPECT_EQ(KindsOf(Parse(u"`")), Kinds({tkComment}));
}

TEST_F(CParserTest, ControlKeywordsAndNames) {
    EXPECT_EQ(KindsOf(Parse(u"If (a=1)")),
              Kinds({tkIf, tkOpenParen, tkProcessVariable, tkOperator, tkConstant, tkCloseParen}));
    EXPECT_EQ(KindsOf(Parse(u"End if")), Kinds({tkEndIf}));
    EXPECT_EQ(KindsOf(Parse(u"Case of")), Kinds({tkCaseOf}));
    EXPECT_EQ(KindsOf(Parse(u": (b)")), Kinds({tkCaseBranch, tkOpenParen, tkProcessVariable, tkCloseParen}));
    // The space before the parenthesis is not taken into the word, although names may hold spaces.
    // Otherwise "For " would not match its keyword.
    EXPECT_EQ(KindsOf(Parse(u"For ($i;1;2)")).front(), tkFor);
    EXPECT_EQ(KindsOf(Parse(u"Until (x)")).front(), tkUntil);
    // Names may hold spaces; commands and methods come before keywords.
    EXPECT_EQ(KindsOf(Parse(u"Current date")), Kinds({tkCommand}));
    const Parsed plugin = Parse(u"PL_Do");
    ASSERT_EQ(KindsOf(plugin), Kinds({tkPluginCommand}));
    int16_t owner = 0, index = 0, position = 0;
    // The reference built by FindPlugin must survive the trip through the token, so the same 11000
    // and 4 are expected here.
    EXPECT_TRUE(DecodeEncodedReference(plugin.tokens[0], &owner, &index, &position));
    EXPECT_EQ(owner, 11000);
    EXPECT_EQ(index, 4);
    EXPECT_EQ(KindsOf(Parse(u"Is longint")), Kinds({tkConstantName}));

    // Names too long for a variable, and methods spelled too long.
    const Parsed longName = Parse(std::u16string(32, u'v'));
    // The longest variable name is 31 characters: 32 are refused and 31 pass below. The 300-letter
    // word is also longer than the 255 a Pascal string's length byte can count.
    EXPECT_EQ(KindsOf(longName), Kinds({tkUnresolved}));
    EXPECT_EQ(longName.error, kParseBadName);
    EXPECT_EQ(Parse(std::u16string(40, u'm')).error, kParseBadName);
    EXPECT_EQ(KindsOf(Parse(std::u16string(31, u'v'))), Kinds({tkProcessVariable}));
    EXPECT_EQ(Parse(std::u16string(300, u'w')).error, kParseBadName);
}

// Names of letters beyond ASCII are written in the 8-bit set as the shared
// string converts them: variables, locals and interprocess variables, a
// name cut at the most a name holds, a letter the set lacks.
TEST_F(CParserTest, NamesAreWrittenInTheEightBitSet) {
    const struct {
        std::u16string text;
        uint8_t kind;
        std::u16string name;
    } words[] = {
        {u"caf\u00E9", tkProcessVariable, u"caf\u00E9"},
        {u"$\u00FCber", tkLocalVariable, u"\u00FCber"},
        {u"<>\u0152uvre", tkInterprocessVariable, u"\u0152uvre"},
        {u"x\u4E2Dy", tkProcessVariable, u"x\u4E2Dy"},
        {u"<>" + std::u16string(40, u'\u00E0'), tkInterprocessVariable, std::u16string(40, u'\u00E0')},
    };
    for (const auto& word : words) {
        const Parsed parsed = Parse(word.text);
        ASSERT_EQ(KindsOf(parsed), Kinds({word.kind})) << Name(parsed.tokens[0].PString(kTokOffName));
        // The expected name is made by the same conversion with room for kMaxTokenName + 1, the
        // extra one being the length byte. The 40-letter name is therefore cut at the same place
        // on both sides.
        uint8_t expected[256] = {};
        CSharedString(word.name.data(), int32_t(word.name.size())).ToMacPString(expected, kMaxTokenName + 1);
        EXPECT_EQ(Name(parsed.tokens[0].PString(kTokOffName)), Name(expected));
        // Without this check a conversion that produced nothing would pass, since two empty names
        // are equal.
        EXPECT_GT(expected[0], 0);
    }
}

// The keywords are those of the lexer's list as it is at each parse: set
// to other words, and back to the program's own.
TEST_F(CParserTest, ControlKeywordsFollowTheListInForce) {
    EXPECT_EQ(KindsOf(Parse(u"While")), Kinds({tkWhile}));
    std::vector<std::u16string> words;
    // The list is replaced as a whole, so the current words are copied first and one is changed.
    // Keywords are numbered from 1 and the vector from 0, which makes words[3] the fourth keyword,
    // While.
    for (int16_t k = 1; k <= lex::kControlKeywordCount; ++k) words.push_back(lex::ControlKeyword(k));
    words[3] = u"Tant que";
    lex::SetControlKeywords(words);
    EXPECT_EQ(KindsOf(Parse(u"Tant que")), Kinds({tkWhile}));
    // Once its place in the list is taken, the old word is an ordinary name and becomes a
    // variable. If, which was copied unchanged, still works.
    EXPECT_EQ(KindsOf(Parse(u"While")), Kinds({tkProcessVariable}));
    EXPECT_EQ(KindsOf(Parse(u"If")), Kinds({tkIf}));
    lex::UseDefaultLexerTables();
    EXPECT_EQ(KindsOf(Parse(u"While")), Kinds({tkWhile}));
    EXPECT_EQ(KindsOf(Parse(u"Tant que")), Kinds({tkProcessVariable}));
}

// A refused word becomes an unresolved token with an error and does not fall back to being a
// variable. A word that is a variable from the start is not affected by the filter.
TEST_F(CParserTest, FilterRefusals) {
    RefusingFilter filter;
    for (const char16_t* text : {u"ALERT", u"mymethod", u"PL_Do"}) {
        const Parsed p = Parse(text, 0, &filter);
        EXPECT_EQ(KindsOf(p), Kinds({tkUnresolved})) << int(text[0]);
        EXPECT_NE(p.error, 0);
    }
    EXPECT_EQ(KindsOf(Parse(u"vCount", 0, &filter)), Kinds({tkProcessVariable}));
}

TEST_F(CParserTest, FieldReferences) {
    const Parsed table = Parse(u"[Customers]");
    ASSERT_EQ(KindsOf(table), Kinds({tkField}));
    EXPECT_EQ(table.tokens[0].Word(kTokOffTable), 1);
    // Field 0 in the token means the table itself was named, without a field.
    EXPECT_EQ(table.tokens[0].Word(kTokOffField), 0);
    const Parsed field = Parse(u"[Customers]Name:=\"x\"");
    ASSERT_EQ(KindsOf(field), Kinds({tkField, tkAssign, tkConstant}));
    EXPECT_EQ(field.tokens[0].Word(kTokOffField), 2);
    EXPECT_EQ(field.error, 0);

    for (const char16_t* bad : {u"[Customers", u"x[Customers]Name"}) {
        const Parsed p = Parse(bad);
        EXPECT_EQ(KindsOf(p), Kinds({tkUnresolved}));
        EXPECT_EQ(p.error, kParseBadFieldReference);
    }
    // A well-formed reference to an unknown table is reported as a bad name, while broken brackets
    // or a word in front of them give the field reference error.
    EXPECT_EQ(Parse(u"[Nobody]Name").error, kParseBadName);

    const Parsed path = Parse(u"[Customers]Items'Parts'Code");
    ASSERT_EQ(KindsOf(path), Kinds({tkField}));
    // The token keeps the field of the table apart from the steps below it: Items is field 3, and
    // the depth of 2 counts Parts (2) and Code (1). These sub-field numbers are 16-bit words, so
    // the second lies two bytes after the first.
    EXPECT_EQ(path.tokens[0].Word(kTokOffField), 3);
    EXPECT_EQ(path.tokens[0].Word(kTokOffDepth), 2);
    EXPECT_EQ(path.tokens[0].Word(kTokOffSubFields), 2);
    EXPECT_EQ(path.tokens[0].Word(kTokOffSubFields + 2), 1);
    // A path must end on a plain field and use every part.
    for (const char16_t* bad : {u"[Customers]Items'Parts", u"[Customers]Name'Qty", u"[Customers]Items'Qty'x"})
        EXPECT_EQ(KindsOf(Parse(bad)), Kinds({tkUnresolved}));

    // Fields of the context may be named alone.
    const Parsed context = Parse(u"Name", Handle(1));
    ASSERT_EQ(KindsOf(context), Kinds({tkField}));
    // A field named through the context is stored with table 0 by default. With the
    // table-in-references setting on, the same source stores the table number 1.
    EXPECT_EQ(context.tokens[0].Word(kTokOffTable), 0);
    EXPECT_EQ(Parse(u"Name", Handle(1), nullptr, true).tokens[0].Word(kTokOffTable), 1);
    EXPECT_EQ(Parse(u"Items'Qty", Handle(1)).tokens[0].Word(kTokOffDepth), 1);
    // Without a context the same word finds no field and ends up as a variable.
    EXPECT_EQ(KindsOf(Parse(u"Name")), Kinds({tkProcessVariable}));
}

// Between the quote marks a reference is written by number. A leading k makes it a constant's,
// here 200 and 7; a bare number makes it a plug-in command's. An index that is left out decodes as
// 0.
TEST_F(CParserTest, QuotedReferences) {
    const Parsed constant = Parse(u"\u2018k200;7\u2018");
    ASSERT_EQ(KindsOf(constant), Kinds({tkConstantName}));
    int16_t owner = 0, index = 0;
    // The last argument may be null when the position is not wanted.
    EXPECT_TRUE(DecodeEncodedReference(constant.tokens[0], &owner, &index, nullptr));
    EXPECT_EQ(owner, 200);
    EXPECT_EQ(index, 7);
    const Parsed plugin = Parse(u"\u201812000\u2018");
    ASSERT_EQ(KindsOf(plugin), Kinds({tkPluginCommand}));
    EXPECT_TRUE(DecodeEncodedReference(plugin.tokens[0], &owner, &index, nullptr));
    EXPECT_EQ(owner, 12000);
    EXPECT_EQ(index, 0);
}

TEST_F(CParserTest, DisplayTextAndTokenList) {
    const std::u16string source = u"a:=\x01\x02\x01 Current date";  // with an editor run
    CParser parser(1);
    ASSERT_EQ(parser.Tokenize(0, CSharedString(source.data(), int32_t(source.size())), 7, nullptr), 0);
    EXPECT_EQ(parser.Flag(), 7);
    const std::u16string display(parser.DisplayText().GetChars(), size_t(parser.DisplayText().GetLength()));
    // The three-character run in the source is dropped, and the display text gets runs of its own,
    // a number between two \x01 characters, ahead of the variable, the assignment and the command.
    // The space stays outside the command's run.
    const std::u16string expected = std::u16string({1, 4, 1}) + u"a" + std::u16string({1, 1, 1}) + u":=" + u" " +
                                    std::u16string({1, 6, 1}) + u"Current date";
    EXPECT_EQ(display, expected);
    ASSERT_EQ(parser.TokenCount(), 3);
    EXPECT_EQ(parser.TokenAt(0)->displayStart, 0);
    // The span of a token includes the run in front of it: three characters for the run and one
    // for the name a.
    EXPECT_EQ(parser.TokenAt(0)->displayEnd, 4);
    EXPECT_EQ(parser.TokenAt(2)->token.Kind(), tkCommand);
    EXPECT_EQ(parser.TokenAt(2)->displayEnd, int32_t(display.size()));
    // Positions outside the list answer null, both one past the end and below zero.
    EXPECT_EQ(parser.TokenAt(3), nullptr);
    EXPECT_EQ(parser.TokenAt(-1), nullptr);
    // The first number is the field and the second the table. Field 9 lies beyond the three that
    // FieldCount reports, while field 2 is within them.
    EXPECT_EQ(TokenCategory(MakeFieldToken(9, 1, 0, nullptr)), kCategoryInvalidField);
    EXPECT_EQ(TokenCategory(MakeFieldToken(2, 1, 0, nullptr)), kCategoryField);

    // A second run starts afresh; the code left with the parser is freed.
    EXPECT_EQ(parser.Tokenize(0, CSharedString(u"b"), 0, nullptr), 0);
    // A count of 4 here would mean that the three tokens of the first run had been kept.
    EXPECT_EQ(parser.TokenCount(), 1);
}

// A single word may hold spaces, a lone colon and single brackets, but not an operator, a leading
// space or an opening mark. The pairs matter: "a:b" passes and "a:=b" does not, "[1]" passes and
// "[[1" does not.
TEST_F(CParserTest, SingleWordsAndValidNames) {
    CParser parser(1);
    EXPECT_TRUE(parser.IsSingleWord(CSharedString(u"My name")));
    EXPECT_TRUE(parser.IsSingleWord(CSharedString(u"a:b[1]")));
    EXPECT_FALSE(parser.IsSingleWord(CSharedString(u"")));
    for (const char16_t* text : {u"a+b", u"a:=b", u" a", u"!x", u"(a", u"\u00A7x", u"?x", u"x[[1"})
        EXPECT_FALSE(parser.IsSingleWord(CSharedString(text))) << int(text[0]);
    EXPECT_TRUE(IsValidName(reinterpret_cast<const uint8_t*>("\x05vName")));
    EXPECT_FALSE(IsValidName(reinterpret_cast<const uint8_t*>("\x03a-b")));
    EXPECT_FALSE(IsValidName(reinterpret_cast<const uint8_t*>("\x00")));
    // Byte 0 is the length, 32, which is one more than the longest name allowed.
    uint8_t tooLong[34] = {32};
    std::memset(tooLong + 1, 'n', 32);
    EXPECT_FALSE(IsValidName(tooLong));
}

TEST_F(CParserTest, CodeThatCannotHoldEveryTokenIsAnError) {
    // More than 32,767 bytes of tokens.
    const Parsed big = Parse(u"\"" + std::u16string(40000, u'q') + u"\"");
    EXPECT_EQ(big.error, kParseCodeFull);
    // The comparison amounts to "no more than listed": the code may lack tokens that the list has,
    // but not the other way round.
    EXPECT_LT(big.tokens.size(), size_t(big.listed) + 1);
    {
        // Without memory for the code the parser still answers, and says so.
        mac::ScopedAllocationFailure failure(1);
        CParser parser(1);
        const int16_t error = parser.Tokenize(0, CSharedString(u"a:=1"), 0, nullptr);
        CodeHandle code = parser.TakeCode();
        // Both answers are accepted. The code handle may be missing, so it is disposed of only
        // when there is one.
        EXPECT_TRUE(error == 0 || error == kParseCodeFull);
        if (code) mac::DisposeHandle(code);
    }
    mac::ScopedAllocationFailure all(0);
    mac::FailAllAllocations(true);
    CParser parser(1);
    EXPECT_EQ(parser.Tokenize(0, CSharedString(u"a:=1"), 0, nullptr), kParseCodeFull);
    // Allocation is allowed again before the test ends, so the failure does not spread to the code
    // that follows.
    mac::FailAllAllocations(false);
}

// No results are compared, because random text has no expected tokens. What must hold is that
// token kinds stay in range and that spans are in order and inside the display text.
TEST_F(CParserTest, RandomTextNeverBreaksTheParser) {
    std::u16string alphabet =
        u"abcXYZ019 .,:;=<>+-*/\\|^&#%~!?\"'`$[]{}()\t\r\n\x01\x02\x03\x04\u00A0\u00A7\u00B1"
        u"\u00BB\u2018\u2020\u2264\u2265\u25CA\u00A5eExk\uFFFF";
    alphabet += char16_t(0xD800);  // a lone surrogate
    // The seed is fixed and mt19937 gives the same sequence on each platform, so a failing round
    // can be repeated.
    std::mt19937 random(12345);
    for (int round = 0; round < 3000; ++round) {
        // The first 1500 rounds run in the mode SetUp left and the rest in non-Roman mode, so both
        // readings of the pairs meet random text.
        if (round == 1500) lex::SetNonRomanScriptMode(true);
        std::u16string text;
        // Lengths run from 0 to 119, so empty text takes part too.
        const size_t length = random() % 120;
        for (size_t i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
        CParser parser(uint8_t(round % 2));
        // One round in three passes a context, which lets bare words be looked up as fields.
        // FindContextField does not read the handle, so the value 1 will do.
        parser.Tokenize(Handle(round % 3 == 0 ? 1 : 0), CSharedString(text.data(), int32_t(text.size())), 0, nullptr);
        for (int32_t i = 0; i < parser.TokenCount(); ++i) {
            const CToken* token = parser.TokenAt(i);
            ASSERT_LE(token->token.Kind(), kLastTokenKind);
            ASSERT_LE(token->displayStart, token->displayEnd);
            ASSERT_LE(token->displayEnd, parser.DisplayText().GetLength());
        }
    }
}

}  // namespace
