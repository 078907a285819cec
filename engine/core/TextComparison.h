// Comparison of texts in the Mac set by the database's sort order, with the
// wildcard form that lets "@" stand for any run of characters. Every sort,
// index key, query and comparison operator of the engine comes through
// CompareTexts.
#pragma once

#include <array>
#include <cstdint>
#include <type_traits>

// Results of CompareTexts and of the comparers that answer in its terms.
inline constexpr int16_t kTextsEqual = 0;
inline constexpr int16_t kTextAfter = 1;   // the first text sorts after the second
inline constexpr int16_t kTextBefore = 2;  // the first text sorts before the second

// Comparison languages of the database's text settings.
inline constexpr int16_t kComparisonScriptAware = 128;
inline constexpr int16_t kComparisonGerman = 130;  // sharp s compares as "ss"

// The wildcard of the single-byte matcher.
inline constexpr uint8_t kWildcardByte = '@';
// The sharp s of the Mac set.
inline constexpr uint8_t kSharpS = 0xA7;

// The tables and settings every comparison reads. Start-up builds the
// default tables; database opening sets the rest.
struct TextComparisonSettings {
    // Each character's comparison form and its rank in the platform's order.
    uint8_t foldTable[256];
    uint8_t rankTable[256];
    bool tablesBuilt = false;
    // The sort order selected in the database properties.
    bool customSortTables = false;
    uint8_t customPrimary[256];
    uint8_t customSecondary[256];
    int16_t comparisonLanguage = 0;
    bool wildcardOnlyAtEnds = false;
    uint16_t wildcardChar = kWildcardByte;
    // Double-byte scripts: the system uses one; the engine's own comparison
    // serves it (Japanese tables loaded, or a Korean system); Korean: by
    // character codes.
    bool doubleByteSystem = false;
    bool ownDoubleByteCompare = false;
    bool simpleDoubleByteCompare = false;
    // The Japanese collation tables (weights, classes, voiced forms), indexed
    // by a byte, or by (lead - 128) * 256 + trail for the leads 129 to 131.
    static constexpr int32_t kJapaneseTableSize = 4 * 256;
    std::array<uint16_t, kJapaneseTableSize> japaneseWeight{};
    std::array<uint16_t, kJapaneseTableSize> japaneseClass{};
    std::array<uint16_t, kJapaneseTableSize> japaneseVoiced{};
};

// The engine's one set of comparison settings; the default tables are built
// on first use.
TextComparisonSettings& TextComparisonState();
// (Re)builds FoldTable and RankTable from the platform's case conversion,
// diacritics and collation.
void BuildDefaultSortTables();

// One-character conversions to upper case, keeping or removing diacritics.
uint8_t ConvertCharKeepMarks(uint8_t c);
uint8_t ConvertCharThroughScript(uint8_t c);

// a against b by the database's order; with wildcard, b is a pattern.
int16_t CompareTexts(const uint8_t* a, const uint8_t* b, int16_t lengthA, int16_t lengthB, bool wildcard);
// The same for Pascal strings.
int16_t ComparePStringsIntl(const uint8_t* a, const uint8_t* b, bool wildcard);
// The length of the pattern's head before its first wildcard that acts
// short of the pattern's end, the length when none does. Texts that do not
// begin like the head compare with the pattern as with the head; those
// that do may compare either way, not in their order: a search in order
// bounds itself by the head and tests the texts that begin like it.
int16_t WildcardHeadLength(const uint8_t* pattern, int16_t length);
// Whether, by the settings in force, two texts whose first characters are
// printable ASCII that differ in more than case never compare equal (the
// plain collation: no custom tables, no double-byte comparison of the
// engine's own). Lookups use it to pass over tables none of whose names
// begins like the word asked for.
bool AsciiInitialsDecideEquality();
// ComparePStringsIntl without wildcards, with its steps made in one call
// for the plain settings: for index keys, compared many times a key.
int16_t ComparePStringsExact(const uint8_t* a, const uint8_t* b);

// One Pascal string ordered against many, answering as ComparePStringsExact
// does, with the settings read once: the steps of an index page's search.
// Under the plain settings a pair is ordered where it lies, by the manager's
// weights when both are plain ASCII (a byte past 127 or a NUL sends the pair
// the whole way), by the fold and rank tables when there is no manager;
// other settings go through ComparePStringsExact at every step. Valid while
// the settings and the language manager stay as they were.
class ExactTextOrder {
public:
    explicit ExactTextOrder(const uint8_t* value);
    // kTextAfter when the value sorts after other, kTextBefore, kTextsEqual.
    int16_t Against(const uint8_t* other) const {
        if (fWay == Way::kAsciiWeights) return ByAsciiWeights(other);
        if (fWay == Way::kFoldAndRank) return ByFoldAndRank(other);
        return ComparePStringsExact(fValue, other);
    }
    // Whether each pair is ordered where it lies rather than the whole way.
    bool Plain() const { return fWay != Way::kWhole; }
    // Calls body with a comparison that answers as Against does, its way
    // chosen here once, and whether that way is plain (as a type): a loop of
    // many steps is made once for each way.
    template <typename Body>
    decltype(auto) WithWay(Body&& body) const {
        if (fWay == Way::kFoldAndRank)
            return body([this](const uint8_t* other) { return ByFoldAndRank(other); }, std::true_type{});
        if (fWay == Way::kAsciiWeights)
            return body([this](const uint8_t* other) { return ByAsciiWeights(other); }, std::true_type{});
        return body([this](const uint8_t* other) { return ComparePStringsExact(fValue, other); }, std::false_type{});
    }

private:
    enum class Way : uint8_t { kWhole, kAsciiWeights, kFoldAndRank };
    static uint8_t AsciiWeight(uint8_t c) { return (c >= 'a' && c <= 'z') ? uint8_t(c - 32) : c; }
    // The value is plain ASCII without NUL: only the other's bytes can
    // send the pair the whole way.
    int16_t ByAsciiWeights(const uint8_t* other) const {
        const int32_t n = fValue[0], m = other[0];
        const int32_t shorter = n < m ? n : m;
        const uint8_t* v = fValue + 1;
        const uint8_t* o = other + 1;
        for (int32_t i = 0; i < shorter; ++i) {
            const uint8_t c = o[i];
            if (c >= 0x80 || c == 0) return ComparePStringsExact(fValue, other);
            const uint8_t wo = AsciiWeight(c), wv = AsciiWeight(v[i]);
            if (wo != wv) return wo < wv ? kTextAfter : kTextBefore;
        }
        // Letters alike but for case weigh the same; then the shorter is
        // before, unless what the longer goes on with is a NUL or a byte
        // past 127 (a lead byte alone may be nothing), as IntlCompare has it.
        if (n == m) return kTextsEqual;
        if (n > m) return kTextAfter;
        const uint8_t next = o[shorter];
        return next == 0 || next >= 0x80 ? ComparePStringsExact(fValue, other) : kTextBefore;
    }
    // TwoLevelCompare's walk with the texts the other way round; equal
    // bytes weigh the same in both tables, so the ranks are read again only
    // from the first byte that differs.
    int16_t ByFoldAndRank(const uint8_t* other) const {
        const int32_t n = fValue[0], m = other[0];
        const int32_t shorter = n < m ? n : m;
        const uint8_t* v = fValue + 1;
        const uint8_t* o = other + 1;
        int32_t differs = -1;
        for (int32_t i = 0; i < shorter; ++i) {
            if (o[i] == v[i]) continue;
            if (fFold[o[i]] != fFold[v[i]]) {
                const uint8_t ro = fRank[o[i]], rv = fRank[v[i]];
                if (ro != rv) return ro < rv ? kTextAfter : kTextBefore;
                return fFold[o[i]] < fFold[v[i]] ? kTextAfter : kTextBefore;
            }
            if (differs < 0) differs = i;
        }
        if (n != m) return n > m ? kTextAfter : kTextBefore;
        if (differs < 0) return kTextsEqual;
        for (int32_t i = differs; i < n; ++i)
            if (fRank[o[i]] != fRank[v[i]]) return fRank[o[i]] < fRank[v[i]] ? kTextAfter : kTextBefore;
        return kTextsEqual;
    }

    const uint8_t* fValue;
    const uint8_t* fFold = nullptr;
    const uint8_t* fRank = nullptr;
    Way fWay = Way::kWhole;
};

// The single-byte matcher: 0 when text matches pattern, else 1 or 2.
int16_t WildcardCompare(const uint8_t* text, const uint8_t* fold, const uint8_t* order, const uint8_t* pattern,
                        int32_t textLength, int32_t patternLength);
// The engine's double-byte comparison: -1, 0, 1 as x is before, equal to or
// after y.
int16_t DoubleByteCompare(const uint8_t* x, const uint8_t* y, int16_t lengthX, int16_t lengthY);
// A pattern against a text; a negative patternLength asks whether the
// pattern matches the start of the text. -1, 0 (match), 1.
int16_t DoubleByteWildcardCompare(int16_t patternLength, const uint8_t* text, const uint8_t* pattern,
                                  int16_t textLength, bool exact);
// The 1-based position where the pattern matches the text, 0 when nowhere.
int16_t DoubleBytePosition(int16_t patternLength, const uint8_t* text, int16_t textLength, const uint8_t* pattern,
                           bool exact);
// Primary values first, then secondary values to break ties.
int16_t TwoLevelCompare(int32_t lengthA, int32_t lengthB, const uint8_t* primary, const uint8_t* secondary,
                        const uint8_t* a, const uint8_t* b);
// Comparison with every sharp s read as "ss"; exact leaves out the wildcard.
int16_t SharpSCompare(const uint8_t* a, int32_t lengthA, const uint8_t* b, int32_t lengthB, bool exact);
// The script-aware wildcard form: a pattern with the wildcard at both ends,
// at the end or at the start (contains, begins with, ends with), else whole.
int16_t ScriptWildcardCompare(const uint8_t* a, int16_t lengthA, const uint8_t* b, int16_t lengthB);

// The 1-based position of pattern in text, 0 when absent.
int16_t PositionIntl(const uint8_t* pattern, const uint8_t* text, int16_t patternLength, int16_t textLength);
int16_t PositionIntlPStrings(const uint8_t* pattern, const uint8_t* text);

// The platform's text conversion for comparisons (upper case without
// diacritics) in place; answers the new length.
int16_t ConvertTextSingleByte(uint8_t* text, int16_t length);
int16_t ConvertTextForScript(uint8_t* text, int16_t length);
