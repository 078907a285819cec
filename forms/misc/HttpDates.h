// HTTP dates and file-name wildcards, shared by the web server, the
// HTTP client and the forms: the RFC 1123 date form always in GMT, the
// offset of local time from GMT, and "*"/"?" patterns.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace forms {

// "Fri, 05 Mar 2004 08:07:02 GMT" for a moment in seconds since 1970.
std::string FormatHttpDate(std::time_t moment);
// The same text held in place, for a caller that only copies it on.
struct HttpDateText {
    char bytes[64];
    size_t size = 0;
    std::string_view View() const { return std::string_view(bytes, size); }
};
HttpDateText HttpDateOf(std::time_t moment);
// The current moment as an HTTP date.
std::string MakeHttpDate();
// Local time minus GMT at that moment, in minutes ("+0530" is 330).
int32_t GetGmtOffset(std::time_t moment);
// Reads the RFC 1123 form by its fixed positions; false when the weekday,
// day, month or year are missing or a time field is negative.
bool ParseHttpDate(std::string_view text, std::time_t* moment);
// "*" any run, "?" one byte; letters compared without case.
bool MatchWildcardPattern(std::string_view text, std::string_view pattern);

}  // namespace forms
