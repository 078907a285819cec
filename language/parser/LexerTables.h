// The lexer's engine-wide tables: the character-pair table ('w2mT' 128),
// the non-Roman script flag ('Scrp' 128 overrides it), the operator list
// (104) whose spellings that mode recognises, and the control keywords
// (list 34). LoadLexerTables builds them from the open resource files, with
// the program's own resources where no file holds a list or the pairs; the
// readers build them on first use. Tests set them directly.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace lex {

inline constexpr int16_t kOperatorList = 104;
inline constexpr int16_t kControlKeywordList = 34;
inline constexpr int16_t kControlKeywordCount = 12;
// Items of the operator list the parser uses.
inline constexpr int16_t kSeparatorItem = 1;
inline constexpr int16_t kDateMarkItem = 4;
inline constexpr int16_t kTimeMarkItem = 37;
inline constexpr int16_t kInterprocessMarkItem = 39;

// The code point of a Mac Roman byte among the special characters; any other
// byte is answered as itself.
char16_t SpecialCharFromMac(uint8_t mac);

// Character-pair entries are 6 bytes: result (Mac Roman), filler, count (1
// to 3), up to three characters; a result byte of 0 ends the table.
inline constexpr int32_t kCharPairTableMax = 60;
// Keeps at most 60 bytes of the table (an empty span empties it).
void SetCharPairTable(std::span<const uint8_t> bytes);
std::span<const uint8_t> CharPairTable();
// Whether some entry of the table begins with c.
bool MayStartCharPair(uint16_t c);

void SetNonRomanScriptMode(bool on);
bool NonRomanScriptMode();

// The operator list's items (item 1 first); builds the two sorted indexes
// the non-Roman recognition searches.
void SetOperatorSpellings(std::span<const std::u16string> items);
// Item number of the operator spelled exactly so, 0 when none.
int16_t FindOperatorSpelling(std::u16string_view spelling);
// Whether some operator spelling begins with c.
bool FindOperatorLead(char16_t c);
// Item index of the operator list ("" when missing).
std::u16string OperatorItem(int16_t index);

// Items 1 to 12 of the control keyword list.
void SetControlKeywords(std::span<const std::u16string> items);
std::u16string ControlKeyword(int16_t item);
// Changes whenever the keywords may have changed (set, loaded or reset), so
// that a reader may keep its own form of them until then.
uint32_t ControlKeywordsVersion();

// Start-up: every table from the open resource files.
void LoadLexerTables();
// Back to the state at load: the tables are built again at their next use.
void ResetLexerTables();
// Every table as the program's own resources give it (Roman mode),
// whatever the resource files hold.
void UseDefaultLexerTables();

}  // namespace lex
