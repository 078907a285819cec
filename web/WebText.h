// The small text routines every web part shares: URL decoding and the
// character-set conversion of what browsers send, the request method of a
// request line, decimal digits, Base64 of the Basic authorisation, and the
// dotted form of an address.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace web {

// Request methods.
inline constexpr int16_t kMethodUnparsed = 0;
inline constexpr int16_t kMethodGet = 1;
inline constexpr int16_t kMethodPost = 2;
inline constexpr int16_t kMethodHead = 3;
inline constexpr int16_t kMethodOther = 4;

// "+" becomes a blank and "%" with two hexadecimal digits that byte.
std::string UrlDecode(std::string_view text);
// UrlDecode, then each byte from the web character set to the database's.
std::string UrlDecodeToDatabase(std::string_view text);
// GET, POST and HEAD followed by a blank, in either case; else 4.
int16_t RequestMethod(std::string_view request);
// Reads at most 80 decimal digits from text[*at]; false when none.
bool ParseDigits(std::string_view text, size_t* at, int64_t* number);
// Standard Base64; stops at the first byte outside the alphabet.
std::string DecodeBase64(std::string_view text);
// 127.0.0.1 for 0x7F000001.
std::string FormatIpAddress(uint32_t address);
// True when a raw URL path, once decoded, could name something other than
// what its components say: an encoded NUL, slash or backslash, or a
// backslash as sent.
bool PathHasUnsafeEscape(std::string_view rawPath);

}  // namespace web
