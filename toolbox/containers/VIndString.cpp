// Text ordering and the Pascal-string items of the text lists.
#include "toolbox/containers/VIndString.h"

#include <cstring>

namespace {

// Largest Pascal-string item: 1 + 255 characters (already a multiple of 4) + 4.
constexpr int32_t kMaxPStringWithLong = 260;

// Mac Roman letters fold to lower case for the primary comparison.
uint8_t Fold(uint8_t c) { return c >= 'A' && c <= 'Z' ? uint8_t(c + ('a' - 'A')) : c; }

constexpr int32_t ValueOffset(int32_t textLength) { return (1 + textLength + 3) & ~3; }
static_assert(ValueOffset(0) == 4 && ValueOffset(3) == 4 && ValueOffset(4) == 8);
static_assert(ValueOffset(255) + 4 == kMaxPStringWithLong);

// Stand-in for the toolbox layer's collation until it provides one: case is
// ignored first, then decides; a shorter run that is a prefix sorts first.
int32_t CompareTextRuns(const uint8_t* a, const uint8_t* b, int32_t aLength, int32_t bLength) {
    if (aLength < 0) aLength = 0;
    if (bLength < 0) bLength = 0;
    int32_t n = aLength < bLength ? aLength : bLength;
    int32_t caseOrder = 0;
    for (int32_t i = 0; i < n; ++i) {
        uint8_t x = Fold(a[i]), y = Fold(b[i]);
        if (x != y) return x < y ? -1 : 1;
        if (caseOrder == 0 && a[i] != b[i]) caseOrder = a[i] < b[i] ? -1 : 1;
    }
    if (aLength != bLength) return aLength < bLength ? -1 : 1;
    return caseOrder;
}

}  // namespace

int32_t ComparePascalItems(const void* a, int32_t aLength, const void* b, int32_t bLength) {
    auto* x = static_cast<const uint8_t*>(a);
    auto* y = static_cast<const uint8_t*>(b);
    int32_t xn = aLength > 0 ? (x[0] < aLength - 1 ? x[0] : aLength - 1) : 0;
    int32_t yn = bLength > 0 ? (y[0] < bLength - 1 ? y[0] : bLength - 1) : 0;
    return CompareTextRuns(aLength > 0 ? x + 1 : x, bLength > 0 ? y + 1 : y, xn, yn);
}

// ---------------------------------------------------------------------------
// VIndString

int32_t VIndString::CompareItems(const void* a, int32_t aLength, const void* b, int32_t bLength) {
    return CompareTextRuns(static_cast<const uint8_t*>(a), static_cast<const uint8_t*>(b), aLength, bLength);
}

int32_t VIndString::AddCString(const char* text) { return text ? Add(text, int32_t(std::strlen(text))) : Add("", 0); }

uint8_t VIndString::GetPString(int32_t index, uint8_t* destination, int16_t maximum) {
    if (!destination) return 0;
    int32_t length = 0;
    GetItem(index, destination + 1, maximum > 255 ? 255 : maximum, &length);
    destination[0] = uint8_t(length);
    return destination[0];
}

int32_t VIndString::AddPStringWithLong(const uint8_t* pascal, int32_t value) {
    uint8_t item[kMaxPStringWithLong] = {};
    int32_t n = pascal ? pascal[0] : 0;
    item[0] = uint8_t(n);
    if (n > 0) std::memcpy(item + 1, pascal + 1, size_t(n));
    int32_t at = ValueOffset(n);
    std::memcpy(item + at, &value, 4);
    return Add(item, at + 4);
}

int32_t VIndString::AddCStringWithLong(const char* text, int32_t value) {
    uint8_t pascal[256];
    size_t n = text ? std::strlen(text) : 0;
    if (n > 255) n = 255;
    pascal[0] = uint8_t(n);
    if (n > 0) std::memcpy(pascal + 1, text, n);
    return AddPStringWithLong(pascal, value);
}

void VIndString::GetPStringWithLong(int32_t index, uint8_t* destination, int16_t maximum, int32_t* value) {
    uint8_t item[kMaxPStringWithLong];
    int32_t read = 0;
    GetItem(index, item, kMaxPStringWithLong, &read);
    int32_t v = 0;
    int32_t n = 0;
    if (read >= 5) {
        std::memcpy(&v, item + read - 4, 4);
        // Never copy past the text part, whatever the length byte claims.
        n = item[0] < read - 5 ? item[0] : read - 5;
    }
    if (maximum < n) n = maximum < 0 ? 0 : maximum;
    if (value) *value = v;
    if (destination) {
        destination[0] = uint8_t(n);
        if (n > 0) std::memcpy(destination + 1, item + 1, size_t(n));
    }
}

// ---------------------------------------------------------------------------
// VFIIndString

VFIIndString::VFIIndString() : VIndString(256, 0), fFree(1, 0) {}

int32_t VFIIndString::Add(const void* bytes, int32_t length) {
    // Slots cut off the end by the base removals can no longer be reused.
    while (fFree.GetCount() > 0 && fFree.GetLong(fFree.GetCount() - 1) >= SlotCount()) fFree.DeleteLast();
    int32_t free = fFree.GetCount();
    if (free == 0) return Append(bytes, length);
    int32_t index = fFree.GetLong(free - 1);
    if (!ReplaceItem(index, bytes, length)) return -1;
    fFree.DeleteLast();
    return index;
}

// The index is recorded as free first, so a shortage leaves the item in place.
void VFIIndString::DeleteItem(int32_t index) {
    if (index < 0 || index >= SlotCount() || IsFree(index)) return;
    if (fFree.AddLong(index) < 0) return;
    RemoveItemBytes(index);
}

void VFIIndString::Clear(int32_t unused1, int32_t unused2) {
    VIndString::Clear(unused1, unused2);
    fFree.Clear();
}

int32_t VFIIndString::GetCount() const { return SlotCount() - fFree.GetCount(); }
