// The web context and the parsing of a request (see WebContext.h).
#include "web/WebContext.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace web {

namespace {

// Takes one HTTP request apart into the context and passes a gateway's answer on to the client.
// ParseRequest goes from the request line through SplitUrl, the decoding and ReadContextualNumbers
// to the header fields, and sets parsedOK only when every step succeeded. The field and credential
// getters then read what it stored; the credentials are decoded at the first demand and kept until
// Reset. RelayGeneratedOutput settles on the first piece how the answer is framed, and
// FinishGeneratedOutput has to close it by the same relay flags. Reset belongs between two
// requests, as the relay's byte count starts again only there.
constexpr size_t kMostCredential = 31;

// ParseRequest gives up with 1 when the byte after the method and its blanks is in none of these
// classes.
bool IsUrlStart(uint8_t byte) {
    return (UrlClass(byte) & (kClassPunctuation | kClassDigit | kClassHigh | kClassLetter | kClassExtra)) != 0;
}

// "http" or "https" in either case.
bool IsHttpScheme(std::string_view s) { return EqualNoCase(s, "http") || EqualNoCase(s, "https"); }

}  // namespace

// Walks the text once with a state per part. The parts are views into text, so they must not
// outlive it, and after a false answer they may be partly filled.
bool SplitUrl(std::string_view text, UrlParts* parts) {
    *parts = UrlParts{};
    size_t i = 0;
    while (i < text.size() && (IsBlank(uint8_t(text[i])) || IsLineEnd(uint8_t(text[i])))) ++i;
    text = text.substr(i);
    enum State { kPath, kQuery, kHost, kPort } state = kPath;
    size_t start = 0;  // of the current run
    size_t hostStart = 0;
    for (i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (state) {
            case kPath:
                if (c == '?') {
                    parts->path = text.substr(start, i - start);
                    parts->hasQuery = true;
                    state = kQuery;
                    start = i + 1;
                } else if (c == ':' && (i == 4 || i == 5) && text.substr(i + 1, 2) == "//" &&
                           IsHttpScheme(text.substr(0, i)) && start == 0) {
                    parts->scheme = text.substr(0, i);
                    state = kHost;
                    // Steps over the two slashes, which would otherwise end the host at once as an
                    // empty one.
                    i += 2;
                    start = hostStart = i + 1;
                }
                break;
            // Nothing ends a query: later '?', ':' and '/' belong to it.
            case kQuery: break;
            case kHost:
                if (c == ':') {
                    parts->host = text.substr(start, i - start);
                    state = kPort;
                    start = i + 1;
                } else if (c == '@') {
                    parts->user = text.substr(start, i - start);
                    start = hostStart = i + 1;
                } else if (c == '/') {
                    parts->host = text.substr(start, i - start);
                    state = kPath;
                    // The run starts at the slash itself, so the path keeps it.
                    start = i;
                }
                break;
            case kPort:
                if (c == '/') {
                    parts->port = text.substr(start, i - start);
                    state = kPath;
                    start = i;
                } else if (c == '@') {
                    // What stood before the ':' looked like a host until the '@' showed it to be a
                    // user name.
                    parts->user = parts->host;
                    parts->password = text.substr(start, i - start);
                    parts->host = {};
                    state = kHost;
                    start = hostStart = i + 1;
                }
                break;
        }
    }
    (void)hostStart;
    if (state == kHost || state == kPort) return false;
    if (state == kPath) parts->path = text.substr(start);
    if (state == kQuery) parts->query = text.substr(start);
    return true;
}

// A member added to the context is reset below too.
static_assert(sizeof(VWebContext) == 608, "VWebContext::Reset sets every member back");

void VWebContext::Reset() {
    // Every member back to its default in place, the short texts' and the
    // field lists' room kept: a request on a kept connection need not make
    // them again. Bodies, which may be large, are let go.
    method = kMethodUnparsed;
    methodText.clear();
    version = kHttp10;
    soapFlag = false;
    keepAliveAsked = false;
    // Swapping with a temporary frees the storage, where clear() would keep the capacity.
    std::string().swap(body);
    mapX = -1;
    mapY = -1;
    contextProcess = 0;
    pageSerial = 0;
    path.clear();
    rawQuery.clear();
    query.clear();
    hasQuery = false;
    unsafePath = false;
    logRecord.active = false;
    logRecord.peerAddress = 0;
    logRecord.host.clear();
    logRecord.user.clear();
    std::fill(std::begin(logRecord.date), std::end(logRecord.date), int16_t(0));
    logRecord.gmtOffsetMinutes = 0;
    logRecord.requestLine.clear();
    logRecord.status = 200;
    logRecord.length = 0;
    fields.names.clear();
    fields.values.clear();
    parsedOK = false;
    // -1 stands for no Content-Length field, as distinct from a length of 0.
    contentLength = -1;
    header.Clear();
    userName_.clear();
    password_.clear();
    // Must fall together with the two names: left true, it would make ParseAuthorization return at
    // once and the next request's credentials stay empty.
    authParsed_ = false;
    relayStarted_ = false;
    relayChunked_ = false;
    bufferBody_ = false;
    bytesRelayed_ = 0;
    std::string().swap(bodyBuffer_);
}

// Returns 1 at the first part that does not fit. Members filled before that keep their values, so
// they count only when parsedOK is true.
int32_t VWebContext::ParseRequest(std::string_view request, SessionFinder finder) {
    ++requestsOnConnection;
    parsedOK = false;
    method = RequestMethod(request);
    const auto at = [&](size_t i) { return uint8_t(request[i]); };
    size_t i = 0;
    while (i < request.size() && IsTokenChar(at(i))) ++i;
    methodText = std::string(request.substr(0, i));
    while (i < request.size() && IsBlank(at(i))) ++i;
    if (i >= request.size() || !IsUrlStart(at(i))) return 1;
    size_t e = i;
    while (e < request.size() && !IsBlank(at(e)) && !IsLineEnd(at(e))) ++e;
    UrlParts parts;
    if (!SplitUrl(request.substr(i, e - i), &parts)) return 1;
    // Asked of the raw path, because after decoding an escaped slash looks like any other.
    unsafePath = PathHasUnsafeEscape(parts.path);
    path = UrlDecodeToDatabase(parts.path);
    ReadContextualNumbers(finder);
    rawQuery = std::string(parts.query);
    query = UrlDecodeToDatabase(parts.query);
    hasQuery = parts.hasQuery;
    i = e;
    while (i < request.size() && IsBlank(at(i))) ++i;
    e = i;
    while (e < request.size() && !IsBlank(at(e)) && !IsLineEnd(at(e))) ++e;
    const std::string_view versionText = request.substr(i, e - i);
    if (versionText == "HTTP/1.1") {
        version = kHttp11;
    } else if (versionText == "HTTP/1.0") {
        version = kHttp10;
    } else if (versionText == "HTTP/0.9") {
        version = kHttp09;
    } else {
        // A missing version ends here too: "GET /a" without one is not accepted.
        return 1;
    }
    if (e >= request.size() || !IsLineEnd(at(e))) return 1;
    // CR LF counts as one line end, and so does a lone CR or LF.
    e += at(e) == '\r' && e + 1 < request.size() && at(e + 1) == '\n' ? 2 : 1;
    size_t consumed = 0;
    const int32_t result = ParseHeaderFields(request.substr(e), &fields, &consumed) ? 1 : 0;
    parsedOK = result == 0;
    if (parsedOK) {
        std::string v;
        // HTTP/1.1 keeps the connection unless the client says close.
        const bool given = GetRequestField("Connection", &v);
        // A Connection field with any other value, such as "close", turns this off under either
        // version.
        keepAliveAsked = given ? EqualNoCase(v, "Keep-Alive") : version == kHttp11;
        if (GetRequestField("Content-Length", &v)) {
            size_t k = 0;
            while (k < v.size() && IsBlank(uint8_t(v[k]))) ++k;
            int64_t n = 0;
            // A value that ParseDigits refuses gives 0, while an absent field leaves the -1 of
            // Reset.
            contentLength = ParseDigits(v, &k, &n) ? n : 0;
        }
        header.version = version;
    }
    return result;
}

// Reads process, page and map position from the decoded path and cuts them out of it.
// "/a/##12.3?40,5" asks the finder for 12, sets pageSerial 3, mapX 40 and mapY 5, and leaves "/a".
// A path without "##", or starting with it, stays as it is.
void VWebContext::ReadContextualNumbers(SessionFinder finder) {
    const size_t mark = path.find("##");
    if (mark == std::string::npos || mark < 1) return;
    size_t i = mark + 2;
    bool negative = false;
    if (i < path.size() && path[i] == '-') {
        negative = true;
        ++i;
    }
    int64_t id = 0;
    ParseDigits(path, &i, &id);
    if (negative) id = -id;
    // 0 and -2 are taken as they stand; another id goes to the finder, and without a finder gives
    // 0.
    contextProcess = id == 0 || id == -2 ? int32_t(id) : finder ? finder(id) : 0;
    int64_t n = 0;
    if (i < path.size() && path[i] == '.') {
        ++i;
        if (ParseDigits(path, &i, &n)) pageSerial = int32_t(n);
    }
    // SplitUrl ended the path at the first plain '?', so one met here came out of the decoding.
    if (i < path.size() && path[i] == '?') {
        ++i;
        if (ParseDigits(path, &i, &n)) mapX = int16_t(n);
        if (i < path.size() && path[i] == ',') {
            ++i;
            if (ParseDigits(path, &i, &n)) mapY = int16_t(n);
        }
    }
    // The suffix as pages write it, "/%23%23id.page", goes whole.
    const size_t from = path[mark - 1] == '/' ? mark - 1 : mark;
    path.erase(from, i - from);
    if (path.empty()) path = "/";
}

// On false, value is left untouched.
bool VWebContext::GetRequestField(std::string_view name, std::string* value) const {
    const int32_t i = fields.Find(name);
    if (i < 0) return false;
    *value = fields.values[size_t(i)];
    return true;
}

std::string VWebContext::GetUrlText() const {
    std::string url = path;
    if (hasQuery) url.append("?").append(rawQuery);
    return url;
}

const std::string& VWebContext::GetFormData() const {
    return method == kMethodGet && hasQuery ? rawQuery : body;
}

void VWebContext::ParseAuthorization() {
    if (authParsed_) return;
    // Set before anything is read, so that a missing or malformed field is not parsed again at
    // each call.
    authParsed_ = true;
    std::string v;
    if (!GetRequestField("Authorization", &v)) return;
    size_t i = 0;
    while (i < v.size() && IsBlank(uint8_t(v[i]))) ++i;
    // The blank is required, so a longer scheme name that merely begins with "Basic" is not taken;
    // the size test comes first to keep the index in range.
    if (!StartsNoCase(std::string_view(v).substr(i), "Basic") || i + 5 >= v.size() || !IsBlank(uint8_t(v[i + 5])))
        return;
    i += 5;
    while (i < v.size() && IsBlank(uint8_t(v[i]))) ++i;
    size_t e = i;
    while (e < v.size() && !IsBlank(uint8_t(v[e])) && !IsLineEnd(uint8_t(v[e]))) ++e;
    std::string decoded = DecodeBase64(std::string_view(v).substr(i, e - i));
    if (decoded.size() > 255) decoded.resize(255);
    const size_t colon = decoded.find(':');
    if (colon == std::string::npos) return;
    // The first colon separates the two: "ann:p:w" gives user "ann" and password "p:w". Each is
    // cut to 31 characters.
    userName_ = decoded.substr(0, std::min(colon, kMostCredential));
    password_ = decoded.substr(colon + 1, kMostCredential);
}

const std::string& VWebContext::GetUserName() {
    ParseAuthorization();
    return userName_;
}

const std::string& VWebContext::GetPassword() {
    ParseAuthorization();
    return password_;
}

int32_t VWebContext::RelayGeneratedOutput(std::string_view piece, bool askChunked, const Sink& send,
                                          std::string_view databaseName) {
    if (!relayStarted_) {
        relayStarted_ = true;
        if (askChunked) header.SetChunked();
        const size_t used = header.ParseHeader(piece);
        piece = piece.substr(used);
        relayChunked_ = header.IsChunked();
        // The body is then collected and goes out with a length, once FinishGeneratedOutput knows
        // it.
        if (relayChunked_ && header.DechunkForOldClient()) {
            bufferBody_ = true;
            relayChunked_ = false;
        }
        if (!piece.empty() && !relayChunked_ && !bufferBody_) header.SetContentLength(int64_t(piece.size()));
        // With neither a length nor chunks the answer can only end with the
        // connection: a kept-alive client would wait out the time-out.
        if (piece.empty() && !relayChunked_ && !bufferBody_) {
            keepAliveAsked = false;
            header.SetField("Connection", "close", true);
        }
        // A buffered answer's header has to wait, since its length is not known yet.
        if (!bufferBody_) {
            std::string head;
            header.WriteHeader(&head, databaseName);
            if (const int32_t r = send(head); r != 0) return r;
        }
        logRecord.status = header.GetStatus();
        logRecord.length = header.GetContentLength();
    }
    // An empty piece must not reach the chunk mark below: a chunk of size 0 ends a chunked body.
    if (piece.empty()) return 0;
    if (bufferBody_) {
        bodyBuffer_.append(piece);
        return 0;
    }
    if (relayChunked_) {
        char mark[24];
        // Sizes are in hexadecimal, and the line end that closes a chunk's data is sent in front
        // of the next mark. Pieces of 10 and 26 bytes get "A\r\n" and "\r\n1A\r\n".
        std::snprintf(mark, sizeof mark, bytesRelayed_ == 0 ? "%zX\r\n" : "\r\n%zX\r\n", piece.size());
        bytesRelayed_ += int64_t(piece.size());
        if (const int32_t r = send(mark); r != 0) return r;
    }
    return send(piece);
}

// Answers 0 at once when no relay was started, so it may be called after a request that had none.
int32_t VWebContext::FinishGeneratedOutput(const Sink& send, std::string_view databaseName) {
    if (!relayStarted_) return 0;
    relayStarted_ = false;
    if (bufferBody_) {
        bufferBody_ = false;
        header.SetContentLength(int64_t(bodyBuffer_.size()));
        std::string head;
        header.WriteHeader(&head, databaseName);
        // Replaces the length logged at the first piece, when the body was not complete.
        logRecord.length = int64_t(bodyBuffer_.size());
        head.append(bodyBuffer_);
        bodyBuffer_.clear();
        return send(head);
    }
    if (relayChunked_) {
        relayChunked_ = false;
        return send("\r\n0\r\n\r\n");
    }
    return 0;
}

}  // namespace web
