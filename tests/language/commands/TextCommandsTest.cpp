// Tests of the text functions: cutting, inserting, deleting, replacing and
// overwriting at the edges, numbers read from text, and the case changes
// against ICU on every Mac Roman letter.
#include "language/commands/TextCommands.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/core/NumberText.h"
#include "engine/core/TextComparison.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/TextCase.h"
#include "tests/language/commands/ValueCommandCall.h"
#include "toolbox/intl/NumberRoutines.h"
#include "toolbox/intl/VIntlCodecs.h"

namespace lang {
namespace {

using namespace test_values;

std::string TextResult(int16_t number, std::initializer_list<LangValue> arguments) {
    ValueCall call(number, arguments, kKindText);
    for (const CommandBodyEntry& b : TextCommandBodies())
        if (b.number == number) call.Run(b.body);
    return call.Text();
}

int32_t TextLong(int16_t number, std::initializer_list<LangValue> arguments) {
    ValueCall call(number, arguments, kKindLongint);
    for (const CommandBodyEntry& b : TextCommandBodies())
        if (b.number == number) call.Run(b.body);
    return call.Long();
}

TEST(TextCommandsTest, SubstringsAndEdits) {
    EXPECT_EQ(TextResult(12, {Text("abcdef"), Longint(0), Longint(2)}), "ab");
    EXPECT_EQ(TextResult(12, {Text("abcdef"), Longint(3)}), "cdef");
    EXPECT_EQ(TextResult(12, {Text("abcdef"), Longint(7)}), "");
    EXPECT_EQ(TextResult(12, {Text("abcdef"), Longint(2), Longint(-1)}), "");
    EXPECT_EQ(TextResult(12, {Text("abcdef"), Longint(5), Longint(100)}), "ef");
    EXPECT_EQ(TextResult(231, {Text("abc"), Text("XY"), Longint(2)}), "aXYbc");
    EXPECT_EQ(TextResult(231, {Text("abc"), Text("XY"), Longint(99)}), "abcXY");
    EXPECT_EQ(TextResult(232, {Text("abcdef"), Longint(2), Longint(3)}), "aef");
    EXPECT_EQ(TextResult(232, {Text("abc"), Longint(2), Longint(0)}), "abc");
    EXPECT_EQ(TextResult(232, {Text("abc"), Longint(9), Longint(1)}), "abc");
    EXPECT_EQ(TextResult(234, {Text("abc"), Text("XYZ"), Longint(3)}), "abX");
    EXPECT_EQ(TextResult(234, {Text("abc"), Text("X"), Longint(0)}), "abc");
    EXPECT_EQ(TextResult(233, {Text("a-b-c"), Text("-"), Text("+")}), "a+b+c");
    EXPECT_EQ(TextResult(233, {Text("a-b-c"), Text("-"), Text("+"), Longint(1)}), "a+b-c");
    EXPECT_EQ(TextResult(233, {Text("abc"), Text(""), Text("+")}), "abc");
    EXPECT_EQ(TextResult(233, {Text("aAa"), Text("a"), Text("xy")}), "xyxyxy");
}

TEST(TextCommandsTest, TextsNeverPassTheirLimit) {
    const std::string big(31990, 'x');
    ValueCall insert(231, {Text(""), Text("0123456789"), Longint(1)}, kKindText);
    // A source of 31,990 characters plus 10 would reach 32,000: unchanged.
    ClearValue(insert.Argument(1));
    {
        LangValue source = UndefinedValue();
        Handle block = mac::NewHandle(int32_t(big.size()));
        std::memcpy(mac::HandleData(block), big.data(), big.size());
        source.SetKind(kKindText);
        source.SetU16(kOffTextLength, uint16_t(big.size()));
        source.SetHandleAt(kOffTextHandle, block);
        insert.Argument(1) = source;
    }
    insert.Run(InsertTextCommand);
    EXPECT_EQ(insert.Text(), big);
    // Every replacement stops before the result would pass 32,000.
    EXPECT_EQ(ReplaceInText(std::string(20000, 'a'), "a", "bb", 32000).size(), 32000u);
    const std::string grown = ReplaceInText(std::string(20000, 'a'), "a", "bb", 32000);
    EXPECT_EQ(grown.substr(0, 4), "bbbb");
    // More matches than a plan holds in place: each is replaced, in order.
    std::string dotted, coloned;
    for (int32_t i = 0; i < 40; ++i) {
        dotted += std::to_string(i) + ".";
        coloned += std::to_string(i) + "::";
    }
    EXPECT_EQ(ReplaceInText(dotted, ".", "::", 32000), coloned);
}

TEST(TextCommandsTest, NumbersAndCodes) {
    EXPECT_EQ(TextLong(11, {Text("a1b2")}), 12);
    EXPECT_EQ(TextLong(11, {Text("-12")}), -12);
    ValueCall real(11, {Text("3.5")});
    real.Run(TextToNumberCommand);
    EXPECT_EQ(real.Real(), 3.5);
    EXPECT_EQ(TextLong(16, {Text("abcd")}), 4);
    EXPECT_EQ(TextLong(16, {StringValue(10, "ab")}), 2);
    EXPECT_EQ(TextLong(91, {Text("A")}), 65);
    EXPECT_EQ(TextLong(91, {Text("")}), 0);
    EXPECT_EQ(TextResult(90, {Longint(65)}), "A");
    EXPECT_EQ(TextResult(90, {Real(321.2)}), "A");
    EXPECT_EQ(TextResult(10, {Longint(-42)}), "-42");
    EXPECT_EQ(TextLong(15, {Text("cd"), Text("abcdcd")}), 3);
    EXPECT_EQ(TextLong(15, {Text(""), Text("abc")}), 0);
    EXPECT_EQ(TextLong(15, {Text("abcd"), Text("abc")}), 0);
}

TEST(TextCommandsTest, PositionFindsWhatTheEnginesOwnSearchFinds) {
    // Texts over a few letters in both cases and with accents, so that
    // matches through the comparison table abound; the pattern a piece of
    // the text changed in case or accent, or made up.
    std::mt19937 random(11);
    const std::string letters = "aAbB\x87\x8E\xE7\x83 e";  // a A b B á é Á É space e
    for (int round = 0; round < 400; ++round) {
        std::string text(size_t(1 + random() % 60), ' ');
        for (char& c : text) c = letters[random() % letters.size()];
        std::string pattern;
        const size_t length = 1 + random() % 4;
        for (size_t i = 0; i < length; ++i) pattern += letters[random() % letters.size()];
        const int16_t engine = length > text.size() ? int16_t(0)
                                                    : PositionIntl(reinterpret_cast<const uint8_t*>(pattern.data()),
                                                                   reinterpret_cast<const uint8_t*>(text.data()),
                                                                   int16_t(length), int16_t(text.size()));
        EXPECT_EQ(TextLong(15, {Text(pattern), Text(text)}), engine) << pattern << " in " << text;
    }
}

TEST(TextCommandsTest, PositionOverEveryByteFindsWhatTheEnginesOwnSearchFinds) {
    // Every byte leads a pattern once, in texts of all 256 bytes long enough
    // for the quick scan's blocks and tails; the pattern is a piece of the
    // text or a byte that folds alike, so matches land anywhere.
    std::mt19937 random(23);
    for (int32_t lead = 0; lead < 256; ++lead) {
        for (int round = 0; round < 4; ++round) {
            std::string text(size_t(1 + random() % 200), ' ');
            for (char& c : text) c = char(random() % 256);
            std::string pattern(1, char(lead));
            const size_t extra = random() % 3;
            const size_t from = random() % text.size();
            for (size_t i = 0; i < extra && from + 1 + i < text.size(); ++i) pattern += text[from + 1 + i];
            if (round % 2 == 0) text[from] = char(lead);
            const auto* p = reinterpret_cast<const uint8_t*>(pattern.data());
            const auto* t = reinterpret_cast<const uint8_t*>(text.data());
            const int16_t engine = pattern.size() > text.size()
                                       ? int16_t(0)
                                       : PositionIntl(p, t, int16_t(pattern.size()), int16_t(text.size()));
            EXPECT_EQ(TextLong(15, {Text(pattern), Text(text)}), engine) << "lead " << lead << " round " << round;
        }
    }
}

// A string source (a text constant a line hands over in the value) gives the part a text in a
// block gives, into a text result and a string result alike.
TEST(TextCommandsTest, APartOfAStringIsThePartOfTheSameText) {
    struct Case {
        LangValue start, count;
        const char* want;
    };
    const Case cases[] = {{Longint(2), Longint(3), "bcd"}, {Longint(5), Longint(100), "ef"}, {Real(6.0), Longint(1), "f"},
                          {Longint(7), Longint(1), ""},    {Longint(2), Longint(0), ""},    {Longint(2), Longint(-1), ""},
                          {Longint(0), Longint(2), "ab"}};
    for (const uint8_t resultKind : {kKindText, kKindString}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.want) + " into kind " + std::to_string(resultKind));
            ValueCall fromString(12, {StringValue(80, "abcdef"), c.start, c.count}, resultKind);
            ValueCall fromText(12, {Text("abcdef"), c.start, c.count}, resultKind);
            for (ValueCall* call : {&fromString, &fromText}) {
                if (resultKind == kKindString) SetValueToString(call->ResultSlot(), 80, P("").data());
                call->Run(SubstringCommand);
                EXPECT_EQ(call->Result().Kind(), resultKind);
                EXPECT_EQ(call->Text(), c.want);
            }
        }
    }
}

// A text result lent a block (as a line lends it one an ended call's argument left) answers
// in that block the part an unlent result gets, the block sized anew from shorter and longer
// parts, up to the most a string holds and from a block over the room kept ones have; an
// empty part frees it. The result is left as an unlent one, and no block is left over.
TEST(TextCommandsTest, ALentBlockTakesThePartAnUnlentResultGets) {
    std::string letters;
    for (int32_t i = 0; i < kMaxStringCapacity; ++i) letters += char('a' + i % 26);
    struct Case {
        int32_t lentSize, start, count;
    };
    const Case cases[] = {{1, 1, kMaxStringCapacity}, {kMaxStringCapacity, 1, kMaxStringCapacity},
                          {kMaxStringCapacity, 2, 1},  {300, 3, 4},
                          {16, 1, 16},                 {16, 1, 17},
                          {16, 5, 0},                  {16, kMaxStringCapacity + 1, 1},
                          {0, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lentSize) + " " + std::to_string(c.start) + " " + std::to_string(c.count));
        const int32_t before = mac::LiveHandleCount();
        {
            const LangValue source = StringValue(kMaxStringCapacity, letters);
            ValueCall plain(12, {source, Longint(c.start), Longint(c.count)}, kKindUndefined);
            ValueCall lent(12, {source, Longint(c.start), Longint(c.count)}, kKindUndefined);
            const Handle block = mac::NewHandle(c.lentSize);
            ASSERT_NE(block, 0u);
            LendTextBlock(lent.ResultSlot(), block);
            plain.Run(SubstringCommand);
            lent.Run(SubstringCommand);
            EXPECT_EQ(lent.Text(), plain.Text());
            EXPECT_EQ(std::memcmp(lent.Result().bytes, plain.Result().bytes, kOffTextHandle), 0);
            const Handle answer = lent.Result().HandleAt(kOffTextHandle);
            if (plain.Text().empty()) {
                EXPECT_EQ(answer != 0, plain.Result().HandleAt(kOffTextHandle) != 0);
            } else {
                EXPECT_EQ(answer, block);
                EXPECT_EQ(mac::GetHandleSize(answer), int32_t(plain.Text().size()));
            }
        }
        EXPECT_EQ(mac::LiveHandleCount(), before);
    }
}

TEST(TextCommandsTest, StringResultsKeepTheirCapacity) {
    ValueCall call(12, {Text("abcdef"), Longint(1)}, kKindString);
    call.ResultSlot() = StringValue(3, "");
    call.Run(SubstringCommand);
    EXPECT_EQ(call.Text(), "abc");
}

TEST(TextCommandsTest, CaseChangesKeepAccents) {
    EXPECT_EQ(TextResult(13, {Text("abc\x8E\x99\xD8")}), "ABC\x83\xEF\xD9");  // é ô ÿ
    EXPECT_EQ(TextResult(14, {Text("ABC\x83\xEF\xD9")}), "abc\x8E\x99\xD8");
    EXPECT_EQ(TextResult(14, {Text("\x80")}), "\x8A");
}

// The Mac Roman byte of a code point, or -1 when the set has none.
int32_t IcuMacRomanByte(UConverter* mac, UChar32 c) {
    UChar u[2];
    int32_t n = 0;
    U16_APPEND_UNSAFE(u, n, c);
    char out[8];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = ucnv_fromUChars(mac, out, sizeof out, u, n, &status);
    if (U_FAILURE(status) || length != 1) return -1;
    UChar back[4];
    status = U_ZERO_ERROR;
    const int32_t m = ucnv_toUChars(mac, back, 4, out, 1, &status);
    return (U_SUCCESS(status) && m == n && back[0] == u[0]) ? uint8_t(out[0]) : -1;
}

TEST(TextCommandsTest, CaseTablesEqualIcuOnEveryMacRomanLetter) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* mac = ucnv_open("macintosh", &status);
    ASSERT_TRUE(U_SUCCESS(status));
    ucnv_setFromUCallBack(mac, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    int32_t pairs = 0;
    for (int b = 0; b < 256; ++b) {
        const char byte = char(b);
        UChar u[2];
        status = U_ZERO_ERROR;
        ASSERT_EQ(ucnv_toUChars(mac, u, 2, &byte, 1, &status), 1);
        const int32_t upper = IcuMacRomanByte(mac, u_toupper(u[0]));
        const int32_t lower = IcuMacRomanByte(mac, u_tolower(u[0]));
        EXPECT_EQ(mac::UppercaseMacRoman(uint8_t(b)), upper >= 0 ? upper : b) << "upper of " << b;
        EXPECT_EQ(mac::LowercaseMacRoman(uint8_t(b)), lower >= 0 ? lower : b) << "lower of " << b;
        if (upper >= 0 && upper != b) ++pairs;
    }
    // 26 plain letters, 29 accented ones and the dotless i.
    EXPECT_EQ(pairs, 56);
    ucnv_close(mac);
}

// The script-aware text languages change case through the toolbox
// layer's script transform; it too equals ICU on every Mac Roman byte.
TEST(TextCommandsTest, ScriptLanguagesChangeCaseThroughTheTransform) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* mac = ucnv_open("macintosh", &status);
    ASSERT_TRUE(U_SUCCESS(status));
    ucnv_setFromUCallBack(mac, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    std::string all, upper, lower;
    for (int b = 1; b < 256; ++b) {
        if (b == kSharpS) continue;
        const char byte = char(b);
        UChar u[2];
        status = U_ZERO_ERROR;
        ASSERT_EQ(ucnv_toUChars(mac, u, 2, &byte, 1, &status), 1);
        const int32_t up = IcuMacRomanByte(mac, u_toupper(u[0]));
        const int32_t down = IcuMacRomanByte(mac, u_tolower(u[0]));
        all += byte;
        upper += char(up >= 0 ? up : b);
        lower += char(down >= 0 ? down : b);
    }
    ucnv_close(mac);
    const int16_t saved = TextComparisonState().comparisonLanguage;
    for (const int16_t language : {125, 126, 127, 128, 129, 130}) {
        TextComparisonState().comparisonLanguage = language;
        EXPECT_EQ(TextResult(13, {Text(all.substr(0, 200))}), upper.substr(0, 200)) << language;
        EXPECT_EQ(TextResult(14, {Text(all.substr(0, 200))}), lower.substr(0, 200)) << language;
        EXPECT_EQ(TextResult(13, {Text(all.substr(200))}), upper.substr(200)) << language;
        EXPECT_EQ(TextResult(14, {Text(all.substr(200))}), lower.substr(200)) << language;
    }
    TextComparisonState().comparisonLanguage = kComparisonGerman;
    EXPECT_EQ(TextResult(13, {Text("stra\xA7"
                                   "e")}),
              "STRASSE");
    TextComparisonState().comparisonLanguage = saved;
}

// Real arguments read as longs the way every other command reads them
// (RoundRealToInt64, then the low 32 bits): ties to even, the wrap past
// 2^31, NaN and values beyond 2^63 as 0; also under another rounding mode.
TEST(TextCommandsTest, RealArgumentsRoundAsLongArgumentsDo) {
    auto expected = [](double d) { return int32_t(uint32_t(uint64_t(RoundRealToInt64(&d)))); };
    std::vector<double> cases = {0.0,
                                 -0.0,
                                 0.5,
                                 -0.5,
                                 1.5,
                                 -1.5,
                                 2.5,
                                 -2.5,
                                 2.4999999,
                                 -2.4999999,
                                 321.2,
                                 2147483647.5,
                                 2147483648.0,
                                 -2147483648.5,
                                 4294967301.0,
                                 4503599627370495.5,
                                 4503599627370496.0,
                                 -4503599627370497.0,
                                 9007199254740993.0,
                                 9.2233720368547748e18,
                                 9.2233720368547758e18,
                                 -9.2233720368547758e18,
                                 1e300,
                                 -1e300,
                                 std::numeric_limits<double>::infinity(),
                                 std::numeric_limits<double>::quiet_NaN(),
                                 std::numeric_limits<double>::denorm_min()};
    std::mt19937_64 random(37);
    std::uniform_real_distribution<double> spread(-1e10, 1e10);
    for (int32_t i = 0; i < 100000; ++i) cases.push_back(i % 2 ? spread(random) : std::ldexp(spread(random), -30));
    const int saved = std::fegetround();
    for (const int mode : {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO}) {
        std::fesetround(mode);
        for (const double d : cases) {
            ASSERT_EQ(RoundedLongOf(d), expected(d)) << d << " mode " << mode;
        }
    }
    std::fesetround(saved);
    // Through a body: the character of 321.2 and a substring started by a real.
    EXPECT_EQ(TextResult(90, {Real(-190.5)}), std::string(1, char(66)));
    EXPECT_EQ(TextResult(12, {Text("abcdef"), Real(2.5), Real(3.5)}), "bcde");
}

// A text read in place as a number gives what its first 80 characters give
// through the engine's Pascal-string conversion, the separator included.
TEST(TextCommandsTest, TextToNumberInPlaceEqualsThePascalConversion) {
    std::vector<std::string> cases = {"",
                                      "-1234567.8125",
                                      "3.5",
                                      "a1b2",
                                      "1e5",
                                      "-",
                                      ".",
                                      "1.2.3",
                                      "  +7 ",
                                      "12,5",
                                      "0x1F",
                                      "1e400",
                                      "-1e-400",
                                      std::string(79, '1') + "25",
                                      std::string(100, '9'),
                                      "¥"
                                      "4.2",
                                      "inf",
                                      "nan"};
    std::mt19937 random(37);
    const std::string alphabet = "0123456789.,-+eE a";
    for (int32_t i = 0; i < 5000; ++i) {
        std::string s;
        for (int32_t n = int32_t(random() % 20); n > 0; --n) s += alphabet[random() % alphabet.size()];
        cases.push_back(s);
    }
    for (const std::string& s : cases) {
        uint8_t pascal[256];
        pascal[0] = uint8_t(std::min<size_t>(s.size(), 80));
        std::memcpy(pascal + 1, s.data(), pascal[0]);
        double want = 0;
        TextToReal(pascal, &want, false);
        if (std::isnan(want)) want = 0;
        ValueCall call(11, {Text(s)});
        call.Run(TextToNumberCommand);
        ASSERT_EQ(call.Result().Kind(), kKindReal) << s;
        EXPECT_EQ(call.Real(), want) << s;
    }
}

// A text value of any length up to 32,000 (Text takes a Pascal string).
LangValue BigText(const std::string& s) {
    LangValue v = UndefinedValue();
    const Handle block = mac::NewHandle(int32_t(s.size()));
    if (!s.empty()) std::memcpy(mac::HandleData(block), s.data(), s.size());
    v.SetKind(kKindText);
    v.SetU16(kOffTextLength, uint16_t(s.size()));
    v.SetHandleAt(kOffTextHandle, block);
    return v;
}

// A grow zone that moves every block once, then lifts the budget: the
// allocation it served is retried and succeeds.
int32_t MoveEveryBlock(int32_t) {
    mac::CompactMemory();
    mac::SetMemoryBudget(-1);
    return 1;
}

// The result's block is made before the source is read, so a source block
// moved by that making is read where it went, for a text result and a
// string result alike, and for a replace that finds nothing.
TEST(TextCommandsTest, ResultsReadTheSourceWhereItMovedWhileTheirBlockWasMade) {
    const std::string source = "the quick brown fox jumps over the lazy dog";
    for (const uint8_t resultKind : {kKindText, kKindString}) {
        SCOPED_TRACE(int(resultKind));
        ValueCall middle(12, {Text(source), Longint(5), Longint(11)}, resultKind);
        ValueCall end(12, {Text(source), Real(41.0)}, resultKind);
        ValueCall unchanged(233, {Text(source), Text("cat"), Text("x")}, resultKind);
        ValueCall replaced(233, {Text(source), Text("the"), Text("a")}, resultKind);
        const std::pair<ValueCall*, std::string> cases[] = {{&middle, "quick brown"},
                                                            {&end, "dog"},
                                                            {&unchanged, source},
                                                            {&replaced, "a quick brown fox jumps over a lazy dog"}};
        for (const auto& [call, want] : cases) {
            if (resultKind == kKindString) SetValueToString(call->ResultSlot(), 80, P("").data());
            mac::SetMemoryBudget(int64_t(mac::kMaxBlockSize) - mac::FreeMem());  // no room left
            mac::SetGrowZone(MoveEveryBlock);
            call->Run(call == &unchanged || call == &replaced ? ReplaceTextCommand : SubstringCommand);
            mac::SetGrowZone(nullptr);
            mac::SetMemoryBudget(-1);
            EXPECT_EQ(call->Text(), want);
        }
    }
}

// A replace writes straight into its result's block the text the string
// form builds apart, for every count, near the limit of 32,000 characters
// too, and for a string result within its capacity.
TEST(TextCommandsTest, AReplaceWrittenIntoItsBlockEqualsTheTextBuiltApart) {
    std::mt19937 random(41);
    const std::string letters = "abAB \xA7s";
    for (int32_t i = 0; i < 2000; ++i) {
        std::string source, old, with;
        for (int32_t n = int32_t(random() % 60); n > 0; --n) source += letters[random() % letters.size()];
        for (int32_t n = 1 + int32_t(random() % 3); n > 0; --n) old += letters[random() % letters.size()];
        for (int32_t n = int32_t(random() % 5); n > 0; --n) with += letters[random() % letters.size()];
        const int32_t count = int32_t(random() % 4);
        const std::string want = ReplaceInText(source, old, with, count == 0 ? 32000 : count);
        ValueCall call(233, {BigText(source), BigText(old), BigText(with)}, kKindText);
        if (count != 0) {
            ValueCall counted(233, {BigText(source), BigText(old), BigText(with), Longint(count)}, kKindText);
            counted.Run(ReplaceTextCommand);
            ASSERT_EQ(counted.Text(), want) << source << " / " << old << " / " << with;
            continue;
        }
        call.Run(ReplaceTextCommand);
        ASSERT_EQ(call.Text(), want) << source << " / " << old << " / " << with;
    }
    ValueCall grown(233, {BigText(std::string(20000, 'a')), Text("a"), Text("bb")}, kKindText);
    grown.Run(ReplaceTextCommand);
    EXPECT_EQ(grown.Text(), ReplaceInText(std::string(20000, 'a'), "a", "bb", 32000));
    EXPECT_EQ(grown.Text().size(), 32000u);
    ValueCall capped(233, {Text("a-b-c-d"), Text("-"), Text("+++")}, kKindString);
    SetValueToString(capped.ResultSlot(), 8, P("").data());
    capped.Run(ReplaceTextCommand);
    EXPECT_EQ(capped.Text(), "a+++b+++");
}

// The search keeps the scan it chose for a pattern's first letter only as
// long as the comparison table's first half stays as it was: a table changed
// in place is searched by its own folds.
TEST(TextCommandsTest, ASearchFollowsATableChangedInPlace) {
    TextComparisonSettings& settings = TextComparisonState();
    const std::string text(40, 'x');
    EXPECT_EQ(TextLong(15, {Text("a"), Text(text + "A")}), 41);
    const uint8_t saved = settings.foldTable[uint8_t('x')];
    settings.foldTable[uint8_t('x')] = settings.foldTable[uint8_t('a')];
    EXPECT_EQ(TextLong(15, {Text("a"), Text(text + "A")}), 1);
    EXPECT_EQ(TextResult(233, {Text("xyx"), Text("a"), Text("b")}), "byb");
    settings.foldTable[uint8_t('x')] = saved;
    EXPECT_EQ(TextLong(15, {Text("a"), Text(text + "A")}), 41);
}

TEST(TextCommandsTest, UnknownCharacterSetsGiveAnEmptyText) {
    EXPECT_EQ(TextResult(360, {Text("abc"), Longint(0), Longint(0)}), "abc");
    EXPECT_EQ(TextResult(360, {Text("abc"), Longint(7), Longint(7)}), "abc");
    EXPECT_EQ(TextResult(360, {Text("abc"), Longint(0), Longint(7)}), "");
    EXPECT_EQ(TextResult(360, {Text("abc"), Longint(4), Longint(0)}), "");
    EXPECT_EQ(TextResult(360, {Text("abc"), Longint(2), Longint(0)}), "");  // an odd UTF-16 text
    EXPECT_EQ(TextResult(360, {Text(""), Longint(0), Longint(3)}), "");
    // 20,000 accented letters take 40,000 bytes of UTF-8: not cut, refused.
    EXPECT_EQ(TextResult(360, {BigText(std::string(20000, '\x8E')), Longint(0), Longint(3)}), "");
}

// Every Mac Roman byte converts to UTF-8 and UTF-16 as ICU's Mac Roman
// converter reads it, and back; the text's own set (-1) is Mac Roman; Mac
// Roman and Windows ANSI convert by the system's tables, both ways.
TEST(TextCommandsTest, CharacterSetsConvertAsIcuReadsMacRoman) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* mac = ucnv_open("macintosh", &status);
    ASSERT_TRUE(U_SUCCESS(status));
    std::string all;
    for (int b = 1; b < 256; ++b) all += char(b);
    std::vector<UChar> units(all.size() + 4);
    status = U_ZERO_ERROR;
    const int32_t n = ucnv_toUChars(mac, units.data(), int32_t(units.size()), all.data(), int32_t(all.size()), &status);
    ASSERT_TRUE(U_SUCCESS(status));
    ASSERT_EQ(n, 255);
    std::string utf8;
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t c = units[size_t(i)];
        if (c < 0x80) {
            utf8 += char(c);
        } else if (c < 0x800) {
            utf8 += char(0xC0 | (c >> 6));
            utf8 += char(0x80 | (c & 0x3F));
        } else {
            utf8 += char(0xE0 | (c >> 12));
            utf8 += char(0x80 | ((c >> 6) & 0x3F));
            utf8 += char(0x80 | (c & 0x3F));
        }
    }
    const std::string utf16(reinterpret_cast<const char*>(units.data()), size_t(n) * 2);
    EXPECT_EQ(TextResult(360, {Text(all), Longint(0), Longint(3)}), utf8);
    EXPECT_EQ(TextResult(360, {Text(all), Longint(-1), Longint(3)}), utf8);
    EXPECT_EQ(TextResult(360, {Text(all), Longint(0), Longint(2)}), utf16);
    EXPECT_EQ(TextResult(360, {BigText(utf8), Longint(3), Longint(0)}), all);
    EXPECT_EQ(TextResult(360, {BigText(utf16), Longint(2), Longint(-1)}), all);
    EXPECT_EQ(TextResult(360, {BigText(utf8), Longint(3), Longint(2)}), utf16);
    std::string ansi;
    for (const char c : all) ansi += char(MacToAnsiByte(uint8_t(c)));
    EXPECT_EQ(TextResult(360, {Text(all), Longint(0), Longint(1)}), ansi);
    std::string backToMac;
    for (const char c : ansi) backToMac += char(AnsiToMacByte(uint8_t(c)));
    EXPECT_EQ(TextResult(360, {Text(ansi), Longint(1), Longint(0)}), backToMac);
    EXPECT_EQ(TextResult(360, {Text("caf\xC3\xA9"), Longint(3), Longint(1)}), "caf\xE9");
    ucnv_close(mac);
}

}  // namespace
}  // namespace lang
