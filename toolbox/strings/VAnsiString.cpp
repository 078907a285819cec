// The Windows ANSI strings: their appends of 8-bit text (Mac text is
// converted) and their clones.
#include "toolbox/strings/VAnsiString.h"

#include "toolbox/strings/VStringInternal.h"

using vstring_detail::CountBelowLimit;

namespace {

// Every charset but Mac Roman is taken as it is.
bool IsAnsiSet(int32_t charset) { return charset != kCharSetMac; }

}  // namespace

void VAnsiString::AppendPString(const uint8_t* pascal, int32_t charset) {
    if (!pascal) return;
    AppendInSet(pascal + 1, pascal[0], IsAnsiSet(charset));
}

void VAnsiString::AppendCString(const char* text, int32_t charset) {
    if (!text) return;
    AppendInSet(reinterpret_cast<const uint8_t*>(text), CountBelowLimit(CStringLength(text)), IsAnsiSet(charset));
}

void VAnsiString::AppendChar(char c, int32_t charset) {
    uint8_t b = uint8_t(c);
    AppendInSet(&b, 1, IsAnsiSet(charset));
}

VValue* VAnsiStrInMem::Clone() const { return new VAnsiStrInMem(reinterpret_cast<char*>(fBuffer), fCapacity, false); }

VValue* VAnsiText::Clone() const { return new VAnsiText(*this); }
