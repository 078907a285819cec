// PackBits rows (see PackBits.h).
#include "platform/toolbox/PackBits.h"

#include <algorithm>
#include <cstring>

namespace mac {

bool UnpackBitsRow(const uint8_t** source, const uint8_t* sourceEnd, uint8_t** destination,
                   uint8_t* destinationEnd, int32_t packedLength) {
    const uint8_t* s = *source;
    uint8_t* d = *destination;
    if (packedLength < 0 || sourceEnd - s < packedLength) {
        return false;
    }
    const uint8_t* end = s + packedLength;
    bool ok = true;
    while (s < end) {
        const int8_t count = int8_t(*s++);
        if (count >= 0) {
            const int32_t n = count + 1;
            if (end - s < n || destinationEnd - d < n) {
                ok = false;
                break;
            }
            std::memcpy(d, s, size_t(n));
            s += n;
            d += n;
        } else if (count != -128) {
            const int32_t n = 1 - count;
            if (end - s < 1 || destinationEnd - d < n) {
                ok = false;
                break;
            }
            std::memset(d, *s++, size_t(n));
            d += n;
        }
    }
    *source = s;
    *destination = d;
    return ok;
}

void PackBitsRow(std::span<const uint8_t> row, std::vector<uint8_t>* out) {
    const size_t n = row.size();
    size_t i = 0;
    size_t literalStart = 0;
    auto flushLiterals = [&](size_t end) {
        while (literalStart < end) {
            const size_t count = std::min<size_t>(128, end - literalStart);
            out->push_back(uint8_t(count - 1));
            out->insert(out->end(), row.begin() + std::ptrdiff_t(literalStart),
                        row.begin() + std::ptrdiff_t(literalStart + count));
            literalStart += count;
        }
    };
    while (i < n) {
        size_t run = 1;
        while (i + run < n && run < 128 && row[i + run] == row[i]) ++run;
        if (run >= 3) {
            flushLiterals(i);
            out->push_back(uint8_t(1 - int32_t(run)));
            out->push_back(row[i]);
            i += run;
            literalStart = i;
        } else {
            i += run;
        }
    }
    flushLiterals(n);
}

}  // namespace mac
