// The SOAP client's own HTTP/1.1 client: one request (POST with a body of
// message pieces, or GET) over one connection of the TCP/IP component,
// through the proxy of the settings (an https target through a CONNECT
// tunnel, never in the clear), the answer's header and body read into
// memory (a length, chunks, or up to the close) below a cap, and the
// connection closed. It follows no redirection and retries nothing.
//
// The network host is reached through HttpClientHooks, which the start-up
// installs (server/WebServerHost.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "toolbox/objects/VObject.h"

namespace web {

class Net_BufferPool;

struct HttpClientHooks {
    // The TCP/IP component's index, 0 when none.
    int16_t (*findComponent)() = nullptr;
    // "host,port" resolved into an address record of the component.
    int32_t (*resolve)(int16_t component, const std::string& address, uint32_t* out) = nullptr;
    void (*freeAddress)(int16_t component, uint32_t address) = nullptr;
    // A stream to the address; secure: TLS checking the peer's certificate
    // chain and its name against peerName. Its reads and sends (the TLS
    // handshake too) fail after timeoutSeconds without progress.
    int32_t (*open)(int16_t component, uint32_t address, bool secure, const std::string& peerName,
                    int32_t timeoutSeconds, uint32_t* connection) = nullptr;
    // TLS, as the client checking peerName, on an open stream (a tunnel).
    int32_t (*startSecure)(int16_t component, uint32_t connection, const std::string& peerName) = nullptr;
    // *length below 0: what has arrived; fails when nothing came for
    // timeoutSeconds or the peer closed.
    int32_t (*receive)(int16_t component, uint32_t connection, uint8_t* buffer, int32_t* length,
                       int32_t timeoutSeconds) = nullptr;
    int32_t (*send)(int16_t component, uint32_t connection, const uint8_t* data, int32_t length) = nullptr;
    int32_t (*close)(int16_t component, uint32_t connection) = nullptr;
};
void SetHttpClientHooks(const HttpClientHooks& hooks);
const HttpClientHooks& GetHttpClientHooks();

// Results of Exchange beside the network's own words.
inline constexpr int32_t kHttpNoComponent = -10001;
// The proxy refused the tunnel to an https target.
inline constexpr int32_t kHttpTunnelRefused = -10110;
// The answer (its header, a chunk, its length) is beyond the cap.
inline constexpr int32_t kHttpAnswerTooBig = -10111;
// The answer's header or its framing cannot be read.
inline constexpr int32_t kHttpBadAnswer = -10112;
inline constexpr int32_t kHttpNoBody = 65535;

inline constexpr int32_t kHttpPost = 1;
inline constexpr int32_t kHttpGet = 2;

class HTTP : public VObject {
public:
    HTTP(const char* url, bool escapePath, bool addDate, bool keepAlive, bool addHost, const char* contentType);
    ~HTTP() override = default;
    HTTP(const HTTP&) = delete;
    HTTP& operator=(const HTTP&) = delete;

    void AddField(std::string_view name, std::string_view value);
    void AddUserAgentField(std::string_view value) { AddField("User-Agent", value); }
    void AddHostField(std::string_view value) { AddField("Host", value); }
    void AddConnectionField(bool keepAlive) { AddField("Connection", keepAlive ? "Keep-Alive" : "Close"); }
    // 1 when host is null, else 0.
    int32_t SetProxy(const char* host, int32_t port);
    // 1 when user is null, else 0 (the field added).
    int32_t AddBasicAuthorization(const char* user, const char* password);

    void SetBody(Net_BufferPool* body) { fBody = body; }
    void SetTimeout(int32_t seconds) { fTimeout = seconds; }
    // The most bytes an answer may hold (header and body each).
    void SetAnswerCap(int64_t bytes) { fCap = bytes; }
    // Writes the request line and fields into the body's first piece and
    // runs Exchange; kHttpNoBody without a body chain.
    int32_t SendRequest(int32_t method);
    // Connection, sending, reception; 0 or an error word.
    virtual int32_t Exchange();

    int32_t GetStatusCode() const;
    std::string GetStatusLine() const;
    // The value of the answer's field, false when it is missing.
    bool GetFieldValue(std::string_view name, std::string* value) const;
    const std::string& GetBody() const { return fAnswerBody; }
    bool HasBody() const { return fHasBody; }
    const std::string& Host() const { return fHost; }
    const std::string& Path() const { return fPath; }
    int32_t Port() const { return int32_t(fPort); }
    bool Secure() const { return fSecure; }
    const std::string& ProxyHost() const { return fProxyHost; }
    int32_t ProxyPort() const { return fProxyPort; }
    const std::string& RequestFields() const { return fRequestFields; }
    const std::string& Answer() const { return fAnswer; }
    // The request head SendRequest writes (exposed for its callers' tests).
    std::string RequestHead(int32_t method, uint64_t bodyLength) const;

private:
    void ParseURL(const char* url, bool escapePath);
    bool UsesProxy() const;
    // The reading side: lines and exact counts out of what arrived.
    int32_t Fill(int16_t component, uint32_t connection);
    int32_t ReadLine(int16_t component, uint32_t connection, std::string* line);
    int32_t ReadExact(int16_t component, uint32_t connection, size_t count, std::string* out);
    int32_t ReadHeader(int16_t component, uint32_t connection);
    int32_t ReadBody(int16_t component, uint32_t connection);

    std::string fRequestFields;
    std::string fAnswer;
    bool fSecure = false;
    Net_BufferPool* fBody = nullptr;
    std::string fAnswerBody;
    bool fHasBody = false;
    std::string fHost;
    std::string fPath;
    bool fHasPath = false;
    std::string fProxyHost;
    int32_t fProxyPort = 80;
    int32_t fTimeout = 120;
    uint32_t fPort = 80;
    int64_t fCap = 2147483647;
    std::vector<uint8_t> fReceive;
    std::string fPending;
    size_t fPendingAt = 0;
};

}  // namespace web
