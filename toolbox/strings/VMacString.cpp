// The Mac Roman strings: their appends of 8-bit text (ANSI text is
// converted) and their clones.
#include "toolbox/strings/VMacString.h"

#include "toolbox/strings/VStringInternal.h"

using vstring_detail::CountBelowLimit;

namespace {

// Charsets whose bytes a Mac string takes as they are.
bool IsMacSet(int32_t charset) { return charset == kCharSetMac || charset == kCharSetNative; }

}  // namespace

void VMacString::AppendPString(const uint8_t* pascal, int32_t charset) {
    if (!pascal) return;
    AppendInSet(pascal + 1, pascal[0], IsMacSet(charset));
}

void VMacString::AppendCString(const char* text, int32_t charset) {
    if (!text) return;
    AppendInSet(reinterpret_cast<const uint8_t*>(text), CountBelowLimit(CStringLength(text)), IsMacSet(charset));
}

void VMacString::AppendChar(char c, int32_t charset) {
    uint8_t b = uint8_t(c);
    AppendInSet(&b, 1, IsMacSet(charset));
}

VValue* VMacStrInMem::Clone() const { return new VMacStrInMem(reinterpret_cast<char*>(fBuffer), fCapacity, false); }

VValue* VMacText::Clone() const { return new VMacText(*this); }
