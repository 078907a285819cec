// The HTTP header model and the response header writer (see HttpHeader.h).
#include "web/HttpHeader.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cctype>
#include <cstring>

#include "forms/misc/HttpDates.h"

namespace web {

namespace {

using ClassTable = std::array<uint8_t, 256>;

ClassTable MakeTable(bool url) {
    ClassTable t{};
    for (int b = 0; b < 32; ++b) t[b] = kClassControl;
    t[127] = kClassControl;
    t['\t'] = t[' '] = kClassBlank;
    t['\n'] = t['\r'] = kClassLineEnd;
    for (int b = '0'; b <= '9'; ++b) t[b] = kClassDigit;
    for (int b = 'A'; b <= 'Z'; ++b) t[b] = t[b + 32] = kClassLetter;
    for (int b = 128; b <= 254; ++b) t[b] = kClassHigh;
    if (url) {
        for (char c : std::string_view("!#%'()*,/?")) t[uint8_t(c)] = kClassPunctuation;
        t['='] = kClassHigh;
        for (char c : std::string_view("$-._")) t[uint8_t(c)] = kClassExtra;
    } else {
        for (char c : std::string_view(",-_")) t[uint8_t(c)] = kClassPunctuation;
        t['~'] = kClassLetter;
    }
    return t;
}

const ClassTable& Urls() {
    static const ClassTable t = MakeTable(true);
    return t;
}

const ClassTable& Tokens() {
    static const ClassTable t = MakeTable(false);
    return t;
}

// A name or value as written: no CR or LF can start a field of its own.
// Eight bytes at a time: an answer's header looks at a dozen short texts.
bool HoldsLineBreak(std::string_view text) {
    constexpr uint64_t kOnes = 0x0101010101010101u;
    constexpr uint64_t kHighs = 0x8080808080808080u;
    const auto anyZero = [](uint64_t x) { return ((x - kOnes) & ~x & kHighs) != 0; };
    const auto holds = [&](size_t at) {
        uint64_t word = 0;
        std::memcpy(&word, text.data() + at, sizeof word);
        return anyZero(word ^ (kOnes * '\r')) || anyZero(word ^ (kOnes * '\n'));
    };
    if (text.size() < 8) {
        for (const char c : text)
            if (IsLineEnd(uint8_t(c))) return true;
        return false;
    }
    // The last word overlaps the one before it rather than a byte loop.
    for (size_t at = 0; at + 8 < text.size(); at += 8)
        if (holds(at)) return true;
    return holds(text.size() - 8);
}

void AppendClean(std::string* out, std::string_view text) {
    if (text.empty()) return;
    // Most names and values hold no line break: one append.
    if (!HoldsLineBreak(text)) {
        out->append(text);
        return;
    }
    // In runs between the line breaks: a header is written for every answer.
    size_t run = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        out->append(text.data() + run, i - run);
        run = i + 1;
    }
    out->append(text.data() + run, text.size() - run);
}

// Pieces put together aside and appended once: a header line is most
// often short.
class LineMaker {
public:
    LineMaker& operator<<(std::string_view piece) {
        if (fits_ && size_ + piece.size() <= sizeof bytes_) {
            std::memcpy(bytes_ + size_, piece.data(), piece.size());
            size_ += piece.size();
        } else {
            fits_ = false;
        }
        return *this;
    }
    // What was put together so far; only whole while it fits.
    bool Fits() const { return fits_; }
    std::string_view Text() const { return std::string_view(bytes_, size_); }
    // False, nothing appended, when the pieces did not fit.
    bool AppendTo(std::string* out) const {
        if (fits_) out->append(bytes_, size_);
        return fits_;
    }

private:
    char bytes_[256];
    size_t size_ = 0;
    bool fits_ = true;
};

// "name: value" and its line end, each without its line breaks.
void AppendFieldLine(std::string* out, std::string_view name, std::string_view value) {
    // Name and value looked through at once, where they stand together.
    LineMaker line;
    line << name << ": " << value;
    if (line.Fits() && !HoldsLineBreak(line.Text()) && (line << "\r\n").AppendTo(out)) return;
    AppendClean(out, name);
    out->append(": ");
    AppendClean(out, value);
    out->append("\r\n");
}

int32_t DecimalOf(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && IsBlank(uint8_t(text[i]))) ++i;
    int64_t v = 0;
    bool any = false;
    for (; i < text.size() && std::isdigit(uint8_t(text[i])); ++i) {
        any = true;
        v = v * 10 + (text[i] - '0');
        if (v > INT32_MAX) return INT32_MAX;
    }
    return any ? int32_t(v) : 0;
}

// The character-set names as written after ";Charset=" (4: none).
constexpr std::string_view kCharsetNames[] = {"ISO-8859-1", "Shift_JIS",    "Big5",         "EUC-KR",
                                              "",           "macintosh",    "windows-1252", "windows-1251",
                                              "ISO-8859-2", "windows-1250", "ISO-8859-5",   "UTF-8"};

std::string_view CharsetNameOf(int32_t charset) {
    if (charset < 0 || charset >= int32_t(std::size(kCharsetNames))) return {};
    return kCharsetNames[charset];
}

}  // namespace

uint8_t UrlClass(uint8_t byte) { return Urls()[byte]; }
uint8_t TokenClass(uint8_t byte) { return Tokens()[byte]; }
bool IsTokenChar(uint8_t byte) {
    return (Tokens()[byte] & (kClassLetter | kClassDigit | kClassPunctuation)) != 0;
}

namespace {
// ASCII letters only, as HTTP compares names; no locale on the way.
constexpr uint8_t FoldAscii(uint8_t c) { return c >= 'A' && c <= 'Z' ? uint8_t(c + ('a' - 'A')) : c; }
}  // namespace

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    if (a == b) return true;  // the usual case: the same letters
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(uint8_t(a[i])) != FoldAscii(uint8_t(b[i]))) return false;
    return true;
}

bool StartsNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualNoCase(text.substr(0, prefix.size()), prefix);
}

int32_t HeaderFields::Find(std::string_view name) const {
    for (size_t i = 0; i < names.size() && i < values.size(); ++i)
        if (EqualNoCase(names[i], name)) return int32_t(i);
    return -1;
}

bool ParseHeaderFields(std::string_view text, HeaderFields* into, size_t* consumed) {
    *consumed = 0;
    if (text.substr(0, 150).find(':') == std::string_view::npos) return false;
    const auto at = [&](size_t i) { return uint8_t(text[i]); };
    // The length of the line end at i: CR LF, or one LF or CR.
    const auto lineEnd = [&](size_t i) -> size_t {
        return at(i) == '\r' && i + 1 < text.size() && at(i + 1) == '\n' ? 2 : 1;
    };
    size_t i = 0;
    while (i < text.size()) {
        if (IsLineEnd(at(i))) {
            // The empty line; a CR that ends the bytes may still get its LF.
            if (at(i) == '\r' && i + 1 == text.size()) break;
            *consumed = i + lineEnd(i);
            return false;
        }
        size_t n = i;
        while (n < text.size() && IsTokenChar(at(n))) ++n;
        if (n == i || n >= text.size() || text[n] != ':') break;
        size_t v = n + 1;
        while (v < text.size() && IsBlank(at(v))) ++v;
        size_t e = v;
        while (e < text.size() && !IsLineEnd(at(e))) ++e;
        if (e >= text.size()) break;  // the value's line has not ended yet
        into->names.emplace_back(text.substr(i, n - i));
        into->values.emplace_back(text.substr(v, e - v));
        i = e + lineEnd(e);
    }
    *consumed = i;
    return true;
}

const char* ReasonText(int32_t status) {
    switch (status) {
        case 200: return "OK";
        case 204: return "No Contents";
        case 301: return "Moved Permanently.";
        case 302: return "Redirect.";
        case 304: return "Not Modified";
        case 400: return "Bad Request.";
        case 401: return "Authorization Required.";
        case 403: return "Forbidden.";
        case 404: return "Not Found";
        case 500: return "Server Internal Error.";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        default: return "Arg.";
    }
}

std::string CharsetName(int32_t charset) { return std::string(CharsetNameOf(charset)); }

void VHTTPHeader::Clear() {
    version = kHttp10;
    statusLineSeen = false;
    chunked = false;
    fields.names.clear();
    fields.values.clear();
    reason.clear();
    status_ = 200;
}

bool VHTTPHeader::GetField(std::string_view name, std::string* value) const {
    const int32_t i = fields.Find(name);
    if (i < 0) return false;
    *value = fields.values[size_t(i)];
    return true;
}

void VHTTPHeader::RemoveField(std::string_view name) {
    const int32_t i = fields.Find(name);
    if (i < 0) return;
    fields.names.erase(fields.names.begin() + i);
    fields.values.erase(fields.values.begin() + i);
}

void VHTTPHeader::SetField(std::string_view name, std::string_view value, bool replace) {
    const int32_t i = fields.Find(name);
    if (i < 0) {
        fields.names.emplace_back(name);
        fields.values.emplace_back(value);
    } else if (replace) {
        fields.values[size_t(i)] = std::string(value);
    }
}

int64_t VHTTPHeader::GetContentLength() const {
    const int32_t i = fields.Find("Content-Length");
    return i < 0 ? 0 : DecimalOf(fields.values[size_t(i)]);
}

bool VHTTPHeader::IsChunked() const {
    if (chunked) return true;
    std::string v;
    return GetField("Transfer-Encoding", &v) && EqualNoCase(v, "chunked");
}

void VHTTPHeader::SetChunked() {
    chunked = true;
    SetField("Transfer-Encoding", "chunked", true);
}

bool VHTTPHeader::DechunkForOldClient() {
    if (!IsChunked() || version >= kHttp11) return false;
    chunked = true;
    RemoveField("Transfer-Encoding");
    return true;
}

void VHTTPHeader::SetLastModified(bool replace) {
    SetField("Last-Modified", forms::HttpDateOf(std::time(nullptr)).View(), replace);
}

void VHTTPHeader::SetExpires(int32_t when, bool replace, int64_t timeoutSeconds) {
    constexpr int64_t kDay = 24 * 60 * 60;
    std::time_t t = std::time(nullptr);
    switch (when) {
        case -1: t -= kDay; break;
        case 1: t += std::time_t(timeoutSeconds); break;
        case 2: t += kDay; break;
        default: break;
    }
    SetField("Expires", forms::HttpDateOf(t).View(), replace);
}

void VHTTPHeader::SetContentTypeWithCharset(bool replace, int32_t charset) {
    const std::string_view name = CharsetNameOf(charset);
    if (name.empty()) return;
    constexpr std::string_view kHtml = "text/html;Charset=";
    char type[kHtml.size() + 16];
    static_assert(sizeof type >= kHtml.size() + std::string_view("windows-1252").size());
    assert(name.size() <= sizeof type - kHtml.size());
    std::memcpy(type, kHtml.data(), kHtml.size());
    std::memcpy(type + kHtml.size(), name.data(), name.size());
    SetField("Content-Type", std::string_view(type, kHtml.size() + name.size()), replace);
}

size_t VHTTPHeader::ParseHeader(std::string_view text) {
    size_t at = 0;
    if (text.size() >= 9 && StartsNoCase(text, "HTTP") && text[4] == '/') {
        statusLineSeen = true;
        const std::string_view v = text.substr(5, 3);
        bool known = true;
        if (v == "1.1") {
            version = kHttp11;
        } else if (v == "1.0") {
            version = kHttp10;
        } else if (v == "0.9") {
            version = kHttp09;
        } else {
            known = false;
        }
        if (known) {
            at = 8;
            while (at < text.size() && IsBlank(uint8_t(text[at]))) ++at;
            if (text.size() - at >= 4 && std::isdigit(uint8_t(text[at])) && std::isdigit(uint8_t(text[at + 1])) &&
                std::isdigit(uint8_t(text[at + 2])))
                status_ = (text[at] - '0') * 100 + (text[at + 1] - '0') * 10 + (text[at + 2] - '0');
        }
        while (at < text.size() && !IsLineEnd(uint8_t(text[at]))) ++at;
        while (at < text.size() && IsLineEnd(uint8_t(text[at]))) ++at;
    }
    size_t consumed = 0;
    ParseHeaderFields(text.substr(at), &fields, &consumed);
    return at + consumed;
}

bool VHTTPHeader::WriteHeader(std::string* out, std::string_view databaseName) {
    return WriteLines(out, databaseName, nullptr);
}

bool VHTTPHeader::WriteHeader(std::string* out, std::string (*databaseName)()) {
    return WriteLines(out, {}, databaseName);
}

namespace {

// Where the first field of each name the writer asks about stands (-1:
// none), found in one pass.
struct KnownFields {
    int32_t status = -1, xStatus = -1, xVersion = -1, contentLength = -1, contentType = -1, location = -1,
            server = -1, date = -1, authenticate = -1;
};

KnownFields FindKnownFields(const HeaderFields& f) {
    KnownFields k;
    const size_t count = std::min(f.names.size(), f.values.size());
    for (size_t i = 0; i < count; ++i) {
        const std::string_view name = f.names[i];
        int32_t* at = nullptr;
        switch (name.size()) {
            case 4: at = EqualNoCase(name, "Date") ? &k.date : nullptr; break;
            case 6: at = EqualNoCase(name, "Status") ? &k.status : EqualNoCase(name, "Server") ? &k.server : nullptr; break;
            case 8:
                at = EqualNoCase(name, "X-STATUS") ? &k.xStatus : EqualNoCase(name, "Location") ? &k.location : nullptr;
                break;
            case 9: at = EqualNoCase(name, "X-VERSION") ? &k.xVersion : nullptr; break;
            case 12: at = EqualNoCase(name, "Content-Type") ? &k.contentType : nullptr; break;
            case 14: at = EqualNoCase(name, "Content-Length") ? &k.contentLength : nullptr; break;
            case 16: at = EqualNoCase(name, "WWW-Authenticate") ? &k.authenticate : nullptr; break;
            default: break;
        }
        if (at && *at < 0) *at = int32_t(i);
    }
    return k;
}

}  // namespace

bool VHTTPHeader::WriteLines(std::string* out, std::string_view databaseName, std::string (*nameOf)()) {
    KnownFields known = FindKnownFields(fields);
    if (known.status >= 0 || known.xStatus >= 0 || known.xVersion >= 0) {
        // A gateway's or a method's own status and version: taken out of
        // the fields, which moves the others.
        std::string v;
        for (const char* name : {"Status", "X-STATUS"}) {
            if (!GetField(name, &v)) continue;
            SetStatus(DecimalOf(v));
            RemoveField(name);
        }
        if (GetField("X-VERSION", &v)) {
            version = v == "HTTP/1.0" ? kHttp10 : v == "HTTP/0.9" ? kHttp09 : kHttp11;
            RemoveField("X-VERSION");
        }
        known = FindKnownFields(fields);
    }
    const bool hasLength = known.contentLength >= 0 && DecimalOf(fields.values[size_t(known.contentLength)]) > 0;
    if (hasLength && known.contentType < 0) SetField("Content-Type", "text/html", false);
    if (known.location >= 0 && (status_ < 300 || status_ > 399)) status_ = 302;
    const std::string_view versionText =
        version == kHttp09 ? "HTTP/0.9 " : version == kHttp10 ? "HTTP/1.0 " : "HTTP/1.1 ";
    const std::string statusText = std::to_string(status_);
    const std::string_view reasonText = reason.empty() ? std::string_view(ReasonText(status_)) : std::string_view(reason);
    if (HoldsLineBreak(reasonText) ||
        !(LineMaker() << versionText << statusText << " " << reasonText << "\r\n").AppendTo(out)) {
        out->append(versionText).append(statusText).append(" ");
        AppendClean(out, reasonText);
        out->append("\r\n");
    }
    if (known.server < 0) (LineMaker() << "Server: " << kServerName << "\r\n").AppendTo(out);
    if (known.date < 0) {
        const forms::HttpDateText date = forms::HttpDateOf(std::time(nullptr));
        if (!(LineMaker() << "Date: " << date.View() << "\r\n").AppendTo(out))
            out->append("Date: ").append(date.View()).append("\r\n");
    }
    if (status_ == 401 && known.authenticate < 0) {
        out->append("WWW-Authenticate: Basic realm=\"");
        AppendClean(out, nameOf ? std::string_view(nameOf()) : databaseName);
        out->append("\"\r\n");
    }
    for (size_t i = 0; i < fields.names.size() && i < fields.values.size(); ++i) {
        if (fields.names[i].empty()) continue;
        AppendFieldLine(out, fields.names[i], fields.values[i]);
    }
    out->append("\r\n");
    return true;
}

}  // namespace web
