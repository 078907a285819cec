// The numbers of preference documents as their texts give them: decimal,
// leading blanks and a sign allowed, clamped to 32 bits, so that no text
// overflows what reads it. Shared by the documents and their lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace xml {

inline int32_t ParseLong(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > INT32_MAX) value = INT32_MAX;
    }
    return int32_t(negative ? -value : value);
}

// count digits at from, as in a date's or a time's text; 0 past its end.
inline int32_t Digits(std::string_view text, size_t from, size_t count) {
    return from + count > text.size() ? 0 : ParseLong(text.substr(from, count));
}

}  // namespace xml
