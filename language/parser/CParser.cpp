// The parser: one pass over a line of source text that writes tokenized
// code, the token list and the colour-marked display text. The readers of
// literals and words live in CParserRun, which works on the parser's
// fields for the length of one Tokenize.
#include "language/parser/CParser.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/core/DateTimeText.h"
#include "engine/core/NumberText.h"
#include "language/values/NameComparison.h"
#include "toolbox/strings/VStringIntl.h"

using namespace lang;
using namespace lex;

namespace {

constexpr int32_t kMaxLiteralBytes = 81;  // text constants and comments
constexpr int32_t kMaxUnresolved = 80;
// The length byte of a Pascal string holds no more than this.
constexpr int32_t kMaxWordForLookup = 255;
constexpr int32_t kMaxCommandName = 80;
constexpr int32_t kMaxDateTimeChars = 11;
constexpr int32_t kMaxQuotedReference = 80;
// A whole number of this many digits or fewer is exact as a double.
constexpr size_t kMostExactDigits = 15;

// A UTF-16 text as a Pascal string of the engine's 8-bit set (at most
// maxLength characters).
// What CSharedString::ToMacPString writes of the text, converted from the
// units themselves: a word is converted several times a parse.
void ToPString(std::u16string_view text, uint8_t* out, int32_t maxLength) {
    // The size counts the length byte, so at most 255 characters fit whatever maxLength says. A
    // negative maxLength leaves out untouched.
    const int32_t size = std::min(maxLength + 1, 256);
    if (size < 1) return;
    const auto* source = reinterpret_cast<const uint16_t*>(text.data());
    // end starts at the first character's place and the conversion moves it on. When nothing is
    // converted it stays there and the length byte becomes 0.
    uint8_t* end = out + 1;
    if (size > 1 && !text.empty()) StringUniToMac(nullptr, &source, &end, out + size, uint32_t(text.size()));
    out[0] = uint8_t(end - (out + 1));
}

// The control keywords as Pascal strings, made again only when the lexer's
// keywords change: every word the other look-ups do not know is compared
// with each of them.
struct KeywordNames {
    uint32_t version = 0;
    bool made = false;
    uint8_t names[kControlKeywordCount][256] = {};
    NameInitials initials;
};

// Keyword items count from 1 and the names array from 0, so item n lies at names[n - 1]. A keyword
// with no text gets a length byte of 0, which ClassifyWord passes over. The reference stays valid
// between calls, but its contents change when the keywords' version does.
const KeywordNames& ControlKeywordNames() {
    static KeywordNames keywords;
    const uint32_t version = ControlKeywordsVersion();
    // made covers the first call, when the version asked for could happen to equal the initial 0.
    if (!keywords.made || keywords.version != version) {
        keywords.initials.Start();
        for (int16_t item = 1; item <= kControlKeywordCount; ++item) {
            const std::u16string keyword = ControlKeyword(item);
            keywords.names[item - 1][0] = 0;
            if (!keyword.empty()) ToPString(keyword, keywords.names[item - 1], 255);
            keywords.initials.Add(keywords.names[item - 1]);
        }
        keywords.version = version;
        keywords.made = true;
    }
    return keywords;
}

// The 8-bit bytes of one unit (1, or 2 on double-byte systems).
int32_t CharBytes(char16_t c, uint8_t* out) {
    uint8_t p[4] = {};
    const CSharedString s(c, 1);
    s.ToMacPString(p, 4);
    std::memcpy(out, p + 1, p[0]);
    return p[0];
}

bool IsDigit(char16_t c) { return c >= '0' && c <= '9'; }

bool IsHexDigit(char16_t c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Holds for hex digits alone, so callers test with IsHexDigit first. The | 0x20 folds capitals
// into small letters: 'F' is 0x46, becomes 0x66 and gives 0x66 - 0x61 + 10 = 15.
int32_t HexValue(char16_t c) {
    if (IsDigit(c)) return c - '0';
    return (c | 0x20) - 'a' + 10;
}

// Reading a number from a decimal text; false when it is not one.
bool DecimalValue(std::u16string_view text, int32_t limit, int32_t* out) {
    if (text.empty()) return false;
    int32_t value = 0;
    for (char16_t c : text) {
        if (!IsDigit(c)) return false;
        value = value * 10 + (c - '0');
        // Testing after each digit keeps value small enough for the next multiplication: with a
        // limit of 32767 it cannot pass 327679. On failure out keeps what it had.
        if (value > limit) return false;
    }
    *out = value;
    return true;
}

// Since a space does not end a word, the name in "total + 1" is collected as "total " and has to
// lose its last character before any look-up.
void TrimWord(std::u16string& word) {
    while (!word.empty() && (word.back() == ' ' || word.back() == kNoBreakSpace || word.back() == 13)) word.pop_back();
    size_t lead = 0;
    while (lead < word.size() && (word[lead] <= 32 || word[lead] == kNoBreakSpace)) ++lead;
    word.erase(0, lead);
}

const ParserLookupHooks& Hooks() { return GetParserLookupHooks(); }

// Table 0 means that the token names no table, so there is nothing to check it against. Field 0 is
// the table itself and counts as valid. Without the count hooks both counts are 0, which makes
// every token that names a table invalid.
bool FieldIsValid(const CodeToken& token) {
    const int16_t table = token.Word(kTokOffTable);
    if (table == 0) return true;
    const ParserLookupHooks& hooks = Hooks();
    const int16_t tables = hooks.tableCount ? hooks.tableCount() : 0;
    if (table < 0 || table > tables) return false;
    const int16_t fields = hooks.fieldCount ? hooks.fieldCount(table) : 0;
    const int16_t field = token.Word(kTokOffField);
    return field >= 0 && field <= fields;
}

}  // namespace

// AppendToken writes this category into the display text in front of each token. Operators,
// constants and whatever else is not listed are plain.
int16_t TokenCategory(const CodeToken& token) {
    switch (token.Kind()) {
        case tkCommand: return kCategoryCommand;
        case tkField: return FieldIsValid(token) ? kCategoryField : kCategoryInvalidField;
        case tkProcessVariable: return kCategoryProcessVariable;
        case tkMethodCall: return kCategoryMethod;
        case tkParameter: return kCategoryParameter;
        case tkWhile:
        case tkEndWhile:
        case tkIf:
        case tkElse:
        case tkEndIf:
        case tkCaseOf:
        case tkCaseBranch:
        case tkEndCase:
        case tkFor:
        case tkEndFor:
        case tkRepeat:
        case tkUntil: return kCategoryKeyword;
        case tkPluginCommand: return kCategoryPluginCommand;
        case tkComment: return kCategoryComment;
        case tkLocalVariable: return kCategoryLocalVariable;
        case tkUnresolved: return kCategoryUnresolved;
        case tkInterprocessVariable: return kCategoryInterprocessVariable;
        case tkConstantName: return kCategoryConstantName;
        default: return kCategoryPlain;
    }
}

// ---- the token list ---------------------------------------------------------

bool CTokenArray::Add(CToken* token) noexcept {
    // The list owns the token from the call on, even when it cannot be stored: the catch deletes
    // it, so the caller must not touch it after a false answer.
    if (!token) return false;
    try {
        // Room for a long line's tokens at once.
        if (fTokens.capacity() == 0) fTokens.reserve(32);
        fTokens.push_back(token);
    } catch (...) {
        delete token;
        return false;
    }
    return true;
}

CToken* CTokenArray::At(int32_t index) const noexcept {
    return index >= 0 && index < GetCount() ? fTokens[size_t(index)] : nullptr;
}

void CTokenArray::Clear() noexcept {
    while (!fTokens.empty()) {
        delete fTokens.back();
        fTokens.pop_back();
    }
}

// ---- one run ------------------------------------------------------------------

class CParserRun {
public:
    // Binds to the parser's lexer at once, so fLex must already be set, as Tokenize does before it
    // builds the run.
    explicit CParserRun(CParser& parser) : p(parser), lex(*parser.fLex) {}

    void Run();

private:
    // Consumes the next character; 0 at the end.
    uint16_t Take() {
        uint16_t c = 0;
        // At the end PeekChar answers 0 and Advance ignores it, so Take can be called there again
        // without moving.
        lex.Advance(lex.PeekChar(&c, 0));
        return c;
    }
    uint16_t Peek(int32_t skip = 0) const {
        uint16_t c = 0;
        lex.PeekChar(&c, skip);
        return c;
    }
    void Unresolved(std::u16string_view text, int32_t maxLength, int16_t error);
    void Dispatch(uint16_t code);
    void ReadWord(uint16_t first);
    void ClassifyWord(const std::u16string& word, bool number);
    bool ReadFieldPath(const std::u16string& word);
    bool ResolveField(const std::u16string& word, int16_t* table, int16_t* field, bool* subTable, bool* misplaced);
    bool ReadNumber(const std::u16string& word);
    void ReadComment();
    void ReadText();
    void ReadDate();
    void ReadTime();
    void ReadQuotedReference();

    CParser& p;
    CLex& lex;
};

// The text stays in the code as an unresolved token, so a bad word loses neither its place nor the
// rest of the line: the error is noted and Run goes on.
void CParserRun::Unresolved(std::u16string_view text, int32_t maxLength, int16_t error) {
    uint8_t ptext[256];
    ToPString(text, ptext, maxLength);
    p.AppendToken(MakeTextToken(tkUnresolved, ptext));
    if (error) p.SetError(error);
}

void CParserRun::Run() {
    while (lex.HasChars()) {
        // Set before the character is taken, so that AppendToken can copy the token's source from
        // its first unit.
        p.fTokenStart = lex.GetPosition();
        const uint16_t raw = Take();
        // Pairs are folded first, then operators. Both look at what follows the consumed character
        // and may consume more, so the code that reaches Dispatch can stand for several source
        // characters.
        const uint16_t code = p.RecognizeOperator(lex.TranslatePair(raw));
        Dispatch(code);
    }
}

void CParserRun::Dispatch(uint16_t code) {
    // The operator codes share the range of the control characters but leave 9 free, so the '\t'
    // case below sees real tabs and no operator.
    switch (code) {
        case kLexAssign: return p.AppendKindToken(tkAssign);
        case kLexMultPlus: return p.AppendOperatorToken(kOpTimesPlus);
        case kLexMultSlash: return p.AppendOperatorToken(kOpTimesDivide);
        case kLexPointer:
        case kGuillemet: return p.AppendKindToken(tkPointer);
        case kLexLessEqual: return p.AppendOperatorToken(kOpLessOrEqual);
        case kLexGreaterEqual: return p.AppendOperatorToken(kOpGreaterOrEqual);
        case kLexCaretBar: return p.AppendOperatorToken(kOpBitXor);
        case kLexShiftRight: return p.AppendOperatorToken(kOpShiftRight);
        case kLexShiftLeft: return p.AppendOperatorToken(kOpShiftLeft);
        case kLexBitSet: return p.AppendOperatorToken(kOpBitSet);
        case kLexBitClear: return p.AppendOperatorToken(kOpBitClear);
        case kLexBitTest: return p.AppendOperatorToken(kOpBitTest);
        case kLexBackslash: return p.AppendOperatorToken(kOpBackslash);
        case '+': return p.AppendOperatorToken(kOpPlus);
        case '-': return p.AppendOperatorToken(kOpMinus);
        case '*': return p.AppendOperatorToken(kOpTimes);
        case '/': return p.AppendOperatorToken(kOpDivide);
        case '<': return p.AppendOperatorToken(kOpLess);
        case '>': return p.AppendOperatorToken(kOpGreater);
        case '=': return p.AppendOperatorToken(kOpEqual);
        case '#': return p.AppendOperatorToken(kOpNotEqual);
        case '&': return p.AppendOperatorToken(kOpAnd);
        case '|': return p.AppendOperatorToken(kOpOr);
        case '^': return p.AppendOperatorToken(kOpPower);
        case '%': return p.AppendOperatorToken(kOpModulo);
        case kPlusMinus: return p.AppendOperatorToken(kOpPlusMinus);
        case '~': return p.AppendOperatorToken(kOpTilde);
        case '(': return p.AppendKindToken(tkOpenParen);
        case ')': return p.AppendKindToken(tkCloseParen);
        case ';': return p.AppendKindToken(tkSeparator);
        case '{': return p.AppendKindToken(tkOpenElement);
        case '}': return p.AppendKindToken(tkCloseElement);
        case kLessEqual: return p.AppendKindToken(tkOpenCharRef);
        case kGreaterEqual: return p.AppendKindToken(tkCloseCharRef);
        case kSection: return p.AppendKindToken(tkByName);
        case ' ':
        // White space goes straight to the display and makes no token. Run then sets fTokenStart
        // past it, so the next token does not copy it a second time.
        case kNoBreakSpace: p.fDisplay.AppendChar(char16_t(code)); return;
        case '\t': p.fDisplay.AppendChar(u' '); return;
        // Notes the error without a token; the pairs that begin with a question mark have been
        // folded before this point.
        case '?': p.SetError(kParseLoneQuestionMark); return;
        case '`': return ReadComment();
        case '"': return ReadText();
        case '!': return ReadDate();
        case kDagger: return ReadTime();
        case kQuoteLeft: return ReadQuotedReference();
        default: return ReadWord(code);
    }
}

// ---- words ----------------------------------------------------------------------

void CParserRun::ReadWord(uint16_t first) {
    // The marks of local and interprocess names are left out of word, because the token's kind
    // already tells them. The first character of other words is kept.
    const bool local = first == '$';
    const bool interprocess = first == kLozenge;
    const char16_t decimal = char16_t(DecimalSeparatorChar());
    // Tells only that the word may be a number. ClassifyWord tries names first, so one that begins
    // with a digit can still be found.
    const bool number = !local && !interprocess && (IsDigit(first) || first == decimal);
    std::u16string word;
    if (!local && !interprocess) word += char16_t(first);
    uint16_t ender = 0;
    for (;;) {
        uint16_t c = 0;
        const int32_t units = lex.PeekChar(&c, 0);
        if (units == 0) break;
        // The sign of an exponent stays with its number.
        const bool exponentSign = number && (c == '+' || c == '-') && !word.empty() &&
                                  (word.back() == 'e' || word.back() == 'E') &&
                                  word.find_first_of(u"eE") == word.size() - 1;
        if (!exponentSign && lex.IsWordBreak(c, 1)) {
            ender = c;
            break;
        }
        // The character must be consumed before RecognizeOperator, which looks at the one after
        // it. That call matters in non-Roman script mode, where it turns the local spellings of
        // brackets and apostrophes into the plain ones searched for later; an exponent's sign
        // bypasses it.
        lex.Advance(units);
        word += exponentSign ? char16_t(c) : char16_t(p.RecognizeOperator(c));
    }
    TrimWord(word);
    uint8_t name[256];
    // The mark alone is the bare parameter, or the indirect one when a brace ended the word. $12
    // is parameter 12 and $x1 a local variable. $40000 fails DecimalValue because of its size, so
    // the digits-only test must come next to keep it from becoming a variable's name.
    if (local) {
        int32_t value = 0;
        if (word.empty())
            p.AppendToken(MakeParameterToken(ender == '{' ? kIndirectParameter : kBareParameter));
        else if (DecimalValue(word, 32767, &value))
            p.AppendToken(MakeParameterToken(int16_t(value)));
        else if (word.find_first_not_of(u"0123456789") == std::u16string::npos)
            Unresolved(u"$" + word, kMaxUnresolved, kParseBadName);  // no such parameter number
        else {
            ToPString(word, name, kMaxTokenName);
            p.AppendToken(MakeNameToken(tkLocalVariable, name));
        }
        return;
    }
    if (interprocess) {
        // A mark without a name names no variable.
        if (word.empty()) return Unresolved(OperatorItem(kInterprocessMarkItem), kMaxUnresolved, kParseBadName);
        ToPString(word, name, kMaxTokenName);
        p.AppendToken(MakeNameToken(tkInterprocessVariable, name));
        return;
    }
    // A word that trimming emptied, such as a lone carriage return, leaves no token.
    if (!word.empty()) ClassifyWord(word, number);
}

// [Table]Field, [Table] or a field of the context; misplaced tells a
// malformed bracket form.
bool CParserRun::ResolveField(const std::u16string& word, int16_t* table, int16_t* field, bool* subTable,
                              bool* misplaced) {
    const ParserLookupHooks& hooks = Hooks();
    uint8_t name[256];
    *subTable = false;
    *misplaced = false;
    const size_t open = word.find(u'[');
    // For "[People]Name" open is 0 and close is 7, so the table's name is the 6 characters from 1
    // and the field's name starts at 8. A bracket further in, or one that is not closed, is
    // misplaced.
    if (open != std::u16string::npos) {
        const size_t close = word.find(u']');
        if (open != 0 || close == std::u16string::npos) {
            *misplaced = true;
            return false;
        }
        ToPString(std::u16string_view(word).substr(1, close - 1), name, 255);
        *table = hooks.findTable ? hooks.findTable(name, p.fUseTitles) : 0;
        if (*table < 1) return false;
        const std::u16string_view rest = std::u16string_view(word).substr(close + 1);
        if (rest.empty()) {
            *field = 0;
            return true;
        }
        ToPString(rest, name, 255);
        *field = hooks.findField ? hooks.findField(*table, name, p.fUseTitles, subTable) : 0;
        return *field > 0;
    }
    if (!p.fContextFields || !hooks.findContextField) return false;
    ToPString(word, name, 255);
    int16_t contextTable = 0;
    *field = hooks.findContextField(p.fContextFields, name, p.fUseTitles, &contextTable, subTable);
    if (*field < 1) return false;
    *table = p.fTableInFieldReferences ? contextTable : 0;
    return true;
}

// A word with a sub-field path (field'sub'sub...).
bool CParserRun::ReadFieldPath(const std::u16string& word) {
    const size_t first = word.find(u'\'');
    int16_t table = 0, field = 0;
    bool subTable = false, misplaced = false;
    int16_t path[1 + kMaxFieldDepth] = {};
    int16_t depth = 0;
    bool ok = ResolveField(word.substr(0, first), &table, &field, &subTable, &misplaced);
    if (misplaced) p.SetError(kParseBadFieldReference);
    // The fields of a context list belong to the context's table even when
    // the token does not name it.
    int16_t searchTable = table;
    // ResolveField has hidden the table behind 0, but findSubField needs the real one. This second
    // look-up fills searchTable and leaves table, which goes into the token, at 0.
    if (ok && table == 0 && p.fContextFields && Hooks().findContextField) {
        uint8_t name[256];
        ToPString(word.substr(0, first), name, 255);
        Hooks().findContextField(p.fContextFields, name, p.fUseTitles, &searchTable, &subTable);
    }
    // path[0] is the field and the sub-fields follow it, so findSubField receives the whole chain
    // down to the current level, while the token receives the sub-fields from path + 1 and the
    // field on its own.
    path[0] = field;
    size_t start = first + 1;
    while (ok && subTable) {
        // The depth test keeps ++depth inside path, which has room for kMaxFieldDepth sub-fields.
        // The other test catches a path that stops at a sub-table.
        if (depth == kMaxFieldDepth || start > word.size()) {
            ok = false;
            break;
        }
        const size_t end = std::min(word.find(u'\'', start), word.size());
        uint8_t name[256];
        ToPString(std::u16string_view(word).substr(start, end - start), name, 255);
        const int16_t sub =
            Hooks().findSubField
                ? Hooks().findSubField(searchTable, std::span<const int16_t>(path, size_t(depth + 1)), name, &subTable)
                : 0;
        if (sub < 1) ok = false;
        path[++depth] = sub;
        // With "Orders'Lines'Qty", 16 characters long, start goes 7, 13, 17. Passing size() shows
        // that the last part reached the end of the word. "A'B'" stops at 4, which equals its
        // size, and is refused by the test below.
        start = end + 1;
    }
    // Every part must have been used and the last one must be a plain field.
    ok = ok && depth > 0 && start > word.size() && !subTable;
    if (!ok) {
        Unresolved(word, kMaxLiteralBytes, misplaced ? kParseBadFieldReference : kParseBadName);
        return true;
    }
    p.AppendToken(MakeFieldToken(field, table, depth, path + 1));
    return true;
}

// False means that the word is not a number, and ClassifyWord goes on to take it as a variable.
// True means that a token was written, which may be an unresolved one.
bool CParserRun::ReadNumber(const std::u16string& word) {
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
        uint32_t value = 0;
        int32_t significant = 0;
        for (size_t i = 2; i < word.size(); ++i) {
            if (!IsHexDigit(word[i])) return false;
            // Leading zeros do not count, so 0x00000000FF has two significant digits and fits.
            // Eight fill all 32 bits: 0xFFFFFFFF becomes -1.
            if (significant > 0 || word[i] != '0') ++significant;
            value = (value << 4) | uint32_t(HexValue(word[i]));
        }
        if (significant > 8) {
            Unresolved(word, kMaxUnresolved, kParseBadName);  // does not fit a long integer
            return true;
        }
        p.AppendToken(MakeLongConstant(int32_t(value)));
        return true;
    }
    // Whole numbers of up to 15 digits are exactly what the conversion
    // would give.
    if (word.size() <= kMostExactDigits && std::all_of(word.begin(), word.end(), IsDigit)) {
        int64_t whole = 0;
        for (char16_t c : word) whole = whole * 10 + (c - '0');
        p.AppendToken(MakeRealConstant(double(whole)));
        return true;
    }
    // Digits, commas and full stops, with an optional exponent.
    const size_t exponent = word.find_first_of(u"eE");
    const std::u16string_view mantissa = std::u16string_view(word).substr(0, exponent);
    if (mantissa.find_first_not_of(u"0123456789,.") != std::u16string_view::npos) return false;
    // The decimal separator alone also starts a number, so a mantissa without a digit has to be
    // turned away here.
    if (mantissa.find_first_of(u"0123456789") == std::u16string_view::npos) return false;
    int32_t power = 0;
    if (exponent != std::u16string::npos) {
        std::u16string_view digits = std::u16string_view(word).substr(exponent + 1);
        const bool negative = !digits.empty() && digits[0] == '-';
        if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.remove_prefix(1);
        // An empty exponent, as in "1e", one with other characters, or one above 9999 makes the
        // whole word no number.
        if (!DecimalValue(digits, 9999, &power)) return false;
        if (negative) power = -power;
    }
    uint8_t text[256];
    ToPString(mantissa, text, 255);
    double value = 0;
    // The exponent goes to the conversion with the digits, which rounds
    // once to the nearest double: scaling afterwards would overflow or
    // underflow on the way (0.1e309, 4.9e-324). A mantissa too long to
    // leave the exponent room in what the conversion reads is scaled.
    char whole[kNumberTextMax + 16] = {'e'};
    // The length includes the 'e' already in whole[0]: a power of 3 gives "e3" and 2. A power of 0
    // adds nothing to the text.
    const size_t exponentLength =
        power != 0 ? size_t(std::to_chars(whole + 1, whole + sizeof whole, power).ptr - whole) : 0;
    if (size_t(text[0]) + exponentLength <= size_t(kNumberTextMax)) {
        // The exponent was written at the front and must move behind the mantissa before the
        // mantissa overwrites it. For "1.5e3", "e3" goes to index 3 and "1.5" to index 0. The two
        // places can overlap when the mantissa is short, hence memmove.
        std::memmove(whole + text[0], whole, exponentLength);
        std::memcpy(whole, text + 1, text[0]);
        TextToReal(std::string_view(whole, text[0] + exponentLength), &value, false);
    } else {
        TextToReal(text, &value, false);
        value *= std::pow(10.0, double(power));
    }
    p.AppendToken(MakeRealConstant(value));
    return true;
}

// The order of the tests decides what a word means: field path, bracket form, context field,
// command, method, plug-in command, keyword, constant, number and last process variable. Moving
// one changes how existing source is read, since the first that knows the word wins.
void CParserRun::ClassifyWord(const std::u16string& word, bool number) {
    const ParserLookupHooks& hooks = Hooks();
    const size_t apostrophe = word.find(u'\'');
    if (apostrophe != std::u16string::npos && apostrophe >= 1) {
        ReadFieldPath(word);
        return;
    }
    // A word with a bracket is a field or table, or else unresolved; it does not reach the
    // look-ups below.
    if (word.find(u'[') != std::u16string::npos) {
        int16_t table = 0, field = 0;
        bool subTable = false, misplaced = false;
        if (ResolveField(word, &table, &field, &subTable, &misplaced))
            p.AppendToken(MakeFieldToken(field, table, 0, nullptr));
        else
            Unresolved(word, kMaxLiteralBytes, misplaced ? kParseBadFieldReference : kParseBadName);
        return;
    }
    // With a field context its fields hide commands, methods and variables of the same name. No
    // bracket is left in the word here, so misplaced stays false.
    if (p.fContextFields) {
        int16_t table = 0, field = 0;
        bool subTable = false, misplaced = false;
        if (ResolveField(word, &table, &field, &subTable, &misplaced)) {
            p.AppendToken(MakeFieldToken(field, table, 0, nullptr));
            return;
        }
    }
    // Longer words name nothing the look-ups know.
    if (int32_t(word.size()) > kMaxWordForLookup) return Unresolved(word, kMaxUnresolved, kParseBadName);
    uint8_t name[256];
    ToPString(word, name, kMaxWordForLookup);

    if (int32_t(word.size()) <= kMaxCommandName) {
        const int16_t command = hooks.findCommand ? hooks.findCommand(name) : parser_defaults::FindCommand(name);
        if (command > 0) {
            // A command that the filter refuses ends as unresolved. Going on would let the same
            // word pass as a variable.
            if (p.fFilter && !p.fFilter->AcceptsCommand(command))
                return Unresolved(word, kMaxUnresolved, kParseBadName);
            return p.AppendToken(MakeCommandToken(command));
        }
    }
    // The look-up fills spelling, and the token carries that instead of the word as typed. The
    // filter is asked about the same spelling.
    uint8_t spelling[256] = {};
    const bool method = hooks.findMethod ? hooks.findMethod(name, p.fMethodMode, spelling)
                                         : parser_defaults::FindMethod(name, p.fMethodMode, spelling);
    if (method) {
        if (int32_t(word.size()) > kMaxTokenName || (p.fFilter && !p.fFilter->AcceptsMethod(spelling)))
            return Unresolved(word, kMaxUnresolved, kParseBadName);
        return p.AppendToken(MakeNameToken(tkMethodCall, spelling));
    }
    uint8_t payload[256] = {};
    const bool plugin = hooks.findPluginCommand ? hooks.findPluginCommand(name, payload)
                                                : parser_defaults::FindPluginCommand(name, payload);
    if (plugin) {
        // Any filter at all rules out plug-in commands.
        if (p.fFilter) return Unresolved(word, kMaxUnresolved, kParseBadName);
        return p.AppendToken(MakeNameToken(tkPluginCommand, payload));
    }
    if (word.size() < 80) {
        int16_t found = 0;
        const KeywordNames& keywords = ControlKeywordNames();
        // A quick test by initials that spares most words the comparison with each keyword.
        const bool mayBeKeyword = keywords.initials.MayHold(name);
        for (int16_t item = 1; mayBeKeyword && item <= kControlKeywordCount; ++item) {
            const uint8_t* pkeyword = keywords.names[item - 1];
            if (pkeyword[0] != 0 && CompareNames(name, pkeyword) == 0) found = item;
        }
        // The order must follow the item numbers of ControlKeyword, since found - 1 is the index.
        static constexpr uint8_t kKeywordKinds[kControlKeywordCount] = {
            tkIf,         tkElse,    tkEndIf, tkWhile,  tkEndWhile, tkCaseOf,
            tkCaseBranch, tkEndCase, tkFor,   tkEndFor, tkRepeat,   tkUntil,
        };
        if (found) return p.AppendKindToken(kKeywordKinds[found - 1]);
    }
    if (hooks.findConstant) {
        // The hook gets the name in the buffer from which the token is then made, so the copy
        // takes the length byte as well and leaves name unchanged.
        std::memcpy(payload, name, size_t(name[0]) + 1);
        if (hooks.findConstant(payload)) return p.AppendToken(MakeNameToken(tkConstantName, payload));
    }
    if (number && ReadNumber(word)) return;
    // From 32 characters on a word is unresolved, not cut, so two long names with the same
    // beginning do not become one variable.
    if (word.size() < 32) {
        ToPString(word, name, kMaxTokenName);
        return p.AppendToken(MakeNameToken(tkProcessVariable, name));
    }
    Unresolved(word, kMaxUnresolved, kParseBadName);
}

// ---- literals -------------------------------------------------------------------

void CParserRun::ReadComment() {
    uint8_t text[kMaxLiteralBytes + 1] = {};
    while (lex.HasChars()) {
        uint8_t bytes[4];
        // Looks before taking. If the character does not fit, the full token is written while the
        // lexer still stands before it, so its display text ends at the right place, and a
        // two-byte character is not split.
        const int32_t n = CharBytes(char16_t(Peek()), bytes);
        if (text[0] + n > kMaxLiteralBytes) {
            p.AppendToken(MakeTextToken(tkComment, text));
            text[0] = 0;
        }
        Take();
        std::memcpy(text + 1 + text[0], bytes, size_t(n));
        text[0] = uint8_t(text[0] + n);
    }
    p.AppendToken(MakeTextToken(tkComment, text));
}

void CParserRun::ReadText() {
    uint8_t text[kMaxLiteralBytes + 1] = {};
    for (;;) {
        const uint16_t c = Peek();
        // Peek answers 0 at the end of the line; this test leaves before that 0 could be stored as
        // text.
        if (!lex.HasChars()) break;  // an open text ends with the line
        if (c == '"') {
            Take();
            break;
        }
        char16_t value = char16_t(c);
        int32_t chars = 1;
        if (c == '\\') {
            // The backslash is not consumed yet, so the character after it is one further on.
            // chars counts what the escape takes in the source, and lex.Skip consumes it all at
            // once below.
            const uint16_t next = Peek(1);
            // Letters of escapes count in either case, so \N is read like \n.
            const uint16_t lower = next >= 'A' && next <= 'Z' ? uint16_t(next | 0x20) : next;
            switch (lower) {
                case 'n': value = 10, chars = 2; break;
                case 't': value = 9, chars = 2; break;
                case 'r': value = 13, chars = 2; break;
                case '\\':
                case '?':
                case '\'':
                case '"': value = char16_t(next), chars = 2; break;
                case 'x': {
                    // What the text generator writes for control characters.
                    const uint16_t high = Peek(2), low = Peek(3);
                    if (IsHexDigit(high) && IsHexDigit(low)) {
                        // \x41 gives 4 * 16 + 1 = 65, the letter A, and takes four characters.
                        // Without two hex digits the backslash stays as text and the x is read on
                        // the next round.
                        value = char16_t(HexValue(high) * 16 + HexValue(low));
                        chars = 4;
                    }
                    break;
                }
                default: break;  // the backslash stays in the text
            }
        }
        uint8_t bytes[4];
        int32_t n = 1;
        // Control characters are stored as they are and do not pass through the character
        // conversion.
        if (value < 32)
            bytes[0] = uint8_t(value);
        else
            n = CharBytes(value, bytes);
        if (text[0] + n > kMaxLiteralBytes) {
            // Long texts become a concatenation of constants.
            p.AppendToken(MakeTextConstant(text));
            // A text of 100 single-byte characters becomes a constant of 81, a plus and a constant
            // of 19. The plus has no source of its own: the constant before it moved fTokenStart
            // up to the lexer's position, so its stretch of the display gets just the category's
            // run.
            p.AppendOperatorToken(kOpPlus);
            text[0] = 0;
        }
        lex.Skip(chars);
        std::memcpy(text + 1 + text[0], bytes, size_t(n));
        text[0] = uint8_t(text[0] + n);
    }
    p.AppendToken(MakeTextConstant(text));
}

// Reads up to the closing mark or the end of the line. The first character that is not allowed, or
// the twelfth one, stops the reading; it is consumed and kept in the unresolved text, and Run goes
// on behind it.
void CParserRun::ReadDate() {
    std::u16string chars;
    bool failed = false;
    while (lex.HasChars()) {
        const uint16_t c = p.RecognizeOperator(Take());
        if (c == '!') break;
        chars += char16_t(c);
        const bool allowed = IsDigit(c) || c == ' ' || c == '/' || c == '-' || c == ',' || c == '.';
        if (!allowed || int32_t(chars.size()) > kMaxDateTimeChars) {
            failed = true;
            break;
        }
    }
    // The opening mark was consumed before this call, so its spelling is put back in front.
    if (failed) return Unresolved(OperatorItem(kDateMarkItem) + chars, kMaxLiteralBytes, kParseBadName);
    uint8_t text[256];
    ToPString(chars, text, 255);
    // Starts as zeros, so a part that the conversion does not set reaches the token as 0.
    DateRecord date{};
    TextToDate(text, &date);
    p.AppendToken(MakeDateConstant(date.day, date.month, date.year));
}

void CParserRun::ReadTime() {
    const bool nonRoman = NonRomanScriptMode();
    std::u16string chars;
    bool failed = false;
    while (lex.HasChars()) {
        uint16_t c = lex.TranslatePair(Take());
        if (nonRoman) c = p.RecognizeOperator(c);
        // Outside non-Roman script mode a plain question mark closes the time as well as the time
        // mark does.
        if (c == kDagger || (!nonRoman && c == '?')) break;
        chars += char16_t(c);
        const bool allowed = IsDigit(c) || c == ' ' || c == ':';
        if (!allowed || int32_t(chars.size()) > kMaxDateTimeChars) {
            failed = true;
            break;
        }
    }
    if (failed) return Unresolved(OperatorItem(kTimeMarkItem) + chars, kMaxLiteralBytes, kParseBadName);
    uint8_t text[256];
    ToPString(chars, text, 255);
    uint32_t seconds = 0;
    if (!TextToTime(text, &seconds))  // more seconds than a time holds
        return Unresolved(OperatorItem(kTimeMarkItem) + chars, kMaxLiteralBytes, kParseBadName);
    p.AppendToken(MakeTimeConstant(int32_t(seconds)));
}

// The same mark opens and closes the reference. Characters past the limit are dropped but still
// consumed, so that the closing mark is found and the rest of the line is read normally.
void CParserRun::ReadQuotedReference() {
    std::u16string chars;
    while (lex.HasChars()) {
        const uint16_t c = lex.TranslatePair(Take());
        if (c == kQuoteLeft) break;
        if (int32_t(chars.size()) < kMaxQuotedReference) chars += char16_t(c);
    }
    // number;number, the first with a k for a constant of a constants list.
    const std::u16string separator = OperatorItem(kSeparatorItem);
    const size_t split = separator.empty() ? std::u16string::npos : chars.find(separator);
    const std::u16string first = chars.substr(0, split);
    const std::u16string second =
        split == std::u16string::npos ? std::u16string() : chars.substr(split + separator.size());
    // Takes the digits and passes over everything else, so the k does no harm. Capping at 32767 on
    // every digit keeps the product within 32 bits and the result within int16_t. With ';' as
    // separator, "k12;7" gives a constant name with 12 and 7; without a separator the second
    // number is 0.
    auto number = [](const std::u16string& part) {
        int32_t value = 0;
        for (char16_t c : part)
            if (IsDigit(c)) value = std::min(value * 10 + (c - '0'), 32767);
        return int16_t(value);
    };
    const bool constant = first.find_first_of(u"kK") != std::u16string::npos;
    const uint8_t kind = constant ? tkConstantName : tkPluginCommand;
    p.AppendToken(MakeEncodedReferenceToken(kind, number(first), number(second)));
}

// ---- CParser ----------------------------------------------------------------------

CParser::CParser(uint8_t methodMode) noexcept : fMethodMode(methodMode) {}

// Code left in fBlock is not disposed of here; only a handle that Tokenize made apart from it is.
CParser::~CParser() {
    fLex = nullptr;
    if (fCode && fCode != fBlock) mac::DisposeHandle(fCode);
    fCode = 0;
    ClearTokens();
}

// Every call starts from nothing: tokens, display, error and code not yet taken from the last run
// are dropped. An error does not stop the run, so code and tokens exist beside it. contextFields
// and filter are kept as given and must stay valid while the line is read.
int16_t CParser::Tokenize(Handle contextFields, const CSharedString& source, uint8_t flag,
                          CParserFilter* filter) noexcept {
    ClearTokens();
    fContextFields = contextFields;
    fFlag = flag;
    fFilter = filter;
    fSource = source;
    fReserved1 = fReserved2 = 0;
    fError = kParseNoError;
    fDisplay.Empty();
    fTokenStart = 0;
    if (fCode && fCode != fBlock) mac::DisposeHandle(fCode);
    // The kept block is used again when it can be restarted, otherwise a new handle is made. kept
    // also picks the matching way to finish the code below.
    const bool kept = fBlock != 0 && RestartGrowingCode(fBlock);
    fCode = kept ? fBlock : NewGrowingCodeHandle();
    // The lexer lives for the run only: on the stack, not allocated.
    CLex lex(fSource);
    // Must be set before CParserRun is built and cleared before returning, because lex dies with
    // this call and AppendToken and RecognizeOperator test fLex.
    fLex = &lex;
    if (!fCode) {
        fError = kParseCodeFull;
    } else {
        CParserRun run(*this);
        run.Run();
    }
    fLex = nullptr;
    if (kept)
        FinishKeptCode(fCode);
    else if (fCode)
        FinishGrowingCode(fCode);
    return fError;
}

// Clearing fCode keeps the destructor and the next Tokenize from disposing of the handle. It may
// be fBlock itself, which the next Tokenize starts over, so its contents last only until then.
CodeHandle CParser::TakeCode() noexcept {
    const CodeHandle code = fCode;
    fCode = 0;
    return code;
}

// The token's source reaches from fTokenStart to the lexer's position, so a reader must consume
// all its characters before it calls this.
void CParser::AppendToken(const CodeToken& token) noexcept {
    const int32_t end = fLex ? fLex->GetPosition() : fSource.GetLength();
    // A token the code cannot take leaves the code incomplete.
    if (!fCode || !AppendCodeTokenGrowing(fCode, token)) fError = kParseCodeFull;
    if (fCodeOnly) {
        fTokenStart = end;
        return;
    }
    const int32_t displayStart = fDisplay.GetLength();
    const int16_t category = TokenCategory(token);
    // The category's run, then the token's text without the source's runs.
    const char16_t run[] = {1, char16_t(category + 1), 1, 0};
    fDisplay.Append(run);
    fDisplay.AppendStripped(fSource, fTokenStart, end - fTokenStart);
    CToken* entry = new CToken;
    if (entry) {
        entry->displayStart = displayStart;
        entry->displayEnd = fDisplay.GetLength();
        entry->token = token;
        fTokens.Add(entry);
    }
    // A second token from the same reader starts here and does not show the same source again.
    fTokenStart = end;
}

void CParser::AppendKindToken(uint8_t kind) noexcept { AppendToken(MakeKindToken(kind)); }

void CParser::AppendOperatorToken(uint8_t number) noexcept { AppendToken(MakeOperatorToken(number)); }

// c is already consumed. When it forms an operator with the next character, that one is consumed
// too and the operator's code is answered; otherwise c comes back and the position stays.
uint16_t CParser::RecognizeOperator(uint16_t c) noexcept {
    if (!fLex) return c;
    uint16_t next = 0;
    const int32_t units = fLex->PeekChar(&next, 0);
    if (NonRomanScriptMode()) {
        // Indexed by the item number that FindOperatorSpelling answers; a 0 marks an item without
        // a code.
        static constexpr uint16_t kItemCodes[47] = {
            0,
            ';',
            '[',
            ']',
            '!',
            '"',
            '\'',
            '(',
            ')',
            '{',
            '}',
            '`',
            '$',
            0,
            kSection,
            kLexAssign,
            '+',
            '-',
            '*',
            '/',
            '^',
            '<',
            '>',
            '=',
            kPlusMinus,
            '#',
            '&',
            '|',
            kLexLessEqual,
            kLexGreaterEqual,
            kLexMultPlus,
            kLexMultSlash,
            kLexPointer,
            kLessEqual,
            kGreaterEqual,
            kLexBackslash,
            '%',
            kDagger,
            kQuoteLeft,
            kLozenge,
            kLexCaretBar,
            '~',
            kLexShiftRight,
            kLexShiftLeft,
            kLexBitSet,
            kLexBitClear,
            kLexBitTest,
        };
        auto codeOf = [](int16_t item) -> uint16_t { return item > 0 && item < 47 ? kItemCodes[item] : 0; };
        if (!FindOperatorLead(char16_t(c))) return c;
        // Two characters are tried before one, or the first half of a longer spelling would be
        // taken as an operator by itself.
        if (units > 0) {
            const char16_t two[2] = {char16_t(c), char16_t(next)};
            const uint16_t code = codeOf(FindOperatorSpelling(std::u16string_view(two, 2)));
            if (code) {
                fLex->Advance(units);
                return code;
            }
        }
        const char16_t one = char16_t(c);
        const uint16_t code = codeOf(FindOperatorSpelling(std::u16string_view(&one, 1)));
        return code ? code : c;
    }
    auto take = [&](uint16_t code) {
        // units also covers control runs between the two characters, so they go with the operator.
        fLex->Advance(units);
        return code;
    };
    if (units == 0) return c == '\\' ? kLexBackslash : c;
    switch (c) {
        case '*':
            if (next == '/') return take(kLexMultSlash);
            if (next == '+') return take(kLexMultPlus);
            break;
        case '-':
            if (next == '>') return take(kLexPointer);
            break;
        case '/':
            if (next == '/') return take(kLexShiftRight);
            break;
        case ':':
            if (next == '=') return take(kLexAssign);
            break;
        case '<':
            if (next == '=') return take(kLexLessEqual);
            if (next == '<') {
                uint16_t third = 0;
                // Two < are a shift only if a character other than > follows. Before a > the first
                // < stands alone, and the second is left to be read together with the >.
                if (fLex->PeekChar(&third, 1) > 0 && third != '>') return take(kLexShiftLeft);
            }
            break;
        case '>':
            if (next == '=') return take(kLexGreaterEqual);
            if (next == '>') return take(kLexShiftRight);
            break;
        case '^':
            if (next == '|') return take(kLexCaretBar);
            break;
        // TranslatePair leaves these three pairs as they are so that they can be recognized here.
        case '?':
        case kDagger:
            if (next == '+') return take(kLexBitSet);
            if (next == '-') return take(kLexBitClear);
            if (next == c) return take(kLexBitTest);
            break;
        case '\\':
            if (next == '\\') return take(kLexShiftLeft);
            return kLexBackslash;
        default: break;
    }
    return c;
}

bool CParser::IsSingleWord(const CSharedString& text) noexcept {
    // RecognizeOperator reads through fLex, so the probe takes its place and the old lexer is put
    // back before returning. Code, tokens and display are not touched.
    CLex* saved = fLex;
    CLex probe(text);
    fLex = &probe;
    bool single = probe.HasChars();
    if (single) {
        uint16_t raw = 0;
        probe.Advance(probe.PeekChar(&raw, 0));
        const uint16_t c = RecognizeOperator(probe.TranslatePair(raw));
        // $ and the interprocess mark are not in this list, so a local or interprocess name passes
        // with its mark in front. Inside a word they are breaks.
        static constexpr char16_t kNotFirst[] =
            u" !#%&'()\"*+-/:;<=>?[]^`{|}~\u00A0\u00A7\u00B1\u00BB\u2018\u2020\u2264\u2265";
        // These are the operator codes of RecognizeOperator, with 9, the tab, among them.
        const bool code = (c >= 1 && c <= 9) || c == 11 || c == 12 || (c >= 14 && c <= 16);
        single = !code && std::u16string_view(kNotFirst).find(char16_t(c)) == std::u16string_view::npos;
    }
    // Spaces inside are no word break, so "My name" counts as one word, while "a+b" fails at the
    // plus.
    while (single && probe.HasChars()) {
        uint16_t c = 0;
        const int32_t units = probe.PeekChar(&c, 0);
        if (probe.IsWordBreak(c, 1)) single = false;
        probe.Advance(units);
    }
    fLex = saved;
    return single;
}

// Null, an empty name and one longer than a token can hold are refused before any text is made.
// The parser needs no Tokenize first, since IsSingleWord brings its own lexer.
bool IsValidName(const uint8_t* pascal) {
    if (!pascal || pascal[0] == 0 || pascal[0] > kMaxTokenName) return false;
    CSharedString text;
    text.AssignMacPString(pascal);
    CParser parser(1);
    return parser.IsSingleWord(text);
}
