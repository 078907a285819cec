// Pascal-string assembly. The result is always built in a local buffer first,
// so a destination that is also one of the sources is read before it changes.
#include "toolbox/intl/PascalStrings.h"

#include <algorithm>
#include <cstring>

void CopyPStringPart(uint8_t* dest, int16_t destSize, const uint8_t* src, int16_t first, int32_t count) {
    if (!dest || destSize < 1) return;
    if (!src) {
        dest[0] = 0;
        return;
    }
    int32_t start = first < 1 ? 1 : first;
    int32_t n = std::min<int32_t>({count, int32_t(src[0]) - start + 1, int32_t(destSize) - 1});
    if (n <= 0) {
        dest[0] = 0;
        return;
    }
    std::memmove(dest + 1, src + start, size_t(n));
    dest[0] = uint8_t(n);
}

void ConcatPStringList(uint8_t* dest, int32_t destSize, std::initializer_list<PStringItem> items) {
    if (!dest || destSize < 1) return;
    const int32_t room = std::min<int32_t>(destSize, 256) - 1;
    uint8_t buffer[256];
    int32_t n = 0;
    for (const PStringItem& item : items) {
        if (n >= room) break;
        if (!item.IsString()) {
            buffer[1 + n++] = item.Char();
        } else if (const uint8_t* s = item.String()) {
            int32_t take = std::min<int32_t>(s[0], room - n);
            std::memcpy(buffer + 1 + n, s + 1, size_t(take));
            n += take;
        }
    }
    buffer[0] = uint8_t(n);
    std::memcpy(dest, buffer, size_t(n) + 1);
}
