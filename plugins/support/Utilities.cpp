// The utility library (see Utilities.h).
#include "plugins/support/Utilities.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "plugins/support/Internal.h"

namespace q7plugin {

namespace {

bool Ascending(char direction) { return direction == '>'; }

// The position of the pattern in [from, end), or -1.
int32_t FindBytes(const char* bytes, int32_t from, int32_t end, const char* pattern, int32_t length) {
    if (length < 1) return -1;
    for (int32_t p = from; p + length <= end; ++p)
        if (std::memcmp(bytes + p, pattern, size_t(length)) == 0) return p;
    return -1;
}

int32_t Length(const char* s) { return s ? int32_t(std::strlen(s)) : 0; }

// The members of a list walked in order: each gives its text's range.
struct Member {
    int32_t textStart, textEnd, after;
};

// The next complete member from position p, or false.
bool NextMember(const char* bytes, int32_t p, int32_t end, const char* open, const char* close, Member* m) {
    const int32_t openLength = Length(open), closeLength = Length(close);
    const int32_t at = FindBytes(bytes, p, end, open, openLength);
    if (at < 0) return false;
    const int32_t textStart = at + openLength;
    const int32_t closing = FindBytes(bytes, textStart, end, close, closeLength);
    if (closing < 0) return false;
    m->textStart = textStart;
    m->textEnd = closing;
    // With one delimiter for both, the closing one opens the next member.
    m->after = std::strcmp(open, close) == 0 ? closing : closing + closeLength;
    return true;
}

void CopyBounded(char* destination, int32_t capacity, const char* from, int32_t length) {
    if (destination == nullptr || capacity < 1) return;
    const int32_t n = length < capacity - 1 ? length : capacity - 1;
    if (n > 0) std::memcpy(destination, from, size_t(n));
    destination[n > 0 ? n : 0] = 0;
}

int32_t HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The digits read into bytes, two a byte, the first byte taking one digit
// of an odd count; the byte count.
int32_t HexBytes(const char* text, int32_t digits, uint8_t out[4]) {
    if (digits > 8) digits = 8;
    int32_t p = 0, n = 0;
    if (digits % 2 == 1) {
        const int32_t d = HexDigit(text[0]);
        out[n++] = uint8_t(d < 0 ? 0 : d);
        p = 1;
    }
    for (; p + 1 < digits + 1 && p < digits; p += 2) {
        const int32_t hi = HexDigit(text[p]), lo = HexDigit(text[p + 1]);
        out[n++] = uint8_t(((hi < 0 ? 0 : hi) << 4) | (lo < 0 ? 0 : lo));
    }
    return n;
}

uint32_t HexValue(const char* text, int32_t digits, bool naturalOrder, int32_t* bytesOut) {
    uint8_t bytes[4] = {};
    const int32_t n = digits < 1 || text == nullptr ? 0 : HexBytes(text, digits, bytes);
    uint32_t value = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (naturalOrder) value = (value << 8) | bytes[i];
        else value |= uint32_t(bytes[i]) << (8 * i);
    }
    if (bytesOut) *bytesOut = n;
    return value;
}

}  // namespace

}  // namespace q7plugin

using namespace q7plugin;

// ---- searches -----------------------------------------------------------------

int32_t FindInArray_1(const int32_t* array, int32_t count, int32_t start, int32_t value) {
    for (int32_t i = start < 0 ? 0 : start; array && i < count; ++i)
        if (array[i] == value) return i;
    return -1;
}

int32_t FindInArray_2(const int16_t* array, int32_t count, int32_t start, int16_t value) {
    for (int32_t i = start < 0 ? 0 : start; array && i < count; ++i)
        if (array[i] == value) return i;
    return -1;
}

int32_t FindInArray_3(const uint8_t* array, int32_t count, int32_t start, uint8_t value) {
    for (int32_t i = start < 0 ? 0 : start; array && i < count; ++i)
        if (array[i] == value) return i;
    return -1;
}

int32_t FindInArray_4(const char* slots, int32_t count, int32_t start, const char* string, int32_t slotSize) {
    if (!slots || !string || slotSize < 1) return -1;
    for (int32_t i = start < 0 ? 0 : start; i < count; ++i)
        if (strncmp(slots + int64_t(i) * slotSize, string, size_t(slotSize)) == 0 &&
            (Length(string) < slotSize))
            return i;
    return -1;
}

int32_t PositionInBlob_1(const uint8_t* bytes, int32_t start, int32_t end, uint8_t byte) {
    if (!bytes || start < 0 || start + 1 > end) return -1;
    for (int32_t p = start; p < end; ++p)
        if (bytes[p] == byte) return p;
    return -1;
}

int32_t PositionInBlob_2(const uint8_t* bytes, int32_t start, int32_t end, const char* pattern) {
    const int32_t n = Length(pattern);
    if (!bytes || end == 0 || n == 0 || n > end || start > end || start < 0) return -1;
    return FindBytes(reinterpret_cast<const char*>(bytes), start, end, pattern, n);
}

int32_t PositionInString_1(const char* string, int32_t start, char character) {
    if (!string || start < 0) return -1;
    const int32_t n = Length(string);
    for (int32_t p = start; p < n; ++p)
        if (string[p] == character) return p;
    return -1;
}

int32_t PositionInString_2(const char* string, int32_t start, const char* pattern) {
    return string ? PositionInBlob_2(reinterpret_cast<const uint8_t*>(string), start, Length(string), pattern) : -1;
}

bool BlobsAreEqual(const void* a, const void* b, int32_t length) {
    if (length <= 0) return true;
    return a && b && std::memcmp(a, b, size_t(length)) == 0;
}

int32_t strcmp_IncludeNULLs(const char* a, const char* b) {
    if (!a && !b) return 0;
    if (!a || !b) return 1;
    return std::strcmp(a, b);
}

// ---- sorts -----------------------------------------------------------------------

bool ArrayItemsNeedSwap(int16_t keys, int16_t* const* arrays, int32_t j, int32_t i, char direction) {
    for (int16_t k = 0; k < keys; ++k) {
        const int16_t a = arrays[k][j], b = arrays[k][i];
        if (a != b) return Ascending(direction) ? a < b : a > b;
    }
    return false;
}

void SwapArrayItems(int16_t count, int16_t* const* arrays, int32_t i, int32_t j) {
    for (int16_t k = 0; k < count; ++k) {
        const int16_t t = arrays[k][i];
        arrays[k][i] = arrays[k][j];
        arrays[k][j] = t;
    }
}

namespace {

void SortArrays(int16_t keys, char direction, int32_t count, int16_t* const* arrays, int16_t given) {
    if (keys > given) keys = given;
    if (keys < 1) return;
    for (int32_t i = 0; i + 1 < count; ++i)
        for (int32_t j = count - 1; j > i; --j)
            if (ArrayItemsNeedSwap(keys, arrays, j, j - 1, direction)) SwapArrayItems(given, arrays, j - 1, j);
}

}  // namespace

void SortTheArrays_1(int16_t keys, char direction, int32_t count, int16_t* a) {
    int16_t* arrays[] = {a};
    SortArrays(keys, direction, count, arrays, 1);
}

void SortTheArrays_2(int16_t keys, char direction, int32_t count, int16_t* a, int16_t* b) {
    int16_t* arrays[] = {a, b};
    SortArrays(keys, direction, count, arrays, 2);
}

void SortTheArrays_3(int16_t keys, char direction, int32_t count, int16_t* a, int16_t* b, int16_t* c) {
    int16_t* arrays[] = {a, b, c};
    SortArrays(keys, direction, count, arrays, 3);
}

// ---- strings --------------------------------------------------------------------

int32_t PstrToCstr(unsigned char* string) {
    const int32_t n = string[0];
    std::memmove(string, string + 1, size_t(n));
    string[n] = 0;
    return n;
}

int32_t CstrToPstr(char* string) {
    int32_t n = Length(string);
    if (n > kMaxPascalLength) n = kMaxPascalLength;
    std::memmove(string + 1, string, size_t(n));
    string[0] = char(uint8_t(n));
    return n;
}

void Pstrcopy(const unsigned char* source, unsigned char* destination) {
    std::memmove(destination, source, size_t(source[0]) + 1);
}

void Pstrcat(const unsigned char* source, unsigned char* destination) {
    int32_t n = source[0];
    if (destination[0] + n > kMaxPascalLength) n = kMaxPascalLength - destination[0];
    std::memmove(destination + 1 + destination[0], source + 1, size_t(n));
    destination[0] = uint8_t(destination[0] + n);
}

bool PstrEqual(const unsigned char* a, const unsigned char* b) {
    return a[0] == b[0] && std::memcmp(a + 1, b + 1, a[0]) == 0;
}

void StripLeadingBlanks(char* string) {
    int32_t n = 0;
    while (string[n] == ' ') ++n;
    if (string[n] == 0) return;  // only spaces: left as it is
    std::memmove(string, string + n, std::strlen(string + n) + 1);
}

void StripTrailingBlanks(char* string) {
    int32_t n = Length(string);
    while (n > 0 && string[n - 1] == ' ') --n;
    string[n] = 0;
}

void partial_strcpy(char* destination, int32_t size, const char* source, int32_t from, int32_t to) {
    if (destination == nullptr || size < 1) return;
    destination[0] = 0;
    if (source == nullptr) return;
    const int32_t length = Length(source);
    if (from < 1) from = 1;
    if (to > length) to = length;
    const int32_t n = to - from + 1;
    if (n < 1 || n + 1 > size) return;
    std::memcpy(destination, source + from - 1, size_t(n));
    destination[n] = 0;
}

void TrimString_1(char* string, int32_t count) {
    int32_t length = 0;
    TrimString_2(string, count, &length);
}

void TrimString_2(char* string, int32_t count, int32_t* length) {
    const int32_t n = Length(string);
    if (count > 0 && n >= count) {
        std::memmove(string, string + count, size_t(n - count) + 1);
        if (length) *length = n - count;
    } else if (length) {
        *length = n;
    }
}

void TrimBlob(uint8_t* bytes, int32_t offset, int32_t length) {
    if (bytes && offset >= 1 && length >= 1) std::memmove(bytes, bytes + offset, size_t(length));
}

int32_t RepExtract(char* destination, int32_t capacity, const char* text, const char* open, const char* close,
                   int32_t* start, int32_t* next) {
    const int32_t length = Length(text), openLength = Length(open), closeLength = Length(close);
    CopyBounded(destination, capacity, "", 0);
    const int32_t from = start ? *start : 0;
    if (next) *next = length;
    if (length < openLength + closeLength || from < 0 || from >= length) return 0;
    const int32_t at = FindBytes(text, from, length, open, openLength);
    if (at < 0) return 0;
    const int32_t closing = FindBytes(text, at + openLength, length, close, closeLength);
    if (closing < 0) return 0;
    CopyBounded(destination, capacity, text + at + openLength, closing - at - openLength);
    if (next) *next = closing + closeLength;
    return 1;
}

// ---- number text ----------------------------------------------------------------

int32_t ConvertStringToLong_3(const char* text, int32_t length, int32_t start) {
    if (text == nullptr || length < 1 || start < 0) return 0;
    int32_t end = start;
    while (end < length && text[end] != '.') ++end;
    uint32_t value = 0, place = 1;
    bool first = true;
    for (int32_t p = end - 1; p >= start; --p) {
        const char c = text[p];
        if (c >= '0' && c <= '9') {
            if (!first) place *= 10;
            first = false;
            value += uint32_t(c - '0') * place;
        } else if (c == '-') {
            value = 0u - value;
            break;
        }
    }
    return int32_t(value);
}

int32_t ConvertStringToLong_2(const char* text, int32_t length) { return ConvertStringToLong_3(text, length, 0); }
int32_t ConvertStringToLong_1(const char* string) { return ConvertStringToLong_3(string, Length(string), 0); }

double ConvertStringToReal_3(const char* text, int32_t length, int32_t start) {
    if (text == nullptr || length < 1 || start < 0) return 0.0;
    int32_t point = start;
    while (point < length && text[point] != '.') ++point;
    double fraction = 0.0, scale = 0.1;
    for (int32_t p = point + 1; p < length; ++p)
        if (text[p] >= '0' && text[p] <= '9') {
            fraction += (text[p] - '0') * scale;
            scale /= 10.0;
        }
    double value = fraction;
    uint32_t place = 1;
    bool first = true;
    for (int32_t p = point - 1; p >= start; --p) {
        const char c = text[p];
        if (c >= '0' && c <= '9') {
            if (!first) place *= 10;
            first = false;
            value += double(int32_t(uint32_t(c - '0') * place));
        } else if (c == '-') {
            value = -value;
            break;
        }
    }
    return value;
}

double ConvertStringToReal_2(const char* text, int32_t length) { return ConvertStringToReal_3(text, length, 0); }
double ConvertStringToReal_1(const char* string) { return ConvertStringToReal_3(string, Length(string), 0); }

int32_t charsHdlToLong_2(PA_Handle handle, int32_t length, int32_t offset) {
    constexpr int32_t kMaxDigits = 20;
    if (handle == 0 || length < 1 || offset < 0) return 0;
    const int32_t size = PA_GetHandleSize(handle);
    int32_t n = length < kMaxDigits ? length : kMaxDigits;
    if (offset + n > size) n = size - offset;
    if (n < 1) return 0;
    char digits[kMaxDigits] = {};
    if (const char* data = PA_LockHandle(handle)) std::memcpy(digits, data + offset, size_t(n));
    PA_UnlockHandle(handle);
    return ConvertStringToLong_2(digits, n);
}

int32_t charsHdlToLong_1(PA_Handle handle, int32_t length) { return charsHdlToLong_2(handle, length, 0); }

void LongToString(int32_t value, char* buffer) {
    char digits[12];
    int32_t n = 0;
    uint32_t magnitude = value < 0 ? 0u - uint32_t(value) : uint32_t(value);
    do {
        digits[n++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    int32_t p = 0;
    if (value < 0) buffer[p++] = '-';
    while (n > 0) buffer[p++] = digits[--n];
    buffer[p] = 0;
}

void RealToString(double value, char* buffer, int32_t decimals) {
    if (decimals > 10) decimals = 10;
    if (value == 0.0 || std::isnan(value)) {
        std::strcpy(buffer, "0");
        return;
    }
    const double magnitude = std::fabs(value);
    // The whole part of a magnitude past the 64-bit range is held at its top.
    const double whole = std::trunc(magnitude);
    const uint64_t integer = whole >= 18446744073709551615.0 ? UINT64_MAX : uint64_t(whole);
    char out[64];
    int32_t p = 0;
    if (value < 0) out[p++] = '-';
    if (integer != 0) {
        char digits[24];
        int32_t n = 0;
        for (uint64_t m = integer; m != 0; m /= 10) digits[n++] = char('0' + m % 10);
        while (n > 0) out[p++] = digits[--n];
    }
    double fraction = magnitude - whole;
    char places[10];
    int32_t used = 0;
    for (int32_t i = 0; i < decimals && fraction != 0.0; ++i) {
        fraction *= 10.0;
        const int32_t digit = int32_t(fraction);
        places[used++] = char('0' + digit);
        fraction -= digit;
    }
    while (used > 0 && places[used - 1] == '0') --used;
    if (used > 0) {
        out[p++] = '.';
        std::memcpy(out + p, places, size_t(used));
        p += used;
    }
    out[p] = 0;
    std::memcpy(buffer, out, size_t(p) + 1);
}

int32_t ConvertSingleHexToNum_1(char character) {
    const int32_t d = HexDigit(character);
    return d < 0 ? 0 : d;
}

int32_t ConvertSingleHexToNum_2(char character, bool lenient) {
    const int32_t d = HexDigit(character);
    return d >= 0 ? d : lenient ? 0 : -1;
}

uint32_t ConvertHexToUnsignedNum(const char* text, int32_t digits, bool naturalOrder) {
    return HexValue(text, digits, naturalOrder, nullptr);
}

int32_t ConvertHexToSignedNum(const char* text, int32_t digits, bool naturalOrder) {
    int32_t bytes = 0;
    const uint32_t value = HexValue(text, digits, naturalOrder, &bytes);
    switch (bytes) {
        case 0: return 0;
        case 1: return int8_t(value & 0xFF);
        case 2: return int16_t(value & 0xFFFF);
        case 3: return int32_t(value << 8) >> 8;
        default: return int32_t(value);
    }
}

// ---- rectangles ------------------------------------------------------------------

void ReduceRect(PA_Rect* rect) {
    if (!rect) return;
    rect->bottom = int16_t(rect->bottom - rect->top);
    rect->right = int16_t(rect->right - rect->left);
    rect->top = rect->left = 0;
}

void MoveRect(PA_Rect* rect, int16_t dh, int16_t dv) {
    if (!rect) return;
    rect->left = int16_t(rect->left + dh);
    rect->right = int16_t(rect->right + dh);
    rect->top = int16_t(rect->top + dv);
    rect->bottom = int16_t(rect->bottom + dv);
}

bool RectsAreEqual(const PA_Rect* a, const PA_Rect* b) {
    return a && b && a->top == b->top && a->left == b->left && a->bottom == b->bottom && a->right == b->right;
}

bool UpdateRect1_IfNeeded(PA_Rect* target, const PA_Rect* source) {
    if (!target || !source || RectsAreEqual(target, source)) return false;
    *target = *source;
    return true;
}

// ---- byte order --------------------------------------------------------------------

void ByteSwapTheVariable(void* bytes, int32_t length, int32_t unitSize) {
    if (bytes == nullptr || length < 1 || unitSize < 2 || length < unitSize) return;
    auto* b = static_cast<uint8_t*>(bytes);
    for (int32_t at = 0; at + unitSize <= length; at += unitSize)
        for (int32_t i = 0, j = unitSize - 1; i < j; ++i, --j) {
            const uint8_t t = b[at + i];
            b[at + i] = b[at + j];
            b[at + j] = t;
        }
}

void ByteSwapTheVariable_If_LSB_first(void* bytes, int32_t length, int32_t unitSize) {
    if (!gNumMSB_IsFirst) ByteSwapTheVariable(bytes, length, unitSize);
}

// ---- packed values ------------------------------------------------------------------

namespace {

// The byte and shift of value i of the width; false when it does not exist.
bool PackedPlace(int32_t sizeInBits, int32_t width, int32_t index, int32_t* byte, int32_t* shift) {
    if (index < 0 || (width != 1 && width != 2 && width != 4 && width != 8)) return false;
    if ((int64_t(index) + 1) * width > sizeInBits) return false;
    const int32_t perByte = 8 / width;
    *byte = index / perByte;
    *shift = 8 - width * (index % perByte + 1);
    return true;
}

}  // namespace

int32_t GetPackedValue(const uint8_t* bytes, int32_t sizeInBits, int32_t width, int32_t index) {
    int32_t byte = 0, shift = 0;
    if (!bytes || !PackedPlace(sizeInBits, width, index, &byte, &shift)) return 0;
    return (bytes[byte] >> shift) & ((1 << width) - 1);
}

int32_t SetPackedValue(uint8_t* bytes, int32_t sizeInBits, int32_t width, int32_t index, int32_t value) {
    int32_t byte = 0, shift = 0;
    if (!bytes || !PackedPlace(sizeInBits, width, index, &byte, &shift)) return 0;
    const int32_t mask = (1 << width) - 1;
    if (value < 0 || value > mask) return 0;
    const int32_t previous = (bytes[byte] >> shift) & mask;
    bytes[byte] = uint8_t((bytes[byte] & ~(mask << shift)) | (value << shift));
    return previous;
}

namespace {

std::vector<uint8_t> BlobOfParameter(PA_PluginParameters params, int16_t index) {
    const int32_t size = PA_GetBlobParameter(params, index, nullptr);
    std::vector<uint8_t> bytes(size_t(size > 0 ? size : 0));
    if (size > 0 && PA_GetBlobParameter(params, index, bytes.data()) != size) bytes.clear();
    return bytes;
}

}  // namespace

void Entry_GetPackedValue(PA_PluginParameters params) {
    const std::vector<uint8_t> blob = BlobOfParameter(params, 1);
    const int32_t index = PA_GetLongParameter(params, 2);
    const int16_t width = PA_GetShortParameter(params, 3);
    const int32_t value =
        blob.empty() ? 0 : GetPackedValue(blob.data(), int32_t(blob.size()) * 8, width, index - 1);
    PA_ReturnLong(params, value);
}

void Entry_SetPackedValue(PA_PluginParameters params) {
    std::vector<uint8_t> blob = BlobOfParameter(params, 1);
    const int32_t index = PA_GetLongParameter(params, 2);
    const int16_t width = PA_GetShortParameter(params, 3);
    const int16_t value = PA_GetShortParameter(params, 4);
    if (!blob.empty()) SetPackedValue(blob.data(), int32_t(blob.size()) * 8, width, index - 1, value);
    PA_ReturnBlob(params, blob.data(), int32_t(blob.size()));
}

// ---- member lists -----------------------------------------------------------------

int32_t MemberOfBlob_NumberOfMembers(const char* bytes, int32_t start, int32_t end, const char* open,
                                     const char* close) {
    if (!bytes || !open || !close || start < 0) return 0;
    int32_t n = 0;
    Member m{};
    for (int32_t p = start; NextMember(bytes, p, end, open, close, &m); p = m.after) ++n;
    return n;
}

void MemberOfBlob_ExtractMemberString(const char* bytes, int32_t start, int32_t end, const char* open,
                                      const char* close, int32_t index, char* destination, int32_t capacity) {
    CopyBounded(destination, capacity, "", 0);
    if (!bytes || !open || !close || start < 0 || index < 0) return;
    Member m{};
    int32_t i = 0;
    for (int32_t p = start; NextMember(bytes, p, end, open, close, &m); p = m.after, ++i)
        if (i == index) {
            CopyBounded(destination, capacity, bytes + m.textStart, m.textEnd - m.textStart);
            return;
        }
}

int32_t MemberOfBlob_MemberNumber_2(const char* bytes, int32_t start, int32_t end, const char* text, const char* open,
                                    const char* close, int32_t* offset) {
    if (!bytes || !text || !open || !close || start < 0) return -1;
    const int32_t n = Length(text);
    Member m{};
    int32_t i = 0;
    for (int32_t p = start; NextMember(bytes, p, end, open, close, &m); p = m.after, ++i)
        if (m.textEnd - m.textStart == n && std::memcmp(bytes + m.textStart, text, size_t(n)) == 0) {
            if (offset) *offset = m.textEnd;
            return i;
        }
    return -1;
}

int32_t MemberOfBlob_MemberNumber_1(const char* bytes, int32_t start, int32_t end, const char* text, const char* open,
                                    const char* close) {
    return MemberOfBlob_MemberNumber_2(bytes, start, end, text, open, close, nullptr);
}

int32_t MemberOfBlob_AddMember(char** buffer, int32_t* capacity, int32_t length, const char* text, const char* open,
                               const char* close, bool grow) {
    if (!buffer || !capacity || !text || !open || !close || length < 0) return length;
    if (grow && length == 0) {
        std::free(*buffer);
        *buffer = nullptr;
        *capacity = 0;
    }
    const bool shared = length >= 1 && std::strcmp(open, close) == 0;
    std::string piece = shared ? std::string() : std::string(open);
    piece += text;
    piece += close;
    const int64_t needed = int64_t(length) + int64_t(piece.size());
    if (needed > INT32_MAX) return length;
    if (needed > *capacity) {
        if (!grow) return length;
        char* grown = static_cast<char*>(std::realloc(*buffer, size_t(needed)));
        if (!grown) return length;
        *buffer = grown;
        *capacity = int32_t(needed);
    }
    std::memcpy(*buffer + length, piece.data(), piece.size());
    return int32_t(needed);
}

int32_t MemberOfBlob_RemoveMember(char** buffer, int32_t length, const char* text, const char* open,
                                  const char* close, bool shrink) {
    if (!buffer || !*buffer || !text || !open || !close || length < 1) return length;
    const std::string occurrence = std::string(open) + text + close;
    const int32_t at = FindBytes(*buffer, 0, length, occurrence.data(), int32_t(occurrence.size()));
    if (at < 0) return length;
    int32_t from = at, removed = int32_t(occurrence.size());
    const bool whole = at == 0 && removed == length;
    if (!whole && std::strcmp(open, close) == 0) {
        // The delimiter before the text stays: it closes the member before.
        from += Length(open);
        removed -= Length(open);
    }
    std::memmove(*buffer + from, *buffer + from + removed, size_t(length - from - removed));
    const int32_t left = length - removed;
    if (shrink) {
        if (left < 1) {
            std::free(*buffer);
            *buffer = nullptr;
        } else if (char* smaller = static_cast<char*>(std::realloc(*buffer, size_t(left)))) {
            *buffer = smaller;
        }
    }
    return left;
}

// ---- level arrays ------------------------------------------------------------------

void PlaceShortArrays_InBlob(uint8_t** blob, int32_t* size, int32_t count, const int16_t* first,
                             const int16_t* second) {
    if (!blob || !size || count < 0 || (count > 0 && (!first || !second))) return;
    const int32_t wanted = count * 4;
    if (*size != wanted || *blob == nullptr) {
        std::free(*blob);
        *blob = static_cast<uint8_t*>(std::malloc(size_t(wanted > 0 ? wanted : 1)));
        *size = *blob ? wanted : 0;
        if (!*blob) return;
    }
    for (int32_t i = 0; i < count; ++i) {
        (*blob)[2 * i] = uint8_t(uint16_t(first[i]) >> 8);
        (*blob)[2 * i + 1] = uint8_t(first[i]);
        (*blob)[2 * (count + i)] = uint8_t(uint16_t(second[i]) >> 8);
        (*blob)[2 * (count + i) + 1] = uint8_t(second[i]);
    }
}

int32_t ExtractShortLevelArrays_FromBlob(const uint8_t* blob, int32_t size, int32_t extra, int16_t** first,
                                         int16_t** second) {
    if (!first || !second) return 0;
    std::free(*first);
    std::free(*second);
    *first = *second = nullptr;
    if (!blob || size < 0) return 0;
    const int32_t count = size / 4;
    const size_t room = size_t(count) + size_t(extra > 0 ? extra : 0);
    *first = static_cast<int16_t*>(std::calloc(room ? room : 1, sizeof(int16_t)));
    *second = static_cast<int16_t*>(std::calloc(room ? room : 1, sizeof(int16_t)));
    if (!*first || !*second) {
        std::free(*first);
        std::free(*second);
        *first = *second = nullptr;
        return 0;
    }
    for (int32_t i = 0; i < count; ++i) {
        (*first)[i] = int16_t(uint16_t(blob[2 * i] << 8 | blob[2 * i + 1]));
        (*second)[i] = int16_t(uint16_t(blob[2 * (count + i)] << 8 | blob[2 * (count + i) + 1]));
    }
    return count;
}
