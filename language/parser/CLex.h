// CLex: reads one line of source text (a method line or a formula) unit by
// unit for the parser. It steps over the control runs an editor embeds in
// its text, folds the character pairs that stand for the language's special
// characters into those characters and tells where a word ends.
// Its engine-wide tables are in LexerTables.h.
#pragma once

#include <cstdint>

#include "language/parser/LexerTables.h"
#include "toolbox/objects/VObject.h"
#include "toolbox/strings/CSharedString.h"

namespace lex {

// The language's special characters, as the lexer answers them.
inline constexpr char16_t kDagger = 0x2020;   // time mark
inline constexpr char16_t kSection = 0x00A7;  // by-name mark
inline constexpr char16_t kPlusMinus = 0x00B1;
inline constexpr char16_t kLessEqual = 0x2264;     // opens a character index
inline constexpr char16_t kGreaterEqual = 0x2265;  // closes it
inline constexpr char16_t kGuillemet = 0x00BB;     // pointer
inline constexpr char16_t kQuoteLeft = 0x2018;     // quoted reference
inline constexpr char16_t kLozenge = 0x25CA;       // interprocess mark
inline constexpr char16_t kNoBreakSpace = 0x00A0;
inline constexpr char16_t kYen = 0x00A5;

// Codes of the two-character operators (plain characters stand for
// themselves).
inline constexpr uint16_t kLexAssign = 1;        // :=
inline constexpr uint16_t kLexMultPlus = 2;      // *+
inline constexpr uint16_t kLexMultSlash = 3;     // */
inline constexpr uint16_t kLexPointer = 4;       // ->
inline constexpr uint16_t kLexLessEqual = 5;     // <=
inline constexpr uint16_t kLexGreaterEqual = 6;  // >=
inline constexpr uint16_t kLexCaretBar = 7;      // ^|
inline constexpr uint16_t kLexShiftRight = 8;    // >> and //
inline constexpr uint16_t kLexShiftLeft = 11;    // << and two backslashes
inline constexpr uint16_t kLexBitSet = 12;       // ?+
inline constexpr uint16_t kLexBitClear = 14;     // ?-
inline constexpr uint16_t kLexBitTest = 15;      // ??
inline constexpr uint16_t kLexBackslash = 16;    // a lone backslash

}  // namespace lex

class CLex : public VObject {
public:
    // Shares the text; reading starts at 0.
    explicit CLex(const CSharedString& text) noexcept;
    ~CLex() override;

    // Steps over skip characters (control runs not counted), then answers the
    // next character in out and the units from the position up to and
    // including it; at the end out is 0 and the answer 0. The position does
    // not move.
    int32_t PeekChar(uint16_t* out, int32_t skip) const noexcept;
    // Advances over n characters; stops at the end.
    void Skip(int32_t n) noexcept;
    // Advances by units (what PeekChar answered), bounded by the text.
    void Advance(int32_t units) noexcept;
    // Folds a character pair that starts with c (already consumed) into its
    // special character, consuming the rest of the pair.
    uint16_t TranslatePair(uint16_t c) noexcept;
    // Whether c ends a word; skip is how many characters were looked ahead,
    // so that := [[ and ]] are tested on the characters after it.
    bool IsWordBreak(uint16_t c, int32_t skip) const noexcept;

    bool HasChars() const noexcept;
    int32_t GetPosition() const noexcept { return fPosition; }
    const CSharedString& GetText() const noexcept { return fText; }

private:
    // Index of the next real unit at or after index (control runs stepped over).
    int32_t NextReal(int32_t index) const noexcept;

    CSharedString fText;
    // The shared text's units and length, read once: the lexer holds the
    // block shared, so no one writes it while the lexer lives.
    const char16_t* fUnits;
    int32_t fLength;
    int32_t fPosition = 0;
};
