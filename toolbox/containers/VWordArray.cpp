// Orderings of 16-bit items and of pairs of 16-bit numbers.
#include "toolbox/containers/VWordArray.h"

#include "platform/toolbox/ByteOrder.h"

namespace {

// The cast brings back the sign: stored 0xFFFF orders as -1, below 0.
int16_t LoadWord(const void* p) { return int16_t(mac::LoadLE16(p)); }

// Compares instead of subtracting, so the result is exactly -1, 0 or 1.
int32_t Order(int32_t x, int32_t y) { return x < y ? -1 : (x > y ? 1 : 0); }

}  // namespace

int32_t VWordArray::CompareItems(const void* a, const void* b) const { return Order(LoadWord(a), LoadWord(b)); }

int32_t CompareWordPairs(const void* a, const void* b) {
    auto* x = static_cast<const uint8_t*>(a);
    auto* y = static_cast<const uint8_t*>(b);
    // Pairs (1, 5) and (1, -2) tie here; 5 against -2 then gives 1.
    int32_t first = Order(LoadWord(x), LoadWord(y));
    return first != 0 ? first : Order(LoadWord(x + 2), LoadWord(y + 2));
}
