// One HTTP header: a version, a status and an ordered list of fields; the
// byte classes every parser of the web server uses; the parsing of a header
// block (a request's fields, a gateway's answer) and the writing of a
// complete response header.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace web {

// HTTP versions as major x 256 + minor x 16.
inline constexpr uint16_t kHttp09 = 144;
inline constexpr uint16_t kHttp10 = 256;
inline constexpr uint16_t kHttp11 = 272;

inline constexpr const char* kServerName = "Q7_Netlark_D/2004";

// Byte classes, one bit each.
inline constexpr uint8_t kClassControl = 1;
inline constexpr uint8_t kClassBlank = 2;
inline constexpr uint8_t kClassLineEnd = 4;
inline constexpr uint8_t kClassPunctuation = 8;
inline constexpr uint8_t kClassDigit = 16;
inline constexpr uint8_t kClassHigh = 32;
inline constexpr uint8_t kClassLetter = 64;
inline constexpr uint8_t kClassExtra = 128;
uint8_t UrlClass(uint8_t byte);
uint8_t TokenClass(uint8_t byte);
bool IsTokenChar(uint8_t byte);
inline bool IsBlank(uint8_t byte) { return byte == ' ' || byte == '\t'; }
inline bool IsLineEnd(uint8_t byte) { return byte == '\r' || byte == '\n'; }

bool EqualNoCase(std::string_view a, std::string_view b);
bool StartsNoCase(std::string_view text, std::string_view prefix);

// Field names and values in order of arrival; a name occurs once for the
// setters, lookups compare without case.
struct HeaderFields {
    std::vector<std::string> names;
    std::vector<std::string> values;
    // -1 when absent.
    int32_t Find(std::string_view name) const;
};

// Parses "Name: value" lines up to the first empty line. Answers true when
// the block is incomplete (ended elsewhere than at an empty line); consumed
// receives the bytes taken. No colon within the first 150 bytes: nothing.
bool ParseHeaderFields(std::string_view text, HeaderFields* into, size_t* consumed);

// "OK", "Not Found", ...; "Arg." for a code without its own text.
const char* ReasonText(int32_t status);

// The character-set name of the web character-set setting as written
// after ";Charset=" (empty: no name for the set).
std::string CharsetName(int32_t charset);

class VHTTPHeader {
public:
    uint16_t version = kHttp10;
    bool statusLineSeen = false;
    bool chunked = false;
    HeaderFields fields;
    // A caller's own reason text replaces the table's when not empty.
    std::string reason;

    // Back to a new header, the field lists' room kept.
    void Clear();
    void SetStatus(int32_t code) { status_ = code == 0 ? 500 : code; }
    int32_t GetStatus() const { return status_; }
    bool HasField(std::string_view name) const { return fields.Find(name) >= 0; }
    bool GetField(std::string_view name, std::string* value) const;
    void RemoveField(std::string_view name);
    void SetField(std::string_view name, std::string_view value, bool replace);
    int64_t GetContentLength() const;
    void SetContentLength(int64_t n) { SetField("Content-Length", std::to_string(n), true); }
    bool IsChunked() const;
    void SetChunked();
    bool DechunkForOldClient();
    void SetLastModified(bool replace);
    // when: -1 yesterday, 0 now, 1 now plus timeoutSeconds, 2 tomorrow.
    void SetExpires(int32_t when, bool replace, int64_t timeoutSeconds = 0);
    void SetContentTypeWithCharset(bool replace, int32_t charset);
    // Answers the bytes consumed.
    size_t ParseHeader(std::string_view text);
    // Appends the status line, the standard fields, the fields and the
    // empty line, each line ended CR LF. CR and LF inside a name or a value
    // (from a gateway or a URL) are dropped so that no field is added.
    bool WriteHeader(std::string* out, std::string_view databaseName);
    // The same, the database's name asked only by the one answer that shows it.
    bool WriteHeader(std::string* out, std::string (*databaseName)());

private:
    bool WriteLines(std::string* out, std::string_view databaseName, std::string (*nameOf)());

    int32_t status_ = 200;
};

}  // namespace web
