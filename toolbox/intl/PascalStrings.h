// Building Pascal strings (a length byte, then at most 255 characters) from
// parts of other Pascal strings and from lists of strings and characters.
// Every routine keeps within the destination's stated size, whatever the
// sources hold.
#pragma once

#include <cstdint>
#include <initializer_list>

// One piece of a ConcatPStringList: a single character or a Pascal string.
class PStringItem {
public:
    PStringItem(char c) : fString(nullptr), fChar(uint8_t(c)), fIsString(false) {}
    PStringItem(uint8_t c) : fString(nullptr), fChar(c), fIsString(false) {}
    PStringItem(const uint8_t* pascalString) : fString(pascalString), fChar(0), fIsString(true) {}

    bool IsString() const { return fIsString; }
    const uint8_t* String() const { return fString; }
    uint8_t Char() const { return fChar; }

private:
    const uint8_t* fString;
    uint8_t fChar;
    bool fIsString;
};

// dest = at most count characters of src from the 1-based position first,
// cut to the destination's room (destSize - 1 characters). A first below 1 is
// taken as 1; a destSize below 1 leaves dest untouched. dest may overlap src.
void CopyPStringPart(uint8_t* dest, int16_t destSize, const uint8_t* src, int16_t first, int32_t count);

// dest = the items in order, at most destSize - 1 characters (destSize is at
// most 256). dest may be one of the items, for example to append to itself. A
// null string item counts as empty; a destSize below 1 leaves dest untouched.
void ConcatPStringList(uint8_t* dest, int32_t destSize, std::initializer_list<PStringItem> items);
