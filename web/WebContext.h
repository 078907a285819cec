// The request context of a web process: what was parsed from the current
// request (method, version, the URL's path and query, the header fields,
// the Basic credentials, the numbers of a contextual URL), the response
// header being prepared, the state of a relayed gateway answer, and the
// record the web log line is written from.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "web/HttpHeader.h"
#include "web/WebText.h"

namespace web {

// What the web log line of a request is written from.
struct WebRequestLogRecord {
    bool active = false;
    uint32_t peerAddress = 0;
    std::string host;
    std::string user;
    // day, month (1..12), year, hour, minute, second, local time.
    int16_t date[6] = {};
    // Minutes of local time ahead of GMT at the arrival.
    int32_t gmtOffsetMinutes = 0;
    std::string requestLine;
    int32_t status = 200;
    int64_t length = 0;
};

// The pieces of a URL; absent runs are empty.
struct UrlParts {
    std::string_view scheme, user, password, host, port, path, query;
    bool hasQuery = false;
};
// False when the text ends inside the host or the port.
bool SplitUrl(std::string_view text, UrlParts* parts);

// Process numbers of live session processes by session id; none are
// built yet, so every id but 0 and -2 names no process.
using SessionFinder = int32_t (*)(int64_t sessionId);

class VWebContext {
public:
    // Between two requests: everything but the count of the connection's
    // requests, which a new connection clears.
    void Reset();
    void StartConnection() { requestsOnConnection = 0; }

    // Parses a request held whole in request (line, fields and the empty
    // line). Answers 0 complete, 1 incomplete or failed; parsedOK says which.
    int32_t ParseRequest(std::string_view request, SessionFinder finder = nullptr);
    bool GetRequestField(std::string_view name, std::string* value) const;
    // Path, and "?" and the raw query when one was sent.
    std::string GetUrlText() const;
    // For GET the raw query when there is one, else the posted body.
    const std::string& GetFormData() const;
    const std::string& GetUserName();
    const std::string& GetPassword();

    int16_t method = kMethodUnparsed;
    std::string methodText;
    uint16_t version = kHttp10;
    bool soapFlag = false;
    bool keepAliveAsked = false;
    int32_t requestsOnConnection = 0;
    std::string body;
    int16_t mapX = -1;
    int16_t mapY = -1;
    int32_t contextProcess = 0;
    int32_t pageSerial = 0;
    std::string path;
    std::string rawQuery;
    std::string query;
    bool hasQuery = false;
    // The raw path held an escape that decoding would turn into a
    // separator or a NUL: it never names a file.
    bool unsafePath = false;
    WebRequestLogRecord logRecord;
    HeaderFields fields;
    bool parsedOK = false;
    int64_t contentLength = -1;
    VHTTPHeader header;

    // Relay of a gateway's answer that carries its own header.
    using Sink = std::function<int32_t(std::string_view)>;
    // Each piece of the gateway's output; the first holds its header.
    int32_t RelayGeneratedOutput(std::string_view piece, bool askChunked, const Sink& send,
                                 std::string_view databaseName);
    int32_t FinishGeneratedOutput(const Sink& send, std::string_view databaseName);

private:
    void ParseAuthorization();
    void ReadContextualNumbers(SessionFinder finder);

    std::string userName_;
    std::string password_;
    bool authParsed_ = false;
    bool relayStarted_ = false;
    bool relayChunked_ = false;
    bool bufferBody_ = false;
    int64_t bytesRelayed_ = 0;
    std::string bodyBuffer_;
};

}  // namespace web
