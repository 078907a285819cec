// A web process: its per-process web state (connection, request and
// response buffers, context, pool flags), its request loop (read, parse,
// route, answer, log, keep the connection or wait in the idle pool), the
// transfer routines that read a request and send data on its connection,
// and the web log.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "web/WebContext.h"
#include "web/WebFiles.h"
#include "web/WebServer.h"

namespace web {

class SOAP_Handlers;

// The largest request header block a client may send.
inline constexpr size_t kMostHeaderBytes = 65536;
// Data sent in blocks of this size by long sends.
inline constexpr int32_t kSendBlock = 8192;
// The network host's "connection lost" word: such a connection is not
// closed again.
inline constexpr int32_t kConnectionLost = -10002;
// SendData's answer once the server stops.
inline constexpr int32_t kSendRefused = -1;
// ReadRequestData's answer for a request above the maximum size.
inline constexpr int32_t kRequestTooLarge = 1;
// Its answer when the header did not come whole within the deadline.
inline constexpr int32_t kRequestTooSlow = 2;
// Idle pool sleeps.
inline constexpr uint32_t kIdleSleepTicks = 300;

// What the language's web commands leave for the answer of the current
// request: a page in memory with its MIME type, a redirection, and whether
// the connection may be kept; cleared before every request.
struct WebCommandReply {
    std::string mimeType;
    std::string data;
    bool dataReady = false;
    bool keepConnection = true;
    bool hasRedirection = false;
    std::string redirection;
    // A file of the web folder was handed over to be sent.
    bool pageSent = false;
    // The two texts a method may put in place of the request's.
    std::string requestTexts[2];
};

// A context process's side of the contextual hand-over, and what the web
// process that hands it a request leaves there (see WebSessions.h).
struct WebSessionFields {
    bool isSession = false;
    // The unguessable number "##" names in the session's URLs.
    int32_t sessionId = 0;
    int32_t pageSerial = 0;
    int32_t backLimit = -1;
    // The first request was handed over; the session then decided its
    // authentication (ready), refused it (authPending) or ended.
    bool handedOver = false;
    bool ready = false;
    bool authPending = false;
    bool aborted = false;
    // 1 while the session waits for a request: the poster clears it.
    uint16_t waitFlag = 0;
    // 1 from the post until the session has served the request.
    uint16_t requestAccepted = 0;
    bool requestPending = false;
    int16_t requestKind = 0;
    int16_t requestMethod = 0;
    std::vector<std::string> requestValues;
    std::string requestBody;
    // The web process that holds the session, and the one to wake when a
    // request is served.
    int16_t owner = 0;
    int16_t handing = 0;
    // The client that made the session: only its requests reach it.
    uint32_t clientAddress = 0;
    std::string clientUser;
    // A keyed digest of the password it gave (never the password).
    uint64_t clientPassword = 0;
    std::string url;
    // The "Q7ACTION" URL the next answer sends as its Location.
    std::string redirectLocation;
};

struct WebProcessState {
    int16_t number = 0;
    bool webProcess = true;
    bool isListener = false;
    std::unique_ptr<VWebContext> context;
    PendingWebConnection connection;
    std::string request;
    std::string response;
    bool idleWaiting = false;
    uint64_t idleSince = 0;
    int32_t sendResult = 0;
    bool answerSent = false;
    bool endAfterRequest = false;
    int32_t noContextMode = 1;
    bool authPending = false;
    int32_t targetProcess = -2;
    int32_t targetSerial = -2;
    WebSessionFields session;
    std::string homePage;
    // The request's line and header fields as received.
    std::string rawRequest;
    // The page file the router found for the page handler, and the file as
    // the router opened it in this request (taken by the page writer, so
    // that a page is looked up on the disk once a request).
    std::string pageFile;
    WebFile routedPage;
    // Blocks sent by the current long send (the yield count).
    int32_t blocksSent = 0;
    int32_t yields = 0;
    // Bytes that came after the request read last (a pipelined request or
    // the start of a body): the next read takes them first.
    std::string carry;
    std::vector<uint8_t> receiveBlock;
    WebCommandReply reply;
    // The process's own settings of the web commands (-1: the defaults).
    int32_t timeoutSeconds = -1;
    // The SOAP request whose published method runs; null otherwise.
    SOAP_Handlers* soapRequest = nullptr;
};

// The state of a web process (nullptr when the process is none).
WebProcessState* WebProcessOf(int16_t process);
WebProcessState* CurrentWebProcess();
WebProcessState& AddWebProcessState(int16_t process);
void ForgetWebProcessState(int16_t process);
std::map<int16_t, std::unique_ptr<WebProcessState>>& WebProcessTable();

// The running process was asked to end (a stop or the program's quit).
bool ProcessAskedToEnd();
// The server stops or the program quits.
bool ServerStopping();

// The entry of every web process; it does not return.
void WebProcessMain();
// Serves one request of p's connection (the loop's body without the pool);
// answers false when the connection is to be closed.
bool ServeOneRequest(WebProcessState& p);

// Reads into p.request: to the terminator (count < 0) or count bytes.
// The buffer grows with the bytes received only; the header block may hold
// at most kMostHeaderBytes and must come whole within deadlineSeconds.
int32_t ReadRequestData(WebProcessState& p, std::string_view terminator, int64_t count, int32_t deadlineSeconds);
int32_t SendData(WebProcessState& p, std::string_view data);
int32_t SendDataInBlocks(WebProcessState& p, std::string_view data);
// Sends size bytes of the open file fd through the host's file-sending
// path; kCannotSendFile when the connection has none.
int32_t SendFileData(WebProcessState& p, int fd, int64_t size);
bool KeepAliveAllowed(const WebProcessState& p);

// The web log line of a request, LF-ended.
std::string FormatWebLogLine(const WebRequestLogRecord& r);
void WriteWebLogLine(const WebRequestLogRecord& r);
// The line of a connection the listener answered 503 itself: no request
// was read, so its request line is empty.
void LogRefusedConnection(uint32_t peerAddress, int64_t length);
// The web log file: opened by the listener when the setting is on.
bool OpenWebLog(const std::string& path);
void FlushWebLog();
void CloseWebLog();

}  // namespace web
