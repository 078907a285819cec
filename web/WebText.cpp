// Web text routines (see WebText.h).
#include "web/WebText.h"

#include <cctype>
#include <cstdio>
#include <vector>

#include "web/HttpHeader.h"
#include "web/WebCharset.h"

namespace web {

namespace {

// Decodes and checks the raw text of web requests through functions that work independently of
// each other. UrlDecode and PathHasUnsafeEscape read hexadecimal digits through the same helper,
// whose -1 marks a byte that is no digit, so both agree on what counts as an escape. Malformed
// input raises no error here: a broken escape stays literal, an unknown method gets a code of its
// own and Base64 simply ends early.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string UrlDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // The bytes up to the next '+' or '%' stand as they are: in one append.
        size_t plain = i;
        while (plain < text.size() && text[plain] != '+' && text[plain] != '%') ++plain;
        out.append(text.data() + i, plain - i);
        if (plain == text.size()) break;
        i = plain;
        const char c = text[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            // "%2F" gives 2 * 16 + 15 = 47, a slash. Stepping over both digits keeps the result
            // from being decoded again: "%2541" becomes "%41", not "A".
            out.push_back(char(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string UrlDecodeToDatabase(std::string_view text) {
    std::string out = UrlDecode(text);
    ConvertTextFromWebCharset(std::span<uint8_t>(reinterpret_cast<uint8_t*>(out.data()), out.size()));
    return out;
}

int16_t RequestMethod(std::string_view request) {
    if (request.size() >= 4 && StartsNoCase(request, "GET ")) return kMethodGet;
    if (request.size() >= 5 && StartsNoCase(request, "POST ")) return kMethodPost;
    if (request.size() >= 5 && StartsNoCase(request, "HEAD ")) return kMethodHead;
    return kMethodOther;
}

bool ParseDigits(std::string_view text, size_t* at, int64_t* number) {
    int64_t v = 0;
    size_t i = *at;
    int used = 0;
    while (i < text.size() && std::isdigit(uint8_t(text[i]))) {
        // Once another digit might overflow, or after the 80th, digits are consumed but not added,
        // so *at still lands behind the whole run.
        if (used < 80 && v < (INT64_MAX - 9) / 10) v = v * 10 + (text[i] - '0');
        ++used;
        ++i;
    }
    *at = i;
    *number = v;
    return used > 0;
}

std::string DecodeBase64(std::string_view text) {
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        else if (c >= '0' && c <= '9') v = c - '0' + 52;
        else if (c == '+') v = 62;
        else if (c == '/') v = 63;
        else break;
        bits = (bits << 6) | uint32_t(v);
        count += 6;
        // At most 6 bits wait between characters. "TWE=" gives 19, 22 and 4: 'M' comes out after
        // the second, 'a' after the third, and the 2 bits left at '=' are dropped.
        if (count >= 8) {
            count -= 8;
            out.push_back(char((bits >> count) & 0xFF));
        }
    }
    return out;
}

std::string FormatIpAddress(uint32_t address) {
    char out[16];
    std::snprintf(out, sizeof out, "%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF,
                  address & 0xFF);
    return out;
}

bool PathHasUnsafeEscape(std::string_view rawPath) {
    for (size_t i = 0; i < rawPath.size(); ++i) {
        if (rawPath[i] == '\\') return true;
        if (rawPath[i] != '%' || i + 2 >= rawPath.size()) continue;
        const int hi = HexValue(rawPath[i + 1]);
        const int lo = HexValue(rawPath[i + 2]);
        // Only this '%' is passed over, so in "%%2F" the second one is still examined.
        if (hi < 0 || lo < 0) continue;
        const int byte = hi * 16 + lo;
        if (byte == 0 || byte == '/' || byte == '\\') return true;
    }
    return false;
}

}  // namespace web
