// The explanation of an error code: which item of which string list holds
// it, chosen by the code's absolute value.
#include <cstdlib>
#include <cstring>

#include "engine/core/NumberText.h"
#include "engine/core/ResourceStrings.h"
#include "language/commands/support/errors/ErrorReporters.h"

namespace {

// Says where a text lies and how to finish it. The defaults name item 1 of list 90 with nothing
// appended or replaced, so a returned entry spells out just what differs.
struct TextPlace {
    int16_t list = kErrorTextList;
    int16_t item = 1;
    bool withCode = false;     // the code in decimal follows the text
    int32_t placeholder = -1;  // replaces "%i" or "%S" when 0 or more
};

struct CodeItem {
    int32_t code;
    int16_t item;
};

// Single codes of list 90.
constexpr CodeItem kListNinetyItems[] = {
    {33, 2},     {34, 3},     {36, 4},     {37, 5},     {39, 6},      {40, 7},      {42, 8},      {43, 9},
    {44, 10},    {46, 10},    {45, 11},    {47, 12},    {49, 12},     {48, 13},     {17, 21},     {27, 22},
    {108, 23},   {128, 24},   {35, 49},    {38, 50},    {51, 51},     {54, 52},     {120, 53},    {124, 54},
    {200, 47},   {201, 48},   {4100, 25},  {4101, 26},  {8150, 27},   {8151, 28},   {9998, 14},   {9999, 15},
    {9997, 16},  {9996, 17},  {9995, 18},  {9994, 19},  {9993, 29},   {9992, 30},   {9991, 31},   {9990, 32},
    {9989, 33},  {9970, 34},  {9987, 39},  {9985, 40},  {9984, 41},   {9983, 42},   {9977, 43},   {9976, 44},
    {9958, 45},  {9956, 46},  {9955, 55},  {9950, 56},  {9949, 57},   {9948, 58},   {9938, 59},   {9924, 114},
    {10501, 35}, {10502, 36}, {10503, 37}, {10504, 38}, {10505, 111}, {10506, 112}, {10507, 113},
};

// Single codes are looked up first, then the ranges, where subtracting a constant turns the code
// into an item number. The sign is dropped: -9753 becomes 9753 and gives item 9753 - 9749 = 4 of
// list 196.
TextPlace PlaceOf(int32_t code) {
    const int32_t c = std::abs(code);
    for (const CodeItem& entry : kListNinetyItems)
        if (entry.code == c) return {kErrorTextList, entry.item};
    if (c >= 9910 && c <= 9914) return {kErrorTextList, int16_t(c - 9816)};
    if (c >= 9915 && c <= 9921) return {kErrorTextList, int16_t(c - 9814)};
    if (c >= 9922 && c <= 9923) return {kErrorTextList, int16_t(c - 9813)};
    if (c >= 9925 && c <= 9935) return {kErrorTextList, int16_t(c - 9842)};
    if (c >= 9750 && c <= 9758) return {kFurtherErrorList, int16_t(c - 9749)};
    if (c == 9760) return {kFurtherErrorList, 12};
    if (c == 9759) return {kOtherErrorList, 10};
    if (c == 9850) return {kReportErrorList, 2};
    // These codes share one text and differ in the number put into it: 9853 shows item 3 with 3 in
    // place of the placeholder.
    if (c >= 9851 && c <= 9869) return {kReportErrorList, 3, false, c - 9850};
    // A code without a text of its own gets the general text, and the number behind it keeps the
    // error identifiable.
    return {kErrorTextList, 1, true};
}

// Appends to a Pascal text in a 256-byte buffer. What would pass 255 characters is cut off, since
// the length byte can hold no more.
void AppendText(uint8_t* out, const uint8_t* text, size_t length) {
    const size_t room = 255 - out[0];
    const size_t n = length < room ? length : room;
    std::memcpy(out + 1 + out[0], text, n);
    out[0] = uint8_t(out[0] + n);
}

// The first "%i" or "%S" of text replaced by the number.
void ReplacePlaceholder(uint8_t* text, int32_t number) {
    // Stopping before the last character keeps text[i + 1] inside the text. In "Err %i!" (length
    // 7) the match is at i = 5: 4 characters go before the number and 7 - 5 - 1 = 1 after it.
    for (int32_t i = 1; i < text[0]; ++i) {
        if (text[i] != '%' || (text[i + 1] != 'i' && text[i + 1] != 'S')) continue;
        uint8_t result[256] = {};
        AppendText(result, text + 1, size_t(i - 1));
        uint8_t digits[256] = {};
        PStringFromNumber(digits, number);
        AppendText(result, digits + 1, digits[0]);
        AppendText(result, text + i + 2, size_t(text[0] - i - 1));
        std::memcpy(text, result, size_t(result[0]) + 1);
        return;
    }
}

}  // namespace

void ErrorCodeToText(int32_t code, uint8_t* out) {
    const TextPlace place = PlaceOf(code);
    GetResourceString(out, place.list, place.item);
    if (place.placeholder >= 0) ReplacePlaceholder(out, place.placeholder);
    if (place.withCode) {
        uint8_t digits[256] = {};
        // The code is written with its own sign, though the lookup ignored it.
        PStringFromNumber(digits, code);
        AppendText(out, digits + 1, digits[0]);
    }
}
