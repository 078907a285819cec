// CParser: turns the source text of one method line or formula into
// tokenized code. Besides the code it keeps a list of the tokens, each with
// its place in a display text where every token is preceded by a colour
// mark (three units 1, category + 1, 1), so an editor can show the line in
// colours. Names resolve, in this order, to built-in commands, project
// methods, plug-in commands, control keywords, constants, numbers and
// variables; fields and tables are tried first through the structure hooks.
//
// Names the parser cannot resolve never stop it: they become unresolved
// tokens that keep their text, and the error word tells the last failure.
#pragma once

#include <cstdint>
#include <vector>

#include "language/parser/CLex.h"
#include "language/parser/ParserLookups.h"
#include "language/tokens/TokenizedCode.h"
#include "toolbox/objects/VObject.h"
#include "toolbox/strings/CSharedString.h"

// Error words of a run.
inline constexpr int16_t kParseNoError = 0;
inline constexpr int16_t kParseLoneQuestionMark = 1;
inline constexpr int16_t kParseBadFieldReference = 2;
inline constexpr int16_t kParseBadName = 3;
// The code could not hold every token (no memory, or more than 32,767
// bytes): the code is incomplete and must not be run.
inline constexpr int16_t kParseCodeFull = 4;

// Colour categories of the display text.
inline constexpr int16_t kCategoryPlain = 0;
inline constexpr int16_t kCategoryField = 1;
inline constexpr int16_t kCategoryInvalidField = 2;
inline constexpr int16_t kCategoryProcessVariable = 3;
inline constexpr int16_t kCategoryMethod = 4;
inline constexpr int16_t kCategoryCommand = 5;
inline constexpr int16_t kCategoryKeyword = 6;
inline constexpr int16_t kCategoryPluginCommand = 7;
inline constexpr int16_t kCategoryUnresolved = 8;
inline constexpr int16_t kCategoryComment = 9;
inline constexpr int16_t kCategoryLocalVariable = 10;
inline constexpr int16_t kCategoryParameter = 11;
inline constexpr int16_t kCategoryInterprocessVariable = 12;
inline constexpr int16_t kCategoryConstantName = 13;

// The colour category of a token.
int16_t TokenCategory(const lang::CodeToken& token);

// One token of a run: where it lies in the display text, and its record.
class CToken : public VObject {
public:
    int32_t displayStart = 0;
    int32_t displayEnd = 0;
    lang::CodeToken token{};
};

// The parser's owning list of tokens.
class CTokenArray {
public:
    CTokenArray() = default;
    CTokenArray(const CTokenArray&) = delete;
    CTokenArray& operator=(const CTokenArray&) = delete;
    ~CTokenArray() { Clear(); }

    // Takes the token over; false (token deleted) without memory.
    bool Add(CToken* token) noexcept;
    int32_t GetCount() const noexcept { return int32_t(fTokens.size()); }
    // 0-based; null outside 0..count-1.
    CToken* At(int32_t index) const noexcept;
    // Deletes every token, last first.
    void Clear() noexcept;

private:
    std::vector<CToken*> fTokens;
};

class CParser : public VObject {
public:
    explicit CParser(uint8_t methodMode) noexcept;
    ~CParser() override;
    CParser(const CParser&) = delete;
    CParser& operator=(const CParser&) = delete;

    // Parses the whole source; answers the error word (0 when every name
    // resolved). contextFields: the fields that may be named without their
    // table (0 for none). filter: the caller's acceptance object or null.
    int16_t Tokenize(Handle contextFields, const CSharedString& source, uint8_t flag, CParserFilter* filter) noexcept;
    // The code of the last run; the parser no longer owns it (0 when none).
    lang::CodeHandle TakeCode() noexcept;

    CToken* TokenAt(int32_t index) const noexcept { return fTokens.At(index); }
    int32_t TokenCount() const noexcept { return fTokens.GetCount(); }
    const CSharedString& DisplayText() const noexcept { return fDisplay; }
    int16_t Error() const noexcept { return fError; }
    uint8_t Flag() const noexcept { return fFlag; }

    void SetUseTitles(bool on) noexcept { fUseTitles = on; }
    void SetTableInFieldReferences(bool on) noexcept { fTableInFieldReferences = on; }
    // Only the code is wanted: no token list, no display text of the tokens
    // (code that runs at once and is never shown).
    void SetCodeOnly(bool on) noexcept { fCodeOnly = on; }
    // The next run writes its code into this growing block, emptied first,
    // instead of a new one; TakeCode answers it. The block stays the
    // caller's: the parser never frees it (0: a new block, as before).
    void SetCodeBlock(lang::CodeHandle block) noexcept { fBlock = block; }

    // Whether the whole text is one word (names given by the user).
    bool IsSingleWord(const CSharedString& text) noexcept;
    // Two-character operator recognition on the parser's lexer: a lexer code
    // or the character itself (c has been through CLex::TranslatePair).
    uint16_t RecognizeOperator(uint16_t c) noexcept;

    // Token list operations (every token of a run goes through AppendToken).
    void AppendToken(const lang::CodeToken& token) noexcept;
    void AppendKindToken(uint8_t kind) noexcept;
    void AppendOperatorToken(uint8_t number) noexcept;
    void ClearTokens() noexcept { fTokens.Clear(); }

private:
    friend class CParserRun;

    // A full code stays the error of the run: the code must not be run.
    void SetError(int16_t error) noexcept {
        if (fError != kParseCodeFull) fError = error;
    }

    CSharedString fSource;
    CSharedString fDisplay;
    CParserFilter* fFilter = nullptr;
    CLex* fLex = nullptr;
    Handle fContextFields = 0;
    lang::CodeHandle fCode = 0;
    lang::CodeHandle fBlock = 0;
    int16_t fReserved1 = 0;
    int16_t fReserved2 = 0;
    int32_t fTokenStart = 0;
    int16_t fError = kParseNoError;
    CTokenArray fTokens;
    uint8_t fFlag = 0;
    bool fUseTitles = false;
    uint8_t fMethodMode = 0;
    bool fTableInFieldReferences = false;
    bool fCodeOnly = false;
};

// A name of at most 31 characters that is one word.
bool IsValidName(const uint8_t* pascal);
