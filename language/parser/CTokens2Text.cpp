// Tokens back to text. Each token's words come from the language lists as
// the lexer holds them (operators, keywords) or from the resources (bit
// operators, command names, constants lists), so code written in one
// language's wording reads back in another's.
#include "language/parser/CTokens2Text.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/core/ConstantLists.h"
#include "engine/core/DateTimeText.h"
#include "engine/core/NumberText.h"
#include "engine/core/PascalStringHelpers.h"
#include "engine/core/ResourceStrings.h"
#include "language/parser/CLex.h"
#include "language/parser/CParser.h"
#include "language/parser/LexerTables.h"
#include "language/values/CommandLookups.h"
#include "platform/toolbox/Resources.h"
#include "toolbox/values/LangValueLayout.h"

using namespace lang;

namespace {

// Shared by every converter in the process: WriteField reads table, field and subfield names
// through it. Each callback is tested before it is called, so a hook left unset gives a missing
// name and not a call through null. Without tableCount the number of tables counts as 0, and then
// every field with a table number above 0 loses its text.
TokenTextHooks gTokenTextHooks;

// Items of the operator list the text uses.
constexpr int16_t kItemOpenBracket = 2, kItemCloseBracket = 3, kItemDateMark = 4, kItemQuote = 5, kItemSubField = 6,
                  kItemOpenParen = 7, kItemCloseParen = 8, kItemOpenElement = 9, kItemCloseElement = 10,
                  kItemCommentMark = 11, kItemParameterMark = 12, kItemByName = 14, kItemAssign = 15,
                  kItemOpenCharRef = 33, kItemCloseCharRef = 34, kItemTimeMark = 37, kItemReferenceMark = 38;

// The bit operators as this application spells them, where no list 404 is open.
const char16_t* const kDefaultBitOperators[kBitOperatorCount] = {
    u"^|", u"~", u">>", u"<<", u"?+", u"?-", u"??", u"->",
};

// Operators 0 to 17 by their item of list 104, and whether the spacing
// string goes around them.
struct OperatorWord {
    // The index handed to lex::OperatorItem, not the operator number; the operator number is the
    // position in kOperatorWords.
    int16_t item;
    bool spaced;
};
// The order of the entries must follow the operator numbers and not the item numbers: operator 2
// reads item 19 and operator 3 reads item 18. There must be exactly kFirstBitOperator entries,
// because WriteOperator indexes the table with any number below 18. Only operators 8 and 9 are
// spaced here.
constexpr OperatorWord kOperatorWords[] = {
    {16, false}, {17, false}, {19, false}, {18, false}, {21, false}, {22, false}, {23, false}, {25, false}, {26, true},
    {27, true},  {20, false}, {28, false}, {29, false}, {24, false}, {30, false}, {31, false}, {35, false}, {36, false},
};
// Operators 18 to 24: items 1 to 7 of list 404; all but 19 are spaced.
constexpr uint8_t kFirstBitOperator = 18;

// A UTF-16 text as a Pascal string of the engine's set.
void ToPascal(std::u16string_view text, uint8_t* out) {
    // Characters below 0x80 are the same in both encodings, so such text is copied unit by unit.
    // The size test belongs to it because the length has to fit in one byte. Everything else goes
    // through the converting string. In both cases out must have room for 256 bytes.
    bool ascii = text.size() <= 255;
    for (char16_t c : text) ascii = ascii && c < 0x80;
    if (ascii) {
        out[0] = uint8_t(text.size());
        for (size_t i = 0; i < text.size(); ++i) out[1 + i] = uint8_t(text[i]);
        return;
    }
    const CSharedString s(text.data(), int32_t(text.size()));
    s.ToMacPString(out, 256);
}

// Adds only as much as a Pascal string can still hold: with 250 bytes in out and 10 in more, 5 are
// copied and the rest is dropped without notice. Both strings need a valid length byte, and out
// needs a full 256-byte buffer.
void Append(uint8_t* out, const uint8_t* more) {
    const int32_t n = std::min<int32_t>(more[0], 255 - out[0]);
    std::memcpy(out + 1 + out[0], more + 1, size_t(n));
    out[0] = uint8_t(out[0] + n);
}

void AppendU16(uint8_t* out, std::u16string_view text) {
    uint8_t p[256];
    ToPascal(text, p);
    Append(out, p);
}

void AppendDecimal(uint8_t* out, int32_t value) {
    uint8_t number[256];
    NumberToPString(value, number);
    Append(out, number);
}

std::u16string Item(int16_t index) { return lex::OperatorItem(index); }

// The index counts from 1, while the default spellings count from 0, hence the index - 1. The
// buffer starts zeroed, so a resource that gives nothing leaves length 0 and selects the default.
// The index must lie in 1..kBitOperatorCount.
std::u16string BitOperator(int16_t index) {
    uint8_t item[256] = {};
    GetResourceString(item, kBitOperatorList, index);
    if (item[0] == 0) return kDefaultBitOperators[index - 1];
    CSharedString s;
    s.AssignMacPString(item);
    return std::u16string(s.GetChars(), size_t(s.GetLength()));
}

// The spacing string: a no-break space, a plain space in the non-Roman mode.
std::u16string_view Spacing() { return lex::NonRomanScriptMode() ? u" " : u"\u00A0"; }

// Keyword items of list 34 by token kind, 0 for other kinds.
int16_t KeywordItem(uint8_t kind) {
    // Items count from 1, so 0 is free to mean "not a keyword"; the default case of ConvertToken
    // relies on that.
    switch (kind) {
        case tkIf: return 1;
        case tkElse: return 2;
        case tkEndIf: return 3;
        case tkWhile: return 4;
        case tkEndWhile: return 5;
        case tkCaseOf: return 6;
        case tkCaseBranch: return 7;
        case tkEndCase: return 8;
        case tkFor: return 9;
        case tkEndFor: return 10;
        case tkRepeat: return 11;
        case tkUntil: return 12;
        default: return 0;
    }
}

// The name payload of a token (at most 31 characters).
void NamePayload(const CodeToken& token, int32_t offset, int32_t max, uint8_t* out) {
    // The length byte stored in the token is not taken at its word: at most max bytes are copied.
    // Callers pass kMaxTokenName for names and kMaxTokenText for comments and unresolved text, and
    // out needs room for max + 1 bytes.
    const uint8_t* p = token.PString(offset);
    const int32_t n = std::min<int32_t>(p[0], max);
    out[0] = uint8_t(n);
    std::memcpy(out + 1, p + 1, size_t(n));
}

// Item index of a list resource (a count, then packed Pascal strings),
// every length checked against the block; false when there is none.
bool ListItem(Handle list, int16_t index, uint8_t* out) {
    // Emptied before any test, so a failed lookup leaves a valid empty string in out.
    out[0] = 0;
    const uint8_t* data = list ? mac::HandleData(list) : nullptr;
    const int32_t size = list ? mac::GetHandleSize(list) : 0;
    if (!data || size < 2 || index < 1) return false;
    int16_t count = 0;
    std::memcpy(&count, data, 2);
    if (index > count) return false;
    int32_t p = 2;
    // There is no index table, so the items before the wanted one are stepped over, each taking
    // its length byte plus its characters. With first items of 3 and 5 characters, item 3 starts
    // at 2 + 4 + 6 = 12. The bound is tested before each length byte is read.
    for (int16_t k = 1; k < index; ++k) {
        if (p >= size) return false;
        p += 1 + data[p];
    }
    // Two tests in this order: the length byte itself must lie inside the block before it can be
    // used to check that the characters do too.
    if (p >= size || p + 1 + data[p] > size) return false;
    std::memcpy(out, data + p, size_t(data[p]) + 1);
    return true;
}

}  // namespace

// The structure is copied, so the caller's own need not outlive the call, but whatever its
// callbacks use must stay valid as long as text is being produced.
void SetTokenTextHooks(const TokenTextHooks& hooks) { gTokenTextHooks = hooks; }
const TokenTextHooks& GetTokenTextHooks() { return gTokenTextHooks; }

CTokens2Text::CTokens2Text(CodeHandle code, Handle context) noexcept : fCode(code), fContext(context) {}

// No code is given here, so this form suits TokenText, which converts tokens handed in by the
// caller and does not read fCode.
CTokens2Text::CTokens2Text(Handle context) noexcept : fContext(context) {}

void CTokens2Text::GetText(CSharedString& out) noexcept {
    // The text is built once and then kept; later calls answer the kept text, and changes made to
    // the code after the first call do not show in it.
    if (!fDone) {
        fText.Empty();
        fCommentStarted = false;
        int16_t offset = 0;
        CodeToken token;
        // The end token is the only way out of the loop, so the reader has to deliver one. It goes
        // through ConvertToken as well, which writes nothing for it.
        do {
            ReadCodeToken(fCode, token, offset);
            ConvertToken(token);
        } while (token.Kind() != tkEnd);
        fDone = true;
    }
    out = fText;
}

// Works on the same fText as GetText and replaces what it held. fCommentStarted is not reset here,
// so when comment tokens are converted one after another only the first gets the comment mark.
void CTokens2Text::TokenText(const CodeToken& token, CSharedString& out) noexcept {
    fText.Empty();
    ConvertToken(token);
    out = fText;
}

// Writes the same three-unit mark as the parser's display text; category 5, a command, gives 1, 6,
// 1. The + 1 keeps the middle unit from being 0 for plain text. Callers first make sure there is
// text to follow, so no mark stands before an empty piece.
void CTokens2Text::SetStyle(int32_t category) noexcept {
    fText.AppendChar(1);
    fText.AppendChar(char16_t(category + 1));
    fText.AppendChar(1);
    fStyle = category;
}

// Plain ASCII bytes are appended directly. As soon as one byte is 0x80 or above, the whole string
// is converted in one go, so that a character made of two bytes is not taken apart.
void CTokens2Text::AppendPString(const uint8_t* pstring) noexcept {
    const int32_t n = pstring[0];
    bool ascii = true;
    for (int32_t i = 1; i <= n && ascii; ++i) ascii = pstring[i] < 0x80;
    if (ascii) {
        for (int32_t i = 1; i <= n; ++i) fText.AppendChar(char16_t(pstring[i]));
        return;
    }
    CSharedString s;
    s.AssignMacPString(pstring);
    fText.Append(s);
}

// Takes the way through a Pascal string, so one call can add no more than 255 bytes of text.
void CTokens2Text::AppendText(std::u16string_view text) noexcept {
    uint8_t p[256];
    ToPascal(text, p);
    AppendPString(p);
}

// Cases that break leave their words in text and share the ending below, which writes one colour
// mark and then the text. Cases with a layout of their own return and must write their mark
// themselves.
void CTokens2Text::ConvertToken(const CodeToken& token) noexcept {
    // One-part tokens: the text, then its category.
    uint8_t text[256] = {};
    int32_t category = kCategoryPlain;
    const uint8_t kind = token.Kind();
    switch (kind) {
        case tkOperator: return WriteOperator(token.Byte(kTokOffOperator));
        case tkCommand: {
            const int16_t number = token.Word(kTokOffCommand);
            // A number of 0 or below leaves the text empty, and the token then writes nothing.
            if (number > 0) GetCommandName(number, text);
            category = kCategoryCommand;
            break;
        }
        case tkConstant: return WriteConstant(token);
        case tkField: return WriteField(token);
        case tkOpenParen: AppendU16(text, Item(kItemOpenParen)); break;
        case tkCloseParen: AppendU16(text, Item(kItemCloseParen)); break;
        case tkSeparator: AppendU16(text, Item(lex::kSeparatorItem)); break;
        case tkAssign: AppendU16(text, Item(kItemAssign)); break;
        case tkProcessVariable:
            NamePayload(token, kTokOffName, kMaxTokenName, text);
            category = kCategoryProcessVariable;
            break;
        case tkMethodCall:
            NamePayload(token, kTokOffName, kMaxTokenName, text);
            AppendU16(text, u" ");
            category = kCategoryMethod;
            break;
        case tkByName: AppendU16(text, Item(kItemByName)); break;
        case tkParameter: {
            AppendU16(text, Item(kItemParameterMark));
            const int16_t number = token.Word(kTokOffParameter);
            // An indirect parameter shows the mark alone, since its number is not fixed in the
            // token; parameter 2 shows the mark followed by 2.
            if (number != kIndirectParameter) AppendDecimal(text, number);
            category = kCategoryParameter;
            break;
        }
        case tkPluginCommand: return WritePluginCommand(token);
        case tkComment: {
            uint8_t body[256];
            NamePayload(token, kTokOffText, kMaxTokenText, body);
            // Only the first comment token of a run gets the spacing and the mark. Later ones add
            // just their body, so a comment spread over several tokens reads as one.
            if (!fCommentStarted) {
                AppendU16(text, Spacing());
                AppendU16(text, Spacing());
                AppendU16(text, Item(kItemCommentMark));
            }
            if (text[0] == 0 && body[0] == 0) return;
            SetStyle(kCategoryComment);
            // The mark counts only once it is written.
            if (text[0] != 0) {
                fCommentStarted = true;
                AppendPString(text);
            }
            if (body[0] != 0) AppendPString(body);
            return;
        }
        case tkOpenElement: AppendU16(text, Item(kItemOpenElement)); break;
        case tkCloseElement: AppendU16(text, Item(kItemCloseElement)); break;
        case tkLocalVariable: {
            uint8_t name[256];
            NamePayload(token, kTokOffName, kMaxTokenName, name);
            // Local variables begin with the same mark as parameters; the colour category is what
            // tells the two apart in the marked text.
            AppendU16(text, Item(kItemParameterMark));
            if (text[0] == 0 && name[0] == 0) return;
            SetStyle(kCategoryLocalVariable);
            if (text[0] != 0) AppendPString(text);
            if (name[0] != 0) AppendPString(name);
            return;
        }
        case tkUnresolved:
            NamePayload(token, kTokOffText, kMaxTokenText, text);
            category = kCategoryUnresolved;
            break;
        case tkPointer: AppendU16(text, BitOperator(kPointerItem)); break;
        case tkOpenCharRef: AppendU16(text, Item(kItemOpenCharRef)); break;
        case tkCloseCharRef: AppendU16(text, Item(kItemCloseCharRef)); break;
        case tkInterprocessVariable: {
            uint8_t name[256];
            NamePayload(token, kTokOffName, kMaxTokenName, name);
            // Laid out like a local variable, mark and then name under one colour mark, but with
            // its own mark item and category.
            AppendU16(text, Item(lex::kInterprocessMarkItem));
            if (text[0] == 0 && name[0] == 0) return;
            SetStyle(kCategoryInterprocessVariable);
            if (text[0] != 0) AppendPString(text);
            if (name[0] != 0) AppendPString(name);
            return;
        }
        case tkConstantName: return WriteConstantName(token);
        default:
            // Control keywords share this path. A kind without a keyword item gives 0 and falls
            // through to the return.
            if (const int16_t item = KeywordItem(kind)) {
                AppendU16(text, lex::ControlKeyword(item));
                AppendU16(text, u" ");
                category = kCategoryKeyword;
                break;
            }
            return;  // the end, and kinds that write nothing
    }
    // Missing words, such as an empty list item, must not leave a colour mark with nothing behind
    // it.
    if (text[0] == 0) return;
    SetStyle(category);
    AppendPString(text);
}

void CTokens2Text::WriteOperator(uint8_t number) noexcept {
    uint8_t text[256] = {};
    bool spaced = false;
    // This test keeps the table index in range. Numbers from 18 to kLastOperator turn into items
    // from 1: operator 20 gives item 3, by default >>. Higher numbers match neither branch and
    // write nothing.
    if (number < kFirstBitOperator) {
        AppendU16(text, Item(kOperatorWords[number].item));
        spaced = kOperatorWords[number].spaced;
    } else if (number <= kLastOperator) {
        AppendU16(text, BitOperator(int16_t(number - kFirstBitOperator + 1)));
        spaced = number != kOpTilde;
    }
    if (text[0] == 0) return;
    if (spaced) {
        // Append can only add at the end, so the spaced form is built in a second buffer and
        // copied back together with its length byte.
        uint8_t around[256] = {};
        AppendU16(around, Spacing());
        Append(around, text);
        AppendU16(around, Spacing());
        std::memcpy(text, around, size_t(around[0]) + 1);
    }
    SetStyle(kCategoryPlain);
    AppendPString(text);
}

void CTokens2Text::WriteConstant(const CodeToken& token) noexcept {
    uint8_t text[256] = {};
    switch (token.Byte(kTokOffValueKind)) {
        case kKindAlpha: {
            uint8_t quote[256];
            // The same mark opens and closes the text. It is kept in its own buffer because its
            // length must be held back in the size tests below.
            ToPascal(Item(kItemQuote), quote);
            Append(text, quote);
            const uint8_t* chars = token.PString(kTokOffText);
            const int32_t n = std::min<int32_t>(chars[0], kMaxTokenText);
            for (int32_t i = 1; i <= n; ++i) {
                const uint8_t c = chars[i];
                uint8_t piece[5] = {};
                // The i < n test ensures that the second byte exists; a lead byte in last place is
                // treated as a single character. Pairs are recognized before the escapes because a
                // second byte can have the value of a backslash.
                if (i < n && IsDoubleByteLead(chars + i)) {
                    // A two-byte character is written whole, never escaped.
                    piece[0] = 2, piece[1] = c, piece[2] = chars[i + 1];
                    if (text[0] + piece[0] + quote[0] > kMaxConstantText) break;
                    Append(text, piece);
                    ++i;
                    continue;
                }
                // Bytes of 128 and above pass unchanged; only control characters, the backslash
                // and the double quote are escaped.
                if (c >= 32 && c != '\\' && c != '"') {
                    piece[0] = 1, piece[1] = c;
                } else {
                    piece[0] = 2, piece[1] = '\\';
                    switch (c) {
                        case 9: piece[2] = 't'; break;
                        case 10: piece[2] = 'n'; break;
                        case 13: piece[2] = 'r'; break;
                        case '"': piece[2] = '"'; break;
                        case '\\': piece[2] = '\\'; break;
                        default: {
                            // Control characters without a short escape take four characters,
                            // always with two hex digits: byte 7 becomes \x07 and byte 27 becomes
                            // \x1b.
                            static const char kHex[] = "0123456789abcdef";
                            piece[0] = 4, piece[2] = 'x', piece[3] = uint8_t(kHex[c >> 4]),
                            piece[4] = uint8_t(kHex[c & 15]);
                        }
                    }
                }
                // The closing mark is always written, and no escape is cut.
                if (text[0] + piece[0] + quote[0] > kMaxConstantText) break;
                Append(text, piece);
            }
            Append(text, quote);
            break;
        }
        case kKindReal: {
            const double value = token.Real();
            RealToText(&value, text, false);
            break;
        }
        case kKindDate: {
            DateRecord date;
            // The three words follow one another in the order day, month, year, two bytes each.
            date.day = token.Word(kTokOffValue);
            date.month = token.Word(kTokOffValue + 2);
            date.year = token.Word(kTokOffValue + 4);
            uint8_t written[256];
            DateToText(&date, written, 4);
            AppendU16(text, Item(kItemDateMark));
            Append(text, written);
            AppendU16(text, Item(kItemDateMark));
            break;
        }
        // Long integers are written in hexadecimal. The cast keeps the bit pattern, so -1 is
        // passed on as 4294967295.
        case kKindLongint: LongToHexPString(uint32_t(token.Long(kTokOffValue)), text, true); break;
        case kKindTime: {
            uint8_t written[256];
            TimeToText(token.Long(kTokOffValue), written, 1);
            AppendU16(text, Item(kItemTimeMark));
            Append(text, written);
            AppendU16(text, Item(kItemTimeMark));
            break;
        }
        default: break;  // an 8-byte integer has no text
    }
    if (text[0] == 0) return;
    SetStyle(kCategoryPlain);
    AppendPString(text);
}

void CTokens2Text::WriteField(const CodeToken& token) noexcept {
    const TokenTextHooks& hooks = gTokenTextHooks;
    const int16_t field = token.Word(kTokOffField);
    const int16_t table = token.Word(kTokOffTable);
    // The depth comes from the token and sizes the walk below. Clamping it keeps both the path
    // array and the subfield offsets within kMaxFieldDepth entries.
    const int16_t depth = std::clamp<int16_t>(token.Word(kTokOffDepth), 0, kMaxFieldDepth);
    const int16_t tables = hooks.tableCount ? hooks.tableCount() : 0;
    uint8_t text[256] = {};
    int32_t category = kCategoryField;
    // A table number in range gives the bracketed table name and the field name, 0 means a field
    // of the context, and any other number produces no text. A bad field number in a good table
    // still shows the table, coloured as invalid.
    if (table > 0 && table <= tables) {
        uint8_t tableName[256] = {}, fieldName[256] = {};
        if (hooks.tableName) hooks.tableName(table, fUseTitles, tableName);
        const int16_t fields = hooks.fieldCount ? hooks.fieldCount(table) : 0;
        if (field < 1 || field > fields)
            category = kCategoryInvalidField;
        else if (hooks.fieldName)
            hooks.fieldName(table, field, fUseTitles, fieldName);
        AppendU16(text, Item(kItemOpenBracket));
        Append(text, tableName);
        AppendU16(text, Item(kItemCloseBracket));
        Append(text, fieldName);
    } else if (table == 0) {
        if (fContext && hooks.contextFieldName) hooks.contextFieldName(fContext, field, text);
    } else {
        category = kCategoryInvalidField;
    }
    // Subfields are added only to a field that was accepted above, and for table 0 only when there
    // is a context to look them up in.
    if (depth > 0 && (table != 0 || fContext) && hooks.subFieldName && category == kCategoryField) {
        int16_t path[1 + kMaxFieldDepth] = {field};
        for (int16_t i = 1; i <= depth; ++i) {
            // The hook gets the whole path so far, not just the last number: at depth 2 it sees
            // {field, sub1} and then {field, sub1, sub2}. Subfield numbers are two bytes apart, so
            // the third lies at offset + 4.
            path[i] = token.Word(kTokOffSubFields + 2 * (i - 1));
            uint8_t name[256] = {};
            hooks.subFieldName(table, fContext, std::span<const int16_t>(path, size_t(i + 1)), name);
            AppendU16(text, Item(kItemSubField));
            Append(text, name);
        }
    }
    if (text[0] == 0) return;
    SetStyle(category);
    AppendPString(text);
}

// Writes a reference by its numbers when its name cannot be found. Constant 3 of owner 12 becomes
// the reference mark, k12, the separator, 3, the mark again and a blank; a plug-in command has no
// k.
void CTokens2Text::WriteQuotedReference(bool constant, int16_t owner, int16_t index) noexcept {
    uint8_t text[256] = {};
    AppendU16(text, Item(kItemReferenceMark));
    if (constant) AppendU16(text, u"k");
    AppendDecimal(text, owner);
    AppendU16(text, Item(lex::kSeparatorItem));
    AppendDecimal(text, index);
    AppendU16(text, Item(kItemReferenceMark));
    AppendU16(text, u" ");
    SetStyle(constant ? kCategoryConstantName : kCategoryPluginCommand);
    AppendPString(text);
}

void CTokens2Text::WritePluginCommand(const CodeToken& token) noexcept {
    int16_t owner = 0, index = 0, position = 0;
    uint8_t text[256] = {};
    // An encoded reference is looked up again to get the command's current name; a token that
    // holds an ordinary name shows that name as stored.
    if (DecodeEncodedReference(token, &owner, &index, &position)) {
        const int16_t command = FindPluginCommand(token.PString(kTokOffName), false);
        const PluginSource& plugins = GetPluginSource();
        uint8_t field[kPluginCommandNameField] = {};
        int16_t package = 0;
        // The order matters: the number must be at least 1 and the callback present before it is
        // called. If any of the three tests fails, the numeric form is written.
        if (command < 1 || !plugins.command || !plugins.command(command, field, &package))
            return WriteQuotedReference(false, owner, index);
        const int32_t n = std::min<int32_t>(field[0], kMaxTokenName);
        text[0] = uint8_t(n);
        std::memcpy(text + 1, field + 1, size_t(n));
    } else {
        NamePayload(token, kTokOffName, kMaxTokenName, text);
    }
    if (text[0] == 0) return;
    AppendU16(text, u" ");
    SetStyle(kCategoryPluginCommand);
    AppendPString(text);
}

void CTokens2Text::WriteConstantName(const CodeToken& token) noexcept {
    int16_t owner = 0, index = 0, position = 0;
    uint8_t text[256] = {};
    if (DecodeEncodedReference(token, &owner, &index, &position)) {
        // The owner number is the resource ID of the constants list, and the index counts its
        // entries from 1.
        const Handle list = mac::GetResource(kConstantListType, owner);
        uint8_t entry[256];
        // A list or entry that is not there keeps the reference readable.
        if (!ListItem(list, index, entry)) return WriteQuotedReference(true, owner, index);
        // An entry holds the name up to the first colon, so Red:5 gives Red. Without a colon the
        // whole entry is the name, cut to kMaxTokenName in either case.
        int32_t n = 0;
        while (n < entry[0] && entry[1 + n] != ':') ++n;
        n = std::min<int32_t>(n, kMaxTokenName);
        text[0] = uint8_t(n);
        std::memcpy(text + 1, entry + 1, size_t(n));
    } else {
        NamePayload(token, kTokOffName, kMaxTokenName, text);
    }
    if (text[0] == 0) return;
    AppendU16(text, u" ");
    SetStyle(kCategoryConstantName);
    AppendPString(text);
}

// Both results are cleared first, so they read 0 if memory runs out, which is the only case that
// answers false. On success the new block is left to the caller.
bool CodeToPlainText(Handle context, CodeHandle code, Handle* text, int32_t* length) {
    *text = 0;
    *length = 0;
    CTokens2Text converter(code, context);
    CSharedString marked;
    converter.GetText(marked);
    // The colour marks come out before the conversion to bytes, so they take part in neither the
    // text nor its length.
    const CSharedString plain = marked.StripControlRuns();
    if (plain.IsEmpty()) {
        *text = mac::NewHandle(0);
        // Code without any text is a success: the caller gets an empty block and length 0.
        return *text != 0;
    }
    // In pieces a Pascal string holds (a unit gives at most two bytes).
    std::string bytes;
    // 120 units make at most 240 bytes, which fits the 255 of a Pascal string, so no piece is cut.
    // A text of 300 units goes in pieces starting at 0, 120 and 240.
    for (int32_t at = 0; at < plain.GetLength(); at += 120) {
        uint8_t piece[256];
        plain.Mid(at, 120).ToMacPString(piece, 256);
        bytes.append(reinterpret_cast<const char*>(piece + 1), piece[0]);
    }
    *text = mac::NewHandle(int32_t(bytes.size()));
    if (*text == 0) return false;
    std::memcpy(mac::HandleData(*text), bytes.data(), bytes.size());
    *length = int32_t(bytes.size());
    return true;
}
