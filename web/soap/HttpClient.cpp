// The SOAP client's HTTP/1.1 client (see HttpClient.h).
#include "web/soap/HttpClient.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "forms/misc/HttpDates.h"
#include "web/soap/HttpProxy.h"
#include "web/soap/NetBufferPool.h"

namespace web {

namespace {

// Sends one SOAP request over HTTP/1.1 and keeps the answer for the getters. The constructor
// parses the URL, collects the request fields and picks a proxy; SendRequest then puts the head
// into the body's first buffer and Exchange runs the whole conversation through the installed
// network hooks. Received bytes gather in fPending, where fPendingAt marks the first unread one;
// the line, header and body readers take from there and call Fill when they run short. The
// answer's header ends up in fAnswer and its body in fAnswerBody, and both are reset when the next
// exchange begins.
HttpClientHooks& ClientHooks() {
    static HttpClientHooks hooks;
    return hooks;
}

constexpr size_t kClientReceiveBufferSize = 32769;
// A header line, and a chunk's size line, longer than this is no answer.
constexpr size_t kMostClientHeaderBytes = 65536;
constexpr const char kClientUserAgent[] = "Q7 built-in SOAP Client";

std::string ClientLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = char(std::tolower(uint8_t(c)));
    return out;
}

// Only the text is lowered, so the prefix must be given in lower case.
bool ClientStartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && ClientLower(text.substr(0, prefix.size())) == prefix;
}

bool IsClientLocalHost(const std::string& host) { return host == "localhost" || host == "127.0.0.1"; }

// '%' is not among the characters let through, so a path that is already escaped is escaped again:
// "%20" becomes "%2520". Such a path has to be passed with escapePath false.
std::string ClientEscapedPath(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : path) {
        const uint8_t b = uint8_t(c);
        if (std::isalnum(b) || std::strchr("/?&=;:@+,~-._!*'()$", c) != nullptr) {
            out += c;
        } else {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
    return out;
}

// The Content-Length of a header, -1 when it names none or it is chunked,
// -2 when its value is no length.
int64_t ClientContentLengthOf(const std::string& header) {
    // Lowering keeps the length, so offsets found in this copy also hold in the header itself.
    // Chunked coding is tested first because it overrides any length given beside it.
    const std::string lower = ClientLower(header);
    if (lower.find("transfer-encoding: chunked") != std::string::npos) return -1;
    const size_t at = lower.find("\ncontent-length:");
    if (at == std::string::npos) return -1;
    const size_t end = lower.find('\r', at + 1);
    if (end == std::string::npos || end - at > 96) return -2;
    std::string_view value(header);
    // 16 is the length of the search key, its leading line feed included.
    value = value.substr(at + 16, end - at - 16);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    // Eighteen decimal digits fit an int64_t, so the sum below cannot overflow.
    if (value.empty() || value.size() > 18) return -2;
    int64_t n = 0;
    for (const char c : value) {
        if (!std::isdigit(uint8_t(c))) return -2;
        n = n * 10 + (c - '0');
    }
    return n;
}

// A chunk's size line: hexadecimal after blanks and an optional "0x";
// -1 when it holds none.
int64_t ClientChunkSizeOf(std::string_view line) {
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    if (line.size() >= 2 && line[0] == '0' && (line[1] == 'x' || line[1] == 'X')) line.remove_prefix(2);
    int64_t n = 0;
    size_t digits = 0;
    for (const char c : line) {
        const int v = std::isdigit(uint8_t(c)) ? c - '0' : (std::isxdigit(uint8_t(c)) ? std::tolower(c) - 'a' + 10 : -1);
        if (v < 0) break;
        // Fifteen hexadecimal digits are 60 bits, which keeps the size positive. Reading ends at
        // the first other character, so "1A;x" gives 26.
        if (++digits > 15) return -1;
        n = n * 16 + v;
    }
    return digits == 0 ? -1 : n;
}

}  // namespace

void SetHttpClientHooks(const HttpClientHooks& hooks) { ClientHooks() = hooks; }
// Refers to the shared hooks themselves, so a later SetHttpClientHooks shows through it.
const HttpClientHooks& GetHttpClientHooks() { return ClientHooks(); }

// ParseURL has to run first: the Host field and the proxy choice depend on the host and on whether
// the scheme was secure. A secure URL takes the secure proxy pair, any other the plain pair; a
// local or bypassed host, or an empty proxy name, leaves the connection direct.
HTTP::HTTP(const char* url, bool escapePath, bool addDate, bool keepAlive, bool addHost, const char* contentType) {
    ParseURL(url, escapePath);
    AddUserAgentField(kClientUserAgent);
    if (addDate) AddField("Date", forms::MakeHttpDate());
    if (contentType) AddField("Content-Type", contentType);
    if (addHost) AddHostField(fHost);
    AddConnectionField(keepAlive);
    const ProxySettings& proxy = GetProxySettings();
    if (fHost.empty() || IsClientLocalHost(fHost) || !proxy.useProxy) return;
    const std::string& host = fSecure ? proxy.secureProxyHost : proxy.proxyHost;
    const int32_t port = fSecure ? proxy.secureProxyPort : proxy.proxyPort;
    if (host.empty() || IsProxyBypassed(fHost, proxy.bypassList)) return;
    SetProxy(host.c_str(), port & 0xFFFF);
}

void HTTP::ParseURL(const char* url, bool escapePath) {
    fHost.clear();
    fPath.clear();
    fHasPath = false;
    if (!url) return;
    std::string_view rest(url);
    // The scheme counts at the start only; "http://" further on is path.
    if (ClientStartsWithNoCase(rest, "http://")) {
        rest.remove_prefix(7);
    } else if (ClientStartsWithNoCase(rest, "https://")) {
        rest.remove_prefix(8);
        fSecure = true;
        fPort = 443;
    }
    const size_t slash = rest.find('/');
    std::string host(rest.substr(0, slash));
    if (slash != std::string_view::npos) {
        // The path is kept without its leading slash, which RequestHead puts back.
        fPath = std::string(rest.substr(slash + 1));
        fHasPath = true;
    }
    // The path is already cut off, so an '@' in it is not taken for credentials; the last '@'
    // counts, so the credentials may hold one too.
    const size_t at = host.rfind('@');
    if (at != std::string::npos) {
        const std::string credentials = host.substr(0, at);
        host = host.substr(at + 1);
        // The first colon divides: "u:p:w" is user "u" with password "p:w".
        const size_t colon = credentials.find(':');
        const std::string user = credentials.substr(0, colon);
        const std::string password = colon == std::string::npos ? std::string() : credentials.substr(colon + 1);
        // The field comes before every other one.
        std::string fields;
        // The swap leaves the field list empty, so the authorization is written at its front and
        // the earlier fields follow it.
        fields.swap(fRequestFields);
        AddBasicAuthorization(user.c_str(), password.c_str());
        fRequestFields += fields;
    }
    const size_t colon = host.find(':');
    // A port in the URL replaces the one the scheme set, and is cut off so that fHost holds the
    // bare name.
    if (colon != std::string::npos) {
        fPort = uint32_t(std::strtoul(host.c_str() + colon + 1, nullptr, 10));
        host.resize(colon);
    }
    fHost = host;
    if (escapePath && fHasPath) fPath = ClientEscapedPath(fPath);
}

// Appends without looking for an earlier field of the same name, so adding a name twice sends it
// twice. The line end is added here, and RequestHead relies on it when it closes the fields with a
// blank line.
void HTTP::AddField(std::string_view name, std::string_view value) {
    // A field never carries a line break of its own.
    const auto clean = [](std::string_view text) {
        std::string out;
        for (const char c : text)
            if (c != '\r' && c != '\n') out += c;
        return out;
    };
    fRequestFields += clean(name) + ": " + clean(value) + "\r\n";
}

// An empty host is accepted and turns the proxy off, since UsesProxy tests for a name; only null
// is refused.
int32_t HTTP::SetProxy(const char* host, int32_t port) {
    if (!host) return 1;
    fProxyHost = host;
    fProxyPort = port;
    return 0;
}

int32_t HTTP::AddBasicAuthorization(const char* user, const char* password) {
    if (!user) return 1;
    AddField("Authorization", BasicAuthorizationValue(user, password));
    return 0;
}

bool HTTP::UsesProxy() const { return !fProxyHost.empty() && !IsClientLocalHost(fHost); }

std::string HTTP::RequestHead(int32_t method, uint64_t bodyLength) const {
    std::string head = method == kHttpPost ? "POST " : "GET ";
    // A plain request through a proxy names the full URL so that the proxy knows where to forward
    // it. A secure one travels inside a tunnel and keeps the short form.
    if (UsesProxy() && !fSecure) head += "http://" + fHost + ":" + std::to_string(fPort);
    head += "/";
    if (fHasPath) head += fPath;
    head += " HTTP/1.1\r\n";
    head += fRequestFields;
    if (method == kHttpPost && bodyLength != 0) head += "Content-Length: " + std::to_string(bodyLength) + "\r\n";
    head += "\r\n";
    return head;
}

int32_t HTTP::SendRequest(int32_t method) {
    if (!fBody) return kHttpNoBody;
    // Measured before the head goes into the same buffers; otherwise Content-Length would count
    // the head as well.
    const uint64_t length = fBody->TotalLength();
    const std::string head = RequestHead(method, length);
    BufferTempRec* first = fBody->GetFirstBuffer();
    if (!first) return kHttpNoBody;
    if (const uint16_t e = BufferTempPutBytes(first, head.data(), uint32_t(head.size())); e != 0) return int16_t(e);
    return Exchange();
}

// Success means at least one new byte was appended to fPending, which is what lets the loops in
// ReadLine and ReadExact make progress.
int32_t HTTP::Fill(int16_t component, uint32_t connection) {
    const HttpClientHooks& h = ClientHooks();
    if (fReceive.size() < kClientReceiveBufferSize) fReceive.resize(kClientReceiveBufferSize);
    int32_t length = -1;
    int32_t r = h.receive(component, connection, fReceive.data(), &length, std::max(fTimeout, 1));
    if (r == 0 && length <= 0) {
        // Nothing has arrived yet (a secure stream answers at once): a read
        // of one byte waits for it, the other processes running meanwhile.
        length = 1;
        r = h.receive(component, connection, fReceive.data(), &length, std::max(fTimeout, 1));
    }
    if (r != 0) return r;
    if (length <= 0) return kHttpBadAnswer;
    // Bytes already read are dropped first, so positions in fPending do not survive a call.
    if (fPendingAt > 0) {
        fPending.erase(0, fPendingAt);
        fPendingAt = 0;
    }
    fPending.append(reinterpret_cast<const char*>(fReceive.data()), size_t(length));
    return 0;
}

int32_t HTTP::ReadLine(int16_t component, uint32_t connection, std::string* line) {
    for (;;) {
        const size_t end = fPending.find('\n', fPendingAt);
        if (end != std::string::npos) {
            *line = fPending.substr(fPendingAt, end + 1 - fPendingAt);
            fPendingAt = end + 1;
            return 0;
        }
        // Checked only while no line end is in sight, so a peer that never sends one cannot make
        // the buffer grow without limit.
        if (fPending.size() - fPendingAt > kMostClientHeaderBytes) return kHttpAnswerTooBig;
        if (const int32_t r = Fill(component, connection); r != 0) return r;
    }
}

// Appends to out and may leave a part there on failure. With 4 bytes pending and a count of 10,
// those 4 move out, 6 remain due, and if 8 arrive the last 2 stay pending for the next read.
// Callers compare the count with fCap beforehand.
int32_t HTTP::ReadExact(int16_t component, uint32_t connection, size_t count, std::string* out) {
    while (fPending.size() - fPendingAt < count) {
        // What has come is moved out as it comes: the buffer never holds
        // more than one receive beyond the count.
        const size_t have = fPending.size() - fPendingAt;
        out->append(fPending, fPendingAt, have);
        count -= have;
        fPending.clear();
        fPendingAt = 0;
        if (const int32_t r = Fill(component, connection); r != 0) return r;
    }
    out->append(fPending, fPendingAt, count);
    fPendingAt += count;
    return 0;
}

int32_t HTTP::ReadHeader(int16_t component, uint32_t connection) {
    for (;;) {
        fAnswer.clear();
        bool previousEnded = false;
        for (;;) {
            std::string line;
            if (const int32_t r = ReadLine(component, connection, &line); r != 0) return r;
            if (fAnswer.size() + line.size() > kMostClientHeaderBytes) return kHttpAnswerTooBig;
            // The blank line ends the header but is not stored; the last field keeps its own line
            // end, which the searches for '\r' rely on.
            if (line == "\r\n" && previousEnded) break;
            fAnswer += line;
            previousEnded = line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0;
        }
        // An interim answer: the final one follows.
        if (GetStatusCode() != 100) return 0;
    }
}

int32_t HTTP::ReadBody(int16_t component, uint32_t connection) {
    const int64_t length = ClientContentLengthOf(fAnswer);
    const bool chunked = ClientLower(fAnswer).find("transfer-encoding: chunked") != std::string::npos;
    if (length == -2) return kHttpBadAnswer;
    if (length >= 0 && !chunked) {
        // Refused before any of the body is read.
        if (length > fCap) return kHttpAnswerTooBig;
        if (length > 0) {
            if (const int32_t r = ReadExact(component, connection, size_t(length), &fAnswerBody); r != 0) return r;
        }
        fHasBody = length > 0;
        return 0;
    }
    if (chunked) {
        for (;;) {
            std::string line;
            if (const int32_t r = ReadLine(component, connection, &line); r != 0) return r;
            // The data of a chunk is followed by a line end of its own, which shows up here as an
            // empty line before the next size.
            if (line == "\r\n") continue;
            const int64_t size = ClientChunkSizeOf(line);
            if (size < 0) return kHttpBadAnswer;
            if (size == 0) break;
            // Compared with the room left: with a cap of 100 and 90 bytes held, a chunk of 16 is
            // refused. Subtracting also avoids the overflow that adding a huge size could cause.
            if (size > fCap - int64_t(fAnswerBody.size())) return kHttpAnswerTooBig;
            if (const int32_t r = ReadExact(component, connection, size_t(size), &fAnswerBody); r != 0) return r;
        }
        fHasBody = !fAnswerBody.empty();
        return 0;
    }
    // Up to the close of the connection.
    fAnswerBody.append(fPending, fPendingAt);
    // Emptied in each round, so fPending holds just the newest bytes when they are counted against
    // the cap and appended.
    fPending.clear();
    fPendingAt = 0;
    while (Fill(component, connection) == 0) {
        if (int64_t(fAnswerBody.size() + fPending.size()) > fCap) return kHttpAnswerTooBig;
        fAnswerBody += fPending;
        fPending.clear();
    }
    fHasBody = !fAnswerBody.empty();
    return 0;
}

int32_t HTTP::Exchange() {
    const HttpClientHooks& h = ClientHooks();
    // startSecure and freeAddress may be absent; the first is needed only for a tunnel and is
    // checked there.
    if (!h.findComponent || !h.resolve || !h.open || !h.receive || !h.send || !h.close) return kHttpNoComponent;
    const int16_t component = h.findComponent();
    if (component == 0) return kHttpNoComponent;
    fAnswer.clear();
    fAnswerBody.clear();
    fHasBody = false;
    fPending.clear();
    fPendingAt = 0;
    const bool proxy = UsesProxy();
    const bool tunnel = proxy && fSecure;
    // The resolver gets name and port joined by a comma, such as "host,80"; with a proxy it is the
    // proxy's address that is looked up.
    const std::string target = proxy ? fProxyHost + "," + std::to_string(fProxyPort & 0xFFFF)
                                     : fHost + "," + std::to_string(fPort);
    uint32_t address = 0;
    if (const int32_t r = h.resolve(component, target, &address); r != 0) return r;
    uint32_t connection = 0;
    // A tunnel opens in the clear, because the proxy must read the CONNECT request; encryption
    // starts after its 200 answer. Without a proxy a secure connection is encrypted from the
    // start.
    int32_t result = h.open(component, address, fSecure && !tunnel, fHost, std::max(fTimeout, 1), &connection);
    if (result == 0 && tunnel) {
        const std::string where = fHost + ":" + std::to_string(fPort);
        const std::string request = "CONNECT " + where + " HTTP/1.0\r\nHost: " + where + "\r\n\r\n";
        result = h.send(component, connection, reinterpret_cast<const uint8_t*>(request.data()), int32_t(request.size()));
        if (result == 0) result = ReadHeader(component, connection);
        // Refused: nothing of the request may go in the clear.
        if (result == 0 && GetStatusCode() != 200) result = kHttpTunnelRefused;
        // Bytes behind the proxy's header arrived before encryption began and must not be read
        // later as part of the server's answer.
        if (result == 0 && fPending.size() > fPendingAt) result = kHttpBadAnswer;
        if (result == 0) result = h.startSecure ? h.startSecure(component, connection, fHost) : kHttpNoComponent;
        // Otherwise the proxy's status would pass for the server's if a later step failed.
        fAnswer.clear();
    }
    if (result == 0 && fBody) {
        uint32_t length = 0;
        // The head is already in the first buffer, so this sends the complete request and stops at
        // the first error.
        for (const uint8_t* piece = fBody->First(&length); piece && result == 0; piece = fBody->Next(&length)) {
            if (length > 0) result = h.send(component, connection, piece, int32_t(length));
        }
    }
    if (result == 0) result = ReadHeader(component, connection);
    if (result == 0) result = ReadBody(component, connection);
    // Reached on failure too, so an opened connection is closed and the address released whatever
    // the result. Each exchange uses a connection of its own, hence the pending bytes are
    // discarded as well.
    if (connection != 0) h.close(component, connection);
    if (h.freeAddress) h.freeAddress(component, address);
    fPending.clear();
    fPendingAt = 0;
    return result;
}

int32_t HTTP::GetStatusCode() const {
    const size_t space = fAnswer.find(' ');
    // Needs the three digits and one character after them; 0 stands for no usable status, as
    // before any answer. "HTTP/1.1 200 OK" gives 200.
    if (space == std::string::npos || fAnswer.size() - space - 1 < 4) return 0;
    return std::atoi(fAnswer.substr(space + 1, 3).c_str());
}

std::string HTTP::GetStatusLine() const {
    const size_t cr = fAnswer.find('\r');
    if (cr == std::string::npos) return {};
    return fAnswer.substr(0, std::min<size_t>(cr, 254));
}

bool HTTP::GetFieldValue(std::string_view name, std::string* value) const {
    value->clear();
    const std::string lower = ClientLower(fAnswer);
    const std::string key = ClientLower(name);
    for (size_t at = lower.find(key); at != std::string::npos; at = lower.find(key, at + 1)) {
        // A match counts only at the start of a line, so the name inside another field's value is
        // passed over. The first such match supplies the value.
        if (at == 0 || (lower[at - 1] != '\n' && lower[at - 1] != '\r')) continue;
        size_t start = fAnswer.find(':', at + key.size());
        if (start == std::string::npos) return false;
        ++start;
        if (start < fAnswer.size() && fAnswer[start] == ' ') ++start;
        // Cut from fAnswer, not from the lowered copy, so the value keeps its case.
        const size_t end = fAnswer.find('\r', start);
        *value = fAnswer.substr(start, end == std::string::npos ? std::string::npos : end - start);
        return true;
    }
    return false;
}

}  // namespace web
