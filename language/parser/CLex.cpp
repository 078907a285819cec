// The source lexer: control runs, character pairs and word breaks. Every
// read is bounded by the text's length; a control run that claims more
// units than remain ends the text.
#include "language/parser/CLex.h"

#include <span>

using namespace lex;

CLex::CLex(const CSharedString& text) noexcept
    : fText(text), fUnits(fText.GetChars()), fLength(fText.GetLength()) {}

CLex::~CLex() = default;

// A unit below 5 opens a control run, and its value plus 2 is the run's whole length: the run 1,
// 4, 1 takes three units. Runs may follow one another, hence the loop. A run that overshoots the
// text yields fLength, which the callers take as the end.
int32_t CLex::NextReal(int32_t index) const noexcept {
    const int32_t length = fLength;
    const char16_t* units = fUnits;
    while (index < length && units[index] < 5) index += int32_t(units[index]) + 2;
    return index < length ? index : length;
}

// The answer counts the control runs in front of the character too, so passing it to Advance lands
// just past the character: with 1, 4, 1, 'a' ahead it is 4.
int32_t CLex::PeekChar(uint16_t* out, int32_t skip) const noexcept {
    const int32_t length = fLength;
    int32_t index = NextReal(fPosition);
    for (int32_t k = 0; k < skip && index < length; ++k) index = NextReal(index + 1);
    if (index >= length) {
        *out = 0;
        return 0;
    }
    *out = fUnits[index];
    return index + 1 - fPosition;
}

void CLex::Skip(int32_t n) noexcept {
    for (int32_t k = 0; k < n; ++k) {
        uint16_t c = 0;
        const int32_t units = PeekChar(&c, 0);
        if (units == 0) break;
        fPosition += units;
    }
}

void CLex::Advance(int32_t units) noexcept {
    const int32_t length = fLength;
    // Comparing with what remains, not with the sum, keeps fPosition + units from overflowing.
    if (units > 0) fPosition = units > length - fPosition ? length : fPosition + units;
}

bool CLex::HasChars() const noexcept {
    uint16_t c = 0;
    return PeekChar(&c, 0) > 0;
}

uint16_t CLex::TranslatePair(uint16_t c) noexcept {
    if (!MayStartCharPair(c)) return c;
    uint16_t next1 = 0, next2 = 0;
    // c counts as the first available character, so an entry of three characters needs two more
    // ahead.
    int32_t available = 1;
    if (PeekChar(&next1, 0) > 0) {
        ++available;
        if (PeekChar(&next2, 1) > 0) ++available;
    }
    // The bit operators ?? ?- ?+ keep their question mark.
    if (c == '?' && (next1 == '?' || next1 == '-' || next1 == '+')) return c;
    const uint16_t chars[3] = {c, next1, next2};
    const std::span<const uint8_t> table = CharPairTable();
    // An entry is six bytes: the result, a byte not read here, the number of characters and room
    // for three of them. A result of 0 ends the table, and the first entry that matches wins.
    for (size_t entry = 0; entry + 6 <= table.size(); entry += 6) {
        const uint8_t result = table[entry];
        if (result == 0) break;
        const int32_t count = table[entry + 2];
        if (count < 1 || count > 3 || count > available) continue;
        bool match = true;
        for (int32_t k = 0; k < count && match; ++k)
            match = chars[k] <= 255 && chars[k] == table[entry + 3 + size_t(k)];
        if (!match) continue;
        Skip(count - 1);
        return SpecialCharFromMac(result);
    }
    return c;
}

// A space is not in the list, so words run on across spaces and CParserRun::ReadWord trims what it
// collected.
bool CLex::IsWordBreak(uint16_t c, int32_t skip) const noexcept {
    switch (c) {
        case 0:
        case '"':
        case '#':
        case '$':
        case '%':
        case '&':
        case '(':
        case ')':
        case '*':
        case '+':
        case '-':
        case '/':
        case ';':
        case '<':
        case '=':
        case '>':
        case '?':
        case '\\':
        case '^':
        case '`':
        case '{':
        case '|':
        case '}':
        case '~':
        case kYen:
        case kSection:
        case kPlusMinus:
        case kGuillemet:
        case kQuoteLeft:
        case kDagger:
        case kLessEqual:
        case kGreaterEqual:
        case kLozenge: return true;
        case ':':
        case '[':
        case ']': {
            uint16_t next = 0;
            PeekChar(&next, skip);
            return next == (c == ':' ? '=' : c);
        }
        default: return false;
    }
}
