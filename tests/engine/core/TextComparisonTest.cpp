// Text comparison by the sort order, the wildcard matchers and positions.
#include "engine/core/TextComparison.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "toolbox/intl/VIntlMgr.h"
#include "toolbox/intl/registry/VIntlRegistry.h"

namespace {

// Compares byte strings through CompareTexts and its neighbours and checks the answers against
// fixed ones, or against a second route that has to agree. The comparison reads global settings,
// which a test reaches through TextComparisonState() and changes in place, and a language manager
// made by CreateIntlRegistry. SetUp saves the settings and then makes the manager; TearDown
// disposes of it and then writes the settings back, so a changed table does not reach the next
// test. A test that takes the manager away puts one back before it ends, as TearDown disposes of
// the registry in any case.
class TextComparisonTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A copy by value, taken before the registry is made, so that TearDown returns to the
        // settings as they were before this fixture touched anything.
        fSaved = TextComparisonState();
        // A failure here ends SetUp and the test body is not run, but TearDown still is.
        ASSERT_NE(CreateIntlRegistry(1033), nullptr);
    }
    void TearDown() override {
        DisposeIntlRegistry();
        // Written back after the registry is gone, so that nothing done while disposing of it can
        // alter the restored settings.
        TextComparisonState() = fSaved;
    }
    // The answer tells where a stands relative to b: kTextBefore if a sorts first. With wildcard
    // set, b is the pattern, so swapping the arguments changes the question and not just the sign.
    // The lengths come from the strings, not from a terminator, so a NUL inside a text is passed
    // on; they must fit in 16 bits.
    static int16_t Compare(const std::string& a, const std::string& b, bool wildcard) {
        return CompareTexts(reinterpret_cast<const uint8_t*>(a.data()), reinterpret_cast<const uint8_t*>(b.data()),
                            int16_t(a.size()), int16_t(b.size()), wildcard);
    }
    // The pattern comes first here, unlike in Compare. Positions count from 1, and 0 means not
    // found.
    static int16_t Position(const std::string& pattern, const std::string& text) {
        return PositionIntl(reinterpret_cast<const uint8_t*>(pattern.data()),
                            reinterpret_cast<const uint8_t*>(text.data()), int16_t(pattern.size()),
                            int16_t(text.size()));
    }
    // Puts the length in one byte before the characters, so a text may have 255 at most: 256 would
    // be stored as length 0. The longest texts made below have 80.
    static std::vector<uint8_t> Pascal(const std::string& t) {
        std::vector<uint8_t> p(1, uint8_t(t.size()));
        p.insert(p.end(), t.begin(), t.end());
        return p;
    }
    // Each setting of kSettingsInTurn taken over the one before it: the
    // manager, none, none with shared ranks, the database's own tables.
    static constexpr const char* kSettingsInTurn[] = {"with the manager", "without it", "without it, ranks shared",
                                                      "own tables"};
    // The steps build on one another and must be taken in the order of kSettingsInTurn. "with the
    // manager" matches no branch and leaves SetUp's state; later steps keep what earlier ones did,
    // so the last runs without a manager and with the shared ranks still in the table. The manager
    // pointer is lost to the settings after the second step, so a caller fetches it first and sets
    // it again at the end.
    static void TakeSettings(const std::string& how) {
        if (how == "without it") SetDefaultIntlMgr(nullptr);
        if (how == "without it, ranks shared") {
            // Characters of different forms that rank alike.
            TextComparisonSettings& s = TextComparisonState();
            // Division makes neighbours share a rank: folded forms 66, 67 and 68 all give 22,
            // while 65 gives 21. Different characters then tie by rank, which a comparison has to
            // settle in some other way.
            for (int c = 0; c < 256; ++c) s.rankTable[c] = uint8_t(s.foldTable[c] / 3);
        }
        if (how == "own tables") {
            TextComparisonSettings& s = TextComparisonState();
            // Reverses the byte order: 65 gets 190 and 66 gets 189, so B comes before A. Both
            // levels hold the same distinct values, so two different bytes never tie on the first
            // level.
            for (int c = 0; c < 256; ++c) s.customPrimary[c] = s.customSecondary[c] = uint8_t(255 - c);
            s.customSortTables = true;
        }
    }
    TextComparisonSettings fSaved;
};

}  // namespace

// The default tables fold accents away; the manager, which orders the
// indexes, keeps them apart and folds only case.
TEST_F(TextComparisonTest, WildcardPatternsWithDefaultTablesAndTheManager) {
    // result is the answer by the default tables and managed the one with the manager. The pair
    // "\x8E!" and "eb" shows both: the tables fold the first characters to the same letter and '!'
    // before 'b' decides, while the manager already finds the first characters different and
    // answers after.
    struct Case {
        const char* text;
        const char* pattern;
        int16_t result;
        int16_t managed;
    } cases[] = {
        {"Smith", "sm@", kTextsEqual, kTextsEqual},   {"Smith", "@ith", kTextsEqual, kTextsEqual},
        {"Smith", "S@t@", kTextsEqual, kTextsEqual},  {"Smith", "@x@", kTextAfter, kTextAfter},
        {"Smith", "smith", kTextsEqual, kTextsEqual}, {"Smith", "Smi", kTextAfter, kTextAfter},
        {"Smi", "Smith", kTextBefore, kTextBefore},   {"ab", "ab@", kTextsEqual, kTextsEqual},
        {"", "@", kTextsEqual, kTextsEqual},          {"Smith", "Smz@", kTextBefore, kTextBefore},
        {"abcabd", "@abd", kTextsEqual, kTextsEqual}, {"!", "a", kTextBefore, kTextBefore},
        {"[", "a", kTextBefore, kTextAfter},          {"\x8E", "E", kTextsEqual, kTextAfter},  // é
        {"\x8E", "\x83", kTextsEqual, kTextsEqual},   {"\x8E!", "eb", kTextBefore, kTextAfter},   // é, É
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Compare(c.text, c.pattern, true), c.managed) << c.text << " " << c.pattern;
        // Without a wildcard the finds compare as the order does.
        if (std::strchr(c.pattern, '@') == nullptr) {
            EXPECT_EQ(Compare(c.text, c.pattern, false), c.managed) << c.text << " " << c.pattern;
        }
    }
    // From here the default tables answer, so the same cases are checked against their result
    // column.
    DisposeIntlRegistry();
    for (const Case& c : cases) EXPECT_EQ(Compare(c.text, c.pattern, true), c.result) << c.text << " " << c.pattern;
    ASSERT_NE(CreateIntlRegistry(1033), nullptr);
}

// The manager reads a NUL as a text's end, and so the indexes it orders
// group a text with a NUL with the text before it: the wildcard comparison
// of the finds must call them equal too, and order them alike.
TEST_F(TextComparisonTest, UnderTheManagerANulEndsATextForTheFindsAsForTheOrder) {
    using namespace std::string_literals;
    // The s suffix keeps the characters after a NUL, since the literal's length is known; a plain
    // literal turned into a std::string would stop at the NUL.
    const std::pair<std::string, std::string> cases[] = {
        {"a\0b"s, "a"}, {"a\0"s, "A"},   {"\0"s, ""},        {"\0b"s, ""},     {"a\0b"s, "a\0"s},
        {"a\0b"s, "b"}, {"a\0z"s, "ab"}, {"b\0a"s, "a\0z"s}, {"ab\0x"s, "ab"},
    };
    for (const auto& [text, other] : cases) {
        // This shows that the two comparisons agree, not that the answer is right; the fixed
        // answers after the loop do that.
        EXPECT_EQ(Compare(text, other, true), Compare(text, other, false)) << text << " / " << other;
        EXPECT_EQ(Compare(other, text, true), Compare(other, text, false)) << other << " / " << text;
    }
    EXPECT_EQ(Compare("a\0b"s, "a", true), kTextsEqual);
    // Read up to the NUL the text is just "a", a prefix of "ab", so it comes before; the z has no
    // say.
    EXPECT_EQ(Compare("a\0z"s, "ab", true), kTextBefore);
    EXPECT_EQ(Compare("ab\0x"s, "ab@", true), kTextsEqual);
    // The x behind the NUL does not count: the text ends after "ab" while the pattern still asks
    // for an x before its wildcard.
    EXPECT_EQ(Compare("ab\0x"s, "abx@", true), kTextBefore);
}

// Under the manager the finds' comparison of texts without a wildcard is
// the order of the indexes: every character alone and short texts of any
// characters, each against each.
TEST_F(TextComparisonTest, UnderTheManagerTheFindsCompareAsTheOrder) {
    std::vector<std::string> texts;
    // '@' is left out because it would act as a wildcard in one of the two calls compared and as a
    // plain character in the other.
    for (int c = 0; c < 256; ++c)
        if (c != '@') texts.push_back(std::string(1, char(c)));
    // A fixed seed gives the same texts in every run, so a reported pair can be found again.
    std::mt19937 random(60);
    for (int i = 0; i < 200; ++i) {
        std::string t;
        for (size_t n = 1 + random() % 4; n > 0; --n) {
            const char c = char(random() % 256);
            // Replaced rather than skipped, so that the text keeps its drawn length of 1 to 4.
            t.push_back(c == '@' ? 'a' : c);
        }
        texts.push_back(t);
    }
    // Counts every differing pair but prints the first five: 455 texts make 207,025 pairs, and a
    // broken table could fail thousands of them.
    int32_t failures = 0;
    for (const std::string& a : texts)
        for (const std::string& b : texts)
            if (Compare(a, b, true) != Compare(a, b, false) && ++failures <= 5)
                ADD_FAILURE() << "\"" << a << "\" / \"" << b << "\"";
    EXPECT_EQ(failures, 0);
}

TEST_F(TextComparisonTest, WildcardOnlyAtEndsMakesInnerWildcardLiteral) {
    EXPECT_EQ(Compare("axb", "a@b", true), kTextsEqual);
    TextComparisonState().wildcardOnlyAtEnds = true;
    // Both '@' and x are now plain characters at the second place. The test asks that they differ,
    // not which comes first.
    EXPECT_NE(Compare("axb", "a@b", true), kTextsEqual);
    EXPECT_EQ(Compare("a@b", "a@b", true), kTextsEqual);
    EXPECT_EQ(Compare("abc", "ab@", true), kTextsEqual);  // the ends still act
    EXPECT_EQ(Compare("abc", "@bc", true), kTextsEqual);
}

TEST_F(TextComparisonTest, PlainComparisonOrdersAndIgnoresWildcard) {
    EXPECT_EQ(Compare("abc", "abd", false), kTextBefore);
    EXPECT_EQ(Compare("abd", "abc", false), kTextAfter);
    EXPECT_EQ(Compare("abc", "ABC", false), kTextsEqual);
    EXPECT_EQ(Compare("ab", "abc", false), kTextBefore);
    // With the flag off '@' is compared as a character; as a wildcard it would take "bc" and the
    // texts would be equal.
    EXPECT_NE(Compare("abc", "a@", false), kTextsEqual);
    // Without the language manager the default tables decide.
    DisposeIntlRegistry();
    EXPECT_EQ(Compare("abc", "abd", false), kTextBefore);
    EXPECT_EQ(Compare("b", "a", false), kTextAfter);
    ASSERT_NE(CreateIntlRegistry(1033), nullptr);
}

TEST_F(TextComparisonTest, GermanComparisonReadsSharpSAsDoubleS) {
    TextComparisonState().comparisonLanguage = kComparisonGerman;
    // The literal is split because a hexadecimal escape takes every hex digit that follows: the e
    // would otherwise become part of the character's code.
    EXPECT_EQ(Compare("Stra\xA7"
                      "e",
                      "Strasse", true),
              kTextsEqual);
    EXPECT_EQ(Compare("Strasse", "Stra\xA7@", true), kTextsEqual);
    // Read as "Strasse", the pattern has s where the text has e at the sixth character, so the
    // text comes first although it has the same number of bytes as the pattern.
    EXPECT_EQ(Compare("Strase",
                      "Stra\xA7"
                      "e",
                      true),
              kTextBefore);
}

// The two-level comparison passes equal bytes in whole words: on texts with
// long shared prefixes and differences anywhere, it answers as a plain walk
// over both levels.
TEST_F(TextComparisonTest, TwoLevelCompareAgreesWithAPlainWalk) {
    uint8_t primary[256], secondary[256];
    for (int c = 0; c < 256; ++c) {
        primary[c] = uint8_t(c >= 'a' && c <= 'z' ? c - 32 : c);  // letters tie on the first level
        secondary[c] = uint8_t(c);
    }
    // The reference walk. A difference on the first level ends it, but the direction is taken from
    // the second: 'a' against 'B' differs there as 65 and 66, and the second level's 97 against 66
    // puts 'a' after. Length comes next and second-level differences last, so "Ab" is before "abc"
    // by length although 'A' and 'a' differ.
    const auto plain = [&](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) -> int16_t {
        const size_t common = std::min(a.size(), b.size());
        for (size_t i = 0; i < common; ++i)
            if (primary[a[i]] != primary[b[i]]) return secondary[b[i]] < secondary[a[i]] ? kTextAfter : kTextBefore;
        if (a.size() != b.size()) return a.size() > b.size() ? kTextAfter : kTextBefore;
        for (size_t i = 0; i < a.size(); ++i)
            if (secondary[a[i]] != secondary[b[i]]) return secondary[b[i]] < secondary[a[i]] ? kTextAfter : kTextBefore;
        return kTextsEqual;
    };
    std::mt19937 seeded(7);
    const std::string letters = "aAbBzZ09 ";
    for (int round = 0; round < 20000; ++round) {
        std::vector<uint8_t> a(seeded() % 40);
        for (auto& c : a) c = uint8_t(letters[seeded() % letters.size()]);
        std::vector<uint8_t> b = a;
        const size_t grown = b.size() + seeded() % 5;
        // Makes b from one byte shorter than a to four longer. The test for 0 keeps the unsigned
        // subtraction from wrapping to a huge size when both are empty.
        b.resize(grown == 0 ? 0 : grown - seeded() % 2);
        for (size_t i = a.size(); i < b.size(); ++i) b[i] = uint8_t(letters[seeded() % letters.size()]);
        // In about half the rounds one byte anywhere is drawn again, possibly as the same letter.
        // An empty b is ruled out first, as the remainder by its size would divide by zero.
        if (!b.empty() && seeded() % 2 == 0) b[seeded() % b.size()] = uint8_t(letters[seeded() % letters.size()]);
        ASSERT_EQ(TwoLevelCompare(int32_t(a.size()), int32_t(b.size()), primary, secondary, a.data(), b.data()),
                  plain(a, b))
            << round;
    }
}

TEST_F(TextComparisonTest, CustomTablesCompareOnTwoLevels) {
    TextComparisonSettings& s = TextComparisonState();
    for (int c = 0; c < 256; ++c) s.customPrimary[c] = s.customSecondary[c] = uint8_t(c);
    s.customPrimary['b'] = 'a';  // a and b tie on the first level
    // On the second level b is 197 and a is 97, so "xb" comes after "xa" once the first level has
    // found no difference.
    s.customSecondary['b'] = 'a' + 100;
    s.customSortTables = true;
    EXPECT_EQ(Compare("xb", "xa", false), kTextAfter);
    EXPECT_EQ(Compare("xa", "xb", false), kTextBefore);
    EXPECT_EQ(Compare("xbz", "xay", false), kTextAfter);  // the first level decides first
    EXPECT_EQ(Compare("xa", "xa", false), kTextsEqual);
    EXPECT_EQ(Compare("xa", "xaa", false), kTextBefore);
    EXPECT_EQ(Compare("xyz", "x@", true), kTextsEqual);
}

TEST_F(TextComparisonTest, ScriptAwareWildcardForms) {
    // In the cases below, a pattern with a leading wildcard that is not found answers after,
    // whatever its letters. Without one, the first differing character or the shorter text
    // decides: "Sm" runs out before the fixed part of "Smithy@" and is before.
    TextComparisonState().comparisonLanguage = kComparisonScriptAware;
    struct Case {
        const char* text;
        const char* pattern;
        int16_t result;
    } cases[] = {
        {"Smith", "@mit@", kTextsEqual}, {"Smith", "@xy@", kTextAfter},  {"Smith", "sm@", kTextsEqual},
        {"Smith", "sx@", kTextBefore},   {"Smith", "@ITH", kTextsEqual}, {"Smith", "@ix", kTextAfter},
        {"Smith", "SMITH", kTextsEqual}, {"Smith", "Smz", kTextBefore},  {"Sm", "Smithy@", kTextBefore},
    };
    for (const Case& c : cases) EXPECT_EQ(Compare(c.text, c.pattern, true), c.result) << c.text << " " << c.pattern;
}

TEST_F(TextComparisonTest, PositionsIgnoreCaseAndDiacritics) {
    EXPECT_EQ(Position("ith", "Smith"), 3);
    EXPECT_EQ(Position("ITH", "Smith"), 3);
    EXPECT_EQ(Position("e", "caf\x8E"), 4);
    EXPECT_EQ(Position("Smith", "Smith"), 1);
    EXPECT_EQ(Position("Smiths", "Smith"), 0);
    EXPECT_EQ(Position("", "Smith"), 0);
    EXPECT_EQ(Position("x", "Smith"), 0);
    // The first element is the length byte, which the position does not count: 'm' is character 2
    // of the text.
    const uint8_t pattern[] = {2, 'm', 'i'}, text[] = {5, 'S', 'm', 'i', 't', 'h'};
    EXPECT_EQ(PositionIntlPStrings(pattern, text), 2);
}

TEST_F(TextComparisonTest, FoldTableUpperCasesWithoutDiacritics) {
    const TextComparisonSettings& s = TextComparisonState();
    EXPECT_EQ(s.foldTable['a'], 'A');
    EXPECT_EQ(s.foldTable[0x8E], 'E');  // é
    EXPECT_EQ(s.foldTable[0x87], 'A');  // á
    EXPECT_EQ(s.foldTable['@'], '@');
    // Upper-cases but keeps the accent, where foldTable gives a bare 'E' for the same character.
    EXPECT_EQ(ConvertCharKeepMarks(0x8E), 0x83);  // É
    EXPECT_LT(s.rankTable['A'], s.rankTable['B']);
    EXPECT_LT(s.rankTable['9'], s.rankTable['A']);
    const uint8_t a[] = {3, 'a', 'b', 'c'}, b[] = {3, 'a', 'b', 'd'};
    EXPECT_EQ(ComparePStringsIntl(a, b, false), kTextBefore);
}

TEST_F(TextComparisonTest, DoubleByteComparisonByCodes) {
    TextComparisonSettings& s = TextComparisonState();
    // The third switch selects comparison by character codes; the test of the Japanese tables
    // below leaves it off.
    s.doubleByteSystem = s.ownDoubleByteCompare = s.simpleDoubleByteCompare = true;
    auto db = [](const std::string& x, const std::string& y) {
        return DoubleByteCompare(reinterpret_cast<const uint8_t*>(x.data()), reinterpret_cast<const uint8_t*>(y.data()),
                                 int16_t(x.size()), int16_t(y.size()));
    };
    // Case is folded first: by raw codes 'a' (97) would come after 'A' (65), yet the third letter
    // decides and the answer is -1. These answers are plain -1, 0 and 1.
    EXPECT_EQ(db("abc", "ABD"), -1);
    EXPECT_EQ(db("abc", "ABC"), 1);  // a tie by the raw codes
    EXPECT_EQ(db("ab", "abc"), -1);
    EXPECT_EQ(db("\xB0\xA2", "\xB0\xA1"), 1);  // one two-byte character each
    EXPECT_EQ(db("\xB0\xA1z", "\xB0\xA1z"), 0);
    EXPECT_EQ(Compare("abd", "ABC", false), kTextAfter);
    EXPECT_EQ(Compare("Smith", "sm@", true), kTextsEqual);
    EXPECT_EQ(Compare("Smith", "@it@", true), kTextsEqual);
    EXPECT_EQ(Compare("Smith", "@th", true), kTextsEqual);
    EXPECT_EQ(Compare("Smith", "@ti", true), kTextAfter);
    EXPECT_EQ(Compare("Smith", "Smiz", true), kTextBefore);
    const std::string text =
                          "x\xB0\xA1"
                          "ab",
                      pattern = "ab";
    const auto* t = reinterpret_cast<const uint8_t*>(text.data());
    const auto* p = reinterpret_cast<const uint8_t*>(pattern.data());
    // Positions count bytes, not characters: x is byte 1, the two-byte character bytes 2 and 3, so
    // "ab" starts at 4. With a length of 3, as in the next check, the text ends before it.
    EXPECT_EQ(DoubleBytePosition(2, t, int16_t(text.size()), p, true), 4);
    EXPECT_EQ(DoubleBytePosition(2, t, 3, p, true), 0);
    EXPECT_EQ(Position("ab", text), 4);
}

TEST_F(TextComparisonTest, DoubleByteComparisonByJapaneseTables) {
    TextComparisonSettings& s = TextComparisonState();
    s.doubleByteSystem = s.ownDoubleByteCompare = true;
    // A one-byte character is entered at its own code, a two-byte one at (lead - 128) * 256 +
    // second byte: 0x81 0x83 goes to 256 + 131 = 387.
    auto set = [&](int32_t index, uint16_t klass, uint16_t weight) {
        s.japaneseClass[size_t(index)] = klass;
        s.japaneseWeight[size_t(index)] = weight;
    };
    set('A', 1, 10);
    set('B', 1, 11);
    set('C', 2, 5);
    set(0xB6, 3, 40);  // a half-width kana with a voiced form
    s.japaneseVoiced[0xB6] = 0x8183;
    set((0x81 - 128) * 256 + 0x83, 3, 50);  // the voiced form, also written as 0x81 0x83
    auto db = [](const std::string& x, const std::string& y) {
        return DoubleByteCompare(reinterpret_cast<const uint8_t*>(x.data()), reinterpret_cast<const uint8_t*>(y.data()),
                                 int16_t(x.size()), int16_t(y.size()));
    };
    EXPECT_EQ(db("A", "B"), -1);  // weights differ within a class: recorded
    EXPECT_EQ(db("BC", "AC"), 1);
    // The answer follows the weights, 10 for A against 5 for C, and not the class numbers, 1
    // against 2, which would give -1.
    EXPECT_EQ(db("AC", "CA"), 1);  // classes differ too: decided at once
    // 0xB6 followed by 0xDE is read as one character, the voiced form, and so equals its two-byte
    // spelling. Alone, 0xB6 keeps weight 40 against 50 in the same class and comes before, as the
    // next check shows.
    EXPECT_EQ(db("\xB6\xDE", "\x81\x83"), 0);
    EXPECT_EQ(db("\xB6", "\x81\x83"), -1);
    EXPECT_EQ(db("A", "AB"), -1);
}

// The exact comparison of index keys answers as the general one, with the
// language manager, without it and with the database's own tables.
TEST_F(TextComparisonTest, ExactComparisonOfPascalStringsAnswersAsTheGeneralOne) {
    std::vector<std::string> texts = {"",    "A",   "a",     "AB",  "Ab", "ab", "AC", "B", "ABC", "\x8A" "b",
                                      "\x80", "\xE9t\xE9", "etE", "zz", "Z", "a b", "a-b", "1", "10", "9", "@", "[", "_"};
    // The explicit length keeps the NUL and the C behind it, which a plain literal would lose.
    texts.push_back(std::string("AB\0C", 4));
    texts.push_back(std::string("\0", 1));
    // Kept because the second setting removes the default manager; it is set again after the loop,
    // before TearDown.
    VIntlMgr* manager = GetDefaultIntlMgr();
    ASSERT_NE(manager, nullptr);
    for (const char* how : kSettingsInTurn) {
        SCOPED_TRACE(how);
        TakeSettings(how);
        for (const std::string& a : texts) {
            for (const std::string& b : texts) {
                const std::vector<uint8_t> pa = Pascal(a), pb = Pascal(b);
                EXPECT_EQ(ComparePStringsExact(pa.data(), pb.data()), ComparePStringsIntl(pa.data(), pb.data(), false))
                    << a << " / " << b;
            }
        }
    }
    SetDefaultIntlMgr(manager);
}

// A value ordered against many answers as the exact comparison answers for
// each pair, under each setting: mixed case, digits, signs, accents, NULs,
// empty texts, shared prefixes and the longest lengths.
TEST_F(TextComparisonTest, OneTextOrderedAgainstManyAnswersAsTheExactComparison) {
    const std::string alphabet = std::string("AaBbZz09 -@[_`{~\x01\t\x1F\x7F\x80\x8E\xA7\xE9\xFF") + std::string("\0", 1);
    std::mt19937 random(20261221);
    auto pick = [&](size_t n) { return size_t(random() % n); };
    auto randomText = [&]() {
        // One text in eight has 70 to 80 characters, the others 0 to 5.
        const size_t length = pick(8) == 0 ? 70 + pick(11) : pick(6);
        std::string t;
        // Two draws in three take one of the first eight characters, the plain letters and digits,
        // so that texts often agree for a while before a sign or an accent comes up.
        for (size_t i = 0; i < length; ++i) t.push_back(alphabet[pick(pick(3) == 0 ? alphabet.size() : 8)]);
        return t;
    };
    // A text near another: a character changed, its case turned, cut or
    // lengthened, so that most pairs share a prefix.
    auto near = [&](std::string t) {
        switch (pick(4)) {
            case 0:
                if (!t.empty()) t[pick(t.size())] = alphabet[pick(alphabet.size())];
                break;
            case 1:
                for (char& c : t)
                    if (std::isalpha(static_cast<unsigned char>(c)) && pick(2) == 0) c = char(c ^ 0x20);
                break;
            case 2: t.resize(pick(t.size() + 1)); break;
            default: t.push_back(alphabet[pick(alphabet.size())]); break;
        }
        // Lengthening a text of 80 characters gives 81, so the result is cut back to 80.
        return t.substr(0, 80);
    };
    std::vector<std::pair<std::string, std::string>> pairs;
    const std::vector<std::string> table = {"", "A", "a", "AB", "Ab", "ab", "ABC", "abc", "AB\x8E", "ab\x8E", "B",
                                            "\x8E", "E", "e", "1", "10", "9", "_", "[", "a b", "a-b", "~", "\x7F",
                                            std::string("AB\0", 3), std::string("\0", 1), std::string(80, 'z')};
    for (const std::string& a : table)
        for (const std::string& b : table) pairs.emplace_back(a, b);
    for (int i = 0; i < 20000; ++i) {
        const std::string a = randomText();
        // near draws anew for each of the two pairs, so the second is another neighbour in the
        // other place and not the first one reversed.
        pairs.emplace_back(a, near(a));
        pairs.emplace_back(near(a), a);
    }
    VIntlMgr* manager = GetDefaultIntlMgr();
    ASSERT_NE(manager, nullptr);
    for (const char* how : kSettingsInTurn) {
        SCOPED_TRACE(how);
        TakeSettings(how);
        int32_t differing = 0;
        for (const auto& [a, b] : pairs) {
            const std::vector<uint8_t> pa = Pascal(a), pb = Pascal(b);
            const int16_t expected = ComparePStringsExact(pa.data(), pb.data());
            if (ExactTextOrder(pa.data()).Against(pb.data()) != expected && ++differing <= 5)
                ADD_FAILURE() << "\"" << a << "\" / \"" << b << "\": " << expected;
        }
        EXPECT_EQ(differing, 0);
    }
    SetDefaultIntlMgr(manager);
}

// Under each setting the exact comparison orders texts one way: each pair
// answers the mirror of its reverse, and no three texts order in a circle.
// Every character alone, and short texts of ASCII signs, letters and
// characters past it mixed, with the smallest circles known beside them.
TEST_F(TextComparisonTest, ExactComparisonIsATotalOrderUnderEverySetting) {
    using namespace std::string_literals;
    std::vector<std::string> texts = {"", "!", "-", "\xD0", "\x80", "AA", "\xBB", "_", "Z", "[", "A0", "A@", "\x80@",
                                      "\0"s, "a\0b"s, "\x7F", "\xFF"};
    const std::string common = "!-@[_0AaZz\x7F\x80\xBB\xD0\xE9\xFF"s + "\0"s;
    for (int c = 0; c < 256; ++c) texts.push_back(std::string(1, char(c)));
    std::mt19937 random(60);
    for (int i = 0; i < 120; ++i) {
        std::string t;
        for (size_t n = random() % 4; n > 0; --n)
            t.push_back(random() % 3 == 0 ? char(random() % 256) : common[random() % common.size()]);
        texts.push_back(t);
    }
    const size_t n = texts.size();
    std::vector<std::vector<uint8_t>> pascal;
    for (const std::string& t : texts) pascal.push_back(Pascal(t));
    VIntlMgr* manager = GetDefaultIntlMgr();
    ASSERT_NE(manager, nullptr);
    for (const char* how : kSettingsInTurn) {
        SCOPED_TRACE(how);
        TakeSettings(how);
        // All answers are taken once into a table. The check of triples goes through up to 393 *
        // 393 * 393, about 60 million, and would be far too slow if it compared the texts each
        // time.
        std::vector<std::vector<int16_t>> order(n, std::vector<int16_t>(n));
        for (size_t i = 0; i < n; ++i)
            for (size_t j = 0; j < n; ++j) order[i][j] = ComparePStringsExact(pascal[i].data(), pascal[j].data());
        const auto notAfter = [&](size_t i, size_t j) { return order[i][j] != kTextAfter; };
        int32_t failures = 0;
        for (size_t i = 0; i < n; ++i) {
            for (size_t j = 0; j < n; ++j) {
                // With i equal to j this also demands that a text equals itself: before or after
                // on the diagonal would not match its own mirror.
                const int16_t mirror = order[i][j] == kTextsEqual ? kTextsEqual
                                       : order[i][j] == kTextAfter ? kTextBefore
                                                                   : kTextAfter;
                if (order[j][i] != mirror && ++failures <= 3)
                    ADD_FAILURE() << "\"" << texts[i] << "\" / \"" << texts[j] << "\" both " << order[i][j];
                if (!notAfter(i, j)) continue;
                for (size_t k = 0; k < n; ++k) {
                    if (!notAfter(j, k)) continue;
                    // If either step is strictly before, the ends must be too: from i before j and
                    // j equal to k, i equal to k is a failure, not just i after k. Two equal steps
                    // pass here with i before k; that fault shows in the triple j, i, k or in
                    // another order of the same three.
                    const bool strict = order[i][j] == kTextBefore || order[j][k] == kTextBefore;
                    if ((!notAfter(i, k) || (strict && order[i][k] == kTextsEqual)) && ++failures <= 3)
                        ADD_FAILURE() << "\"" << texts[i] << "\" <= \"" << texts[j] << "\" <= \"" << texts[k] << "\"";
                }
            }
        }
        EXPECT_EQ(failures, 0);
    }
    SetDefaultIntlMgr(manager);
}
