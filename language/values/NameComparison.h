// The one comparison of the language's names (variables, methods, commands,
// named formats) and texts, so that every table of names sorts and searches
// alike. Results: 0 equal, 1 the first sorts after the second, 2 before.
#pragma once

#include <cstdint>

#include "language/values/LangValue.h"

namespace lang {

// Names are compared by the engine's collation, exactly (never as
// patterns: a name holding "@" is just a name).
uint8_t ComparePStringsIntlMode1(const uint8_t* a, const uint8_t* b);
uint8_t CompareTextBuffers(const uint8_t* a, const uint8_t* b, int16_t lengthA, int16_t lengthB);
// Two text values; a text without handle is empty whatever its length.
uint8_t CompareTextValues(const LangValue& a, const LangValue& b);

// The comparison of all name tables. While the compare-by-address switch is
// set, an encoded name (5 characters, the first below 8) is compared by the
// address it denotes.
uint8_t CompareNames(const uint8_t* a, const uint8_t* b);
// CompareNames with the switch set for the call. The copying form takes
// copies of both names first.
uint8_t CompareNamesByAddress(const uint8_t* a, const uint8_t* b);
uint8_t CompareNamesByAddressInPlace(const uint8_t* a, const uint8_t* b);

// The first characters of a table's names, so that a lookup passes over the
// table for a word no name of it can equal (its first character printable
// ASCII, unlike every name's beyond case, by a collation where that
// decides). A name beginning outside printable ASCII makes every word a
// possible match. Empty until Start: then every word may match.
class NameInitials {
public:
    void Forget() { *this = NameInitials(); }
    void Start() {
        *this = NameInitials();
        fKnown = true;
    }
    void Add(const uint8_t* name);
    bool MayHold(const uint8_t* word) const;

private:
    bool fKnown = false;
    bool fAnyInitial = false;
    uint64_t fInitials[2] = {};  // ASCII, letters as capitals
};

// The item of the engine's string list (8, or 1008 with the alternative
// list) that is the language's word for true.
constexpr int16_t kTrueWordItem = 214;
// 1 when the text (at most 80 characters) equals the word for true by the
// engine's collation, else 0; written to *out (when given) and answered. An
// empty text is never true, even where the word is missing.
int16_t TextToBoolean(const uint8_t* text, int16_t* out);

// The bases that encoded names of kind 1 (the loaded compiled code) and
// kind 7 (the current process's variable block) are offsets from. Installed
// by the compiled-code runtime; both are 0 without it.
struct NameAddressBases {
    uint32_t (*compiledCodeBase)() = nullptr;
    uint32_t (*processVariableBlock)() = nullptr;
};
void SetNameAddressBases(const NameAddressBases& bases);

}  // namespace lang
