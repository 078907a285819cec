// Web processes: the request loop, the transfer routines and the web log
// (see WebProcess.h).
#include "web/WebProcess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"
#include "engine/process/SchedulerControl.h"
#include "forms/misc/HttpDates.h"
#include "web/PageCache.h"
#include "web/WebCommands.h"
#include "web/WebFiles.h"
#include "web/WebFilters.h"
#include "web/WebResponse.h"
#include "web/WebSessions.h"
#include "web/WebMethods.h"
#include "web/WebLanguage.h"
#include "web/WebRouter.h"
#include "web/WebSettings.h"
#include "web/soap/SoapServer.h"
#include "web/soap/SoapClient.h"

namespace web {

namespace {

// A threshold, not a cap: the line that brings the buffer to 2048 bytes or more is still added
// whole, and then everything is written at once.
constexpr size_t kMostLogBuffer = 2048;
constexpr size_t kMostRequestLine = 255;
// Sent as the body of the 400 answer, after the header that WriteHeader makes, so its 24
// characters are also the content length.
constexpr const char* kBadRequestBody = "HTTP/1.0 400 Bad request";

// Owns the state of each web process by process number. The states are held by pointer, so a
// WebProcessState& stays valid while other entries come and go, until its own entry is replaced or
// erased.
std::map<int16_t, std::unique_ptr<WebProcessState>> gProcesses;

// An fd of -1 means that no log is open. Lines collect in the buffer and reach the file only
// through FlushWebLog.
struct WebLog {
    int fd = -1;
    std::string buffer;
};
WebLog gLog;


// The steady clock has no meaning as a date, but it does not jump when the system time is set, so
// a deadline reckoned from it keeps its length.
int64_t NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}


// Where the header block ends (after its empty line), npos while it has not.
size_t HeaderEnd(std::string_view data, std::string_view terminator) {
    // Both the given terminator and a bare pair of line feeds end the block, whichever comes
    // first. A search that fails gives npos, the largest size_t, so min picks the other one. For
    // "GET / HTTP/1.0\n\n" the pair is found at 14, and the result is min(npos, 16) = 16.
    const size_t crlf = data.find(terminator);
    const size_t lf = data.find("\n\n");
    const size_t a = crlf == std::string_view::npos ? crlf : crlf + terminator.size();
    const size_t b = lf == std::string_view::npos ? lf : lf + 2;
    return std::min(a, b);
}

// One read of what has arrived into the carry; 0 or the network's error.
int32_t ReceiveMore(WebProcessState& p, int32_t timeoutSeconds) {
    // The block is sized once and kept for the life of the process state. Only the bytes received
    // are appended to the carry, so the carry never grows by the size of the block alone.
    if (p.receiveBlock.size() < size_t(kReceiveBlock)) p.receiveBlock.resize(size_t(kReceiveBlock));
    int32_t length = -1;
    const int32_t r = ReceiveOn(p.connection, p.receiveBlock.data(), &length, timeoutSeconds < 1 ? 1 : timeoutSeconds);
    if (r != 0) return r;
    if (length > 0) {
        p.carry.append(reinterpret_cast<const char*>(p.receiveBlock.data()), size_t(length));
        return 0;
    }
    // Nothing has arrived: a read of one byte waits for it, the others
    // running meanwhile.
    length = 1;
    const int32_t one = ReceiveOn(p.connection, p.receiveBlock.data(), &length, timeoutSeconds < 1 ? 1 : timeoutSeconds);
    if (one != 0) return one;
    if (length > 0) p.carry.append(reinterpret_cast<const char*>(p.receiveBlock.data()), size_t(length));
    // A 0 does not promise that the carry grew, so callers test the carry again after each call.
    return 0;
}

// The local time, converted once a second however many requests come in
// it (the conversion costs more than the rest of the log record).
const std::tm& LocalTimeNow() {
    // The initial -1 makes the first call convert. The reference returned is to this one shared
    // object, which the next conversion overwrites, so it is to be used at once and not kept.
    static std::time_t converted = -1;
    static std::tm local{};
    const std::time_t now = std::time(nullptr);
    if (now != converted) {
        localtime_r(&now, &local);
        converted = now;
    }
    return local;
}

// The whole record is reset first, so no host, user, status or length of an earlier request can
// show up in this one. The date array is day, month, year, hour, minute, second, the order
// FormatWebLogLine reads it in.
void StampLogRecord(WebRequestLogRecord& r, uint32_t peerAddress) {
    r = WebRequestLogRecord{};
    r.active = true;
    r.peerAddress = peerAddress;
    const std::tm& t = LocalTimeNow();
    const int16_t date[6] = {int16_t(t.tm_mday), int16_t(t.tm_mon + 1), int16_t(t.tm_year + 1900),
                             int16_t(t.tm_hour), int16_t(t.tm_min),     int16_t(t.tm_sec)};
    std::copy(std::begin(date), std::end(date), r.date);
    // The offset of the moment just converted (as GetGmtOffset gives it).
    r.gmtOffsetMinutes = int32_t(t.tm_gmtoff / 60);
}

// Must run while p.request still holds the header block, before ServeOneRequest swaps it into
// rawRequest. When there is no line end, npos loses to kMostRequestLine in min, so at most 255
// bytes are logged.
void OpenLogRecord(WebProcessState& p) {
    WebRequestLogRecord& r = p.context->logRecord;
    StampLogRecord(r, p.connection.peerAddress);
    const size_t lineEnd = p.request.find_first_of("\r\n");
    r.requestLine = p.request.substr(0, std::min(lineEnd, kMostRequestLine));
}

// Runs after the answer, because status and length are taken from the response header as the
// answer left it.
void CompleteLogRecord(WebProcessState& p) {
    VWebContext& c = *p.context;
    WebRequestLogRecord& r = c.logRecord;
    r.status = c.header.GetStatus();
    std::string user = c.GetUserName();
    // The log line separates its fields by spaces and its records by line feeds, so a user name
    // holding either would shift the fields or begin a false record. "Web User" is logged as
    // "Web_User".
    for (char& ch : user)
        if (ch == '\r' || ch == '\n' || ch == ' ') ch = '_';
    r.user = user;
    if (!p.response.empty() || p.answerSent) r.length = c.header.GetContentLength();
    if (gLog.fd >= 0 && r.active) WriteWebLogLine(r);
}

// The URL class decides whether the request is served here or by a session.
void ClassifyRequest(WebProcessState& p) {
    // Sets noContextMode: for GET and POST, 0 sends the request to ServeContextualRequest and any
    // other value has it served in this process. The value on entry is the setting, as
    // ServeOneRequest put it there.
    VWebContext& c = *p.context;
    const std::string url = c.GetUrlText();
    if (c.method == kMethodPost && StartsNoCase(url, "/Q7SOAP")) {
        c.soapFlag = true;
        p.noContextMode = 1;
        return;
    }
    if (c.method != kMethodGet && c.method != kMethodPost) {
        p.noContextMode = 1;
        return;
    }
    int32_t cls = UrlClassOf(url);
    // A "/cgi-bin/" anywhere in the URL overrides the class found from the URL, so such a request
    // is served here and not by a session.
    if (url.find("/cgi-bin/") != std::string::npos) cls = kUrlServer;
    switch (cls) {
        case kUrlStatic: p.noContextMode = 0; break;
        case kUrlMethod:
        case kUrlContextual:
        case kUrlRefresh: p.noContextMode = 0; break;
        case kUrlServer: p.noContextMode = 1; break;
        // An action URL goes to a session only when the request names a context process; with
        // contextProcess 0 it runs here.
        case kUrlAction: p.noContextMode = c.contextProcess == 0 ? 1 : 0; break;
        default:
            // The size test comes first because size() - 6 is unsigned: a URL of two characters
            // would otherwise give a huge offset, and substr would throw.
            if (url.size() >= 6 && EqualNoCase(std::string_view(url).substr(url.size() - 6), ".class")) {
                p.noContextMode = 1;
            } else if (url == "/") {
                if (TheWebSettings().noContextMode == 0) p.noContextMode = 0;
            } else {
                p.noContextMode = TheWebSettings().noContextMode;
            }
            break;
    }
    // Static contents of the server's own are served here in every mode.
    if (cls == kUrlStatic) p.noContextMode = 1;
}

// The answer is a header with no body, and the connection is not kept after it.
int16_t AnswerHead(WebProcessState& p) {
    VWebContext& c = *p.context;
    c.header.SetContentLength(0);
    c.header.WriteHeader(&p.response, &DatabaseName);
    c.keepAliveAsked = false;
    return SendResponseBuffer(p);
}

int16_t AnswerBadRequest(WebProcessState& p) {
    VWebContext& c = *p.context;
    c.header.SetStatus(400);
    c.header.SetContentLength(int64_t(std::strlen(kBadRequestBody)));
    c.header.WriteHeader(&p.response, &DatabaseName);
    p.response.append(kBadRequestBody);
    c.keepAliveAsked = false;
    return SendResponseBuffer(p);
}

// Turns the result of either way of serving into what is still owed to the client: a 401, a
// redirection or page, an error page, or nothing when the answer has already gone out.
void AnswerResult(WebProcessState& p, int16_t result, bool contextual) {
    VWebContext& c = *p.context;
    // Must be tested before the page step: the refusal comes with result 0, so the request would
    // otherwise pass for a successful one and be given a page.
    if (result == 0 && p.authPending) {
        p.authPending = false;
        c.header.SetStatus(401);
        c.keepAliveAsked = false;
        c.header.SetContentLength(0);
        c.header.WriteHeader(&p.response, &DatabaseName);
        SendResponseBuffer(p);
        return;
    }
    // What a method answered, or a page the router found for the page
    // writer.
    // (A contextual request's page handler has had its turn.)
    if (result == 0 && !p.answerSent && !contextual) result = HandleRedirectOrPage(p);
    // A page number of 0 means that no error page is due. answerSent is passed along because part
    // of an answer may already be on the connection.
    const int16_t page = ErrorPageForResult(result, p.answerSent);
    if (page != 0) SendErrorPage(p, page);
}

}  // namespace

bool ServerStopping() {
    const WebServerState& s = TheWebServerState();
    // The quitting hook may be unset, so it is tested before it is called.
    return s.stopping || s.stopRequested || (GetWebServerHooks().quitting && GetWebServerHooks().quitting());
}

bool ProcessAskedToEnd() {
    const taskuser* record = CurrentProcessRecord();
    return record != nullptr && record->stopRequested != 0;
}

std::map<int16_t, std::unique_ptr<WebProcessState>>& WebProcessTable() { return gProcesses; }

WebProcessState* WebProcessOf(int16_t process) {
    const auto it = gProcesses.find(process);
    return it == gProcesses.end() ? nullptr : it->second.get();
}

WebProcessState* CurrentWebProcess() { return WebProcessOf(int16_t(GetCurrentProcessNumber())); }

// An existing state under the same number is destroyed and replaced, so references to it must not
// be used afterwards.
WebProcessState& AddWebProcessState(int16_t process) {
    auto& slot = gProcesses[process];
    slot = std::make_unique<WebProcessState>();
    slot->number = process;
    return *slot;
}

void ForgetWebProcessState(int16_t process) { gProcesses.erase(process); }

// Both forms take bytes from p.carry first and leave there whatever follows the part asked for.
// For a body of 100 bytes of which 40 came with the header, only 60 more are awaited. p.request is
// cleared at the start, so a caller that needs its old contents must move them away first.
int32_t ReadRequestData(WebProcessState& p, std::string_view terminator, int64_t count, int32_t deadlineSeconds) {
    const int64_t most = TheWebSettings().maxRequestSize;
    p.request.clear();
    int32_t result = 0;
    if (count < 0) {
        // The header block: whole, within the cap and the deadline, or nothing.
        // The clock is read when a read must wait, from the first one on.
        int64_t until = -1;
        for (;;) {
            const size_t end = HeaderEnd(p.carry, terminator);
            if (end != std::string::npos) {
                if (int64_t(end) > most) {
                    result = kRequestTooLarge;
                    break;
                }
                if (end == p.carry.size()) {
                    // The usual case, nothing behind the block: the two
                    // buffers trade places and no bytes move.
                    p.request.swap(p.carry);
                    p.carry.clear();
                } else {
                    p.request.assign(p.carry, 0, end);
                    p.carry.erase(0, end);
                }
                break;
            }
            // Reached only while the end of the block is not in sight; without this test a client
            // that never sends the empty line would make the carry grow without limit.
            if (p.carry.size() > kMostHeaderBytes || int64_t(p.carry.size()) > most) {
                result = kRequestTooLarge;
                break;
            }
            // All reads of one header block share a single deadline, so data coming in drips does
            // not extend it. With 30 seconds and a first wait at second 100, until is 130, and a
            // read begun at second 112 may wait 18 seconds.
            int64_t left = deadlineSeconds;
            if (until < 0)
                until = NowSeconds() + deadlineSeconds;
            else
                left = until - NowSeconds();
            if (left <= 0) {
                result = kRequestTooSlow;
                break;
            }
            result = ReceiveMore(p, int32_t(left));
            if (result != 0) break;
        }
    } else if (count > most) {
        result = kRequestTooLarge;
    } else {
        while (int64_t(p.carry.size()) < count) {
            result = ReceiveMore(p, deadlineSeconds);
            if (result != 0) break;
        }
        // After a failed read the carry holds fewer than count bytes; p.request then gets those,
        // and the result tells the caller that the body is incomplete.
        const size_t taken = std::min(p.carry.size(), size_t(count));
        p.request = p.carry.substr(0, taken);
        p.carry.erase(0, taken);
    }
    // A failed read is kept as the send result too, so SendDataInBlocks sends nothing after it and
    // KeepAliveAllowed answers false.
    p.sendResult = result;
    return result;
}

int32_t SendData(WebProcessState& p, std::string_view data) {
    // Once a stop began nothing more goes out, and the caller is told.
    if (ServerStopping() || ProcessAskedToEnd()) {
        p.sendResult = kSendRefused;
        return p.sendResult;
    }
    if (data.empty()) return p.sendResult = 0;
    p.sendResult = SendOn(p.connection, reinterpret_cast<const uint8_t*>(data.data()), int32_t(data.size()));
    return p.sendResult;
}

// An earlier failure sticks: nothing is sent while sendResult is not 0, so several calls in a row
// can build one answer without testing each of them.
int32_t SendDataInBlocks(WebProcessState& p, std::string_view data) {
    if (p.sendResult != 0 || data.empty()) return p.sendResult;
    // The yield lets other processes run during a long answer. With a rate of 4 it comes after
    // blocks 8, 16 and so on; a rate of 0 turns it off. 20000 bytes go out as two blocks of 8192
    // and a rest of 3616, and the rest is not counted in blocksSent.
    const int32_t every = 2 * TheWebSettings().sendYieldRate;
    p.blocksSent = 0;
    while (data.size() >= size_t(kSendBlock) && p.sendResult == 0) {
        SendData(p, data.substr(0, size_t(kSendBlock)));
        data.remove_prefix(size_t(kSendBlock));
        ++p.blocksSent;
        if (every > 0 && p.blocksSent % every == 0) {
            ++p.yields;
            if (GetCurrentProcessNumber() != 0) YieldAbsolute();
        }
    }
    if (p.sendResult == 0 && !data.empty()) SendData(p, data);
    return p.sendResult;
}

int32_t SendFileData(WebProcessState& p, int fd, int64_t size) {
    if (ServerStopping() || ProcessAskedToEnd()) return p.sendResult = kSendRefused;
    const int32_t r = SendFileOn(p.connection, fd, 0, size);
    // kCannotSendFile is returned but not stored: it says only that this path is unavailable, and
    // as a sendResult it would block a caller that then sends the same bytes with
    // SendDataInBlocks.
    if (r != kCannotSendFile) p.sendResult = r;
    return r;
}

// A contextual request (noContextMode 0) never keeps its connection, nor does one whose read or
// send failed.
bool KeepAliveAllowed(const WebProcessState& p) {
    const WebSettings& s = TheWebSettings();
    return s.keepAlive != 0 && p.sendResult == 0 && !p.endAfterRequest && p.noContextMode != 0 && p.context &&
           p.context->keepAliveAsked && p.context->requestsOnConnection < s.keepAliveMaxRequests;
}

// The order matters: reset, read, open the log record, parse, classify, serve, answer, give the
// user's rights back, complete the log record. The state outlives the request, so a new
// per-request field needs its reset here, or it leaks into the next request.
bool ServeOneRequest(WebProcessState& p) {
    if (!p.context) p.context = std::make_unique<VWebContext>();
    VWebContext& c = *p.context;
    c.Reset();
    const WebSettings& settings = TheWebSettings();
    p.sendResult = 0;
    p.answerSent = false;
    p.authPending = false;
    p.targetProcess = -2;
    p.targetSerial = -2;
    p.pageFile.clear();
    p.routedPage = WebFile{};
    p.noContextMode = settings.noContextMode;
    p.homePage = HomePageOfRequest(settings.homePage);
    p.reply = WebCommandReply{};
    p.response.clear();
    // A request not read whole is closed without an answer.
    if (ReadRequestData(p, "\r\n\r\n", -1, settings.keepAliveTimeout) != 0) return false;
    // Only requests whose header came whole are counted and logged; the early return above skips
    // both, and the false makes WebProcessMain close the connection.
    ++MutableWebServerState().requestCount;
    OpenLogRecord(p);
    // The header text moves to rawRequest without a copy, which leaves p.request free for a body
    // read later by ReadRequestData.
    p.rawRequest.swap(p.request);
    p.request.clear();
    c.ParseRequest(p.rawRequest, FindProcessBySessionId);
    // Forcing this method makes the test for contextual serving fail and leads the switch to the
    // 400 answer.
    if (!c.parsedOK) c.method = kMethodUnparsed;
    int16_t result = 0;
    if (c.parsedOK) {
        ClassifyRequest(p);
        // ReadRequestData refuses a body over the maximum, so its bytes would stay on the
        // connection and be taken for the next request if the connection were kept.
        if (c.contentLength > settings.maxRequestSize) c.keepAliveAsked = false;
    }
    const std::string url = c.GetUrlText();
    if ((c.method == kMethodGet || c.method == kMethodPost) && p.noContextMode == 0) {
        result = ServeContextualRequest(p, url);
        AnswerResult(p, result, true);
    } else {
        const WebDynamicHooks& traces = GetWebDynamicHooks();
        if (traces.traceBegin) traces.traceBegin(WebTrace::kUrl, url);
        switch (c.method) {
            case kMethodGet: result = RouteGetRequest(p, url); break;
            case kMethodHead: AnswerHead(p); break;
            case kMethodUnparsed: AnswerBadRequest(p); break;
            default:
                if (c.soapFlag) {
                    result = ServeSoapRequest(p);
                } else {
                    int32_t readResult = 0;
                    result = RoutePostRequest(p, url, &readResult);
                }
                break;
        }
        // HEAD and unparsed requests have sent their answer inside the switch; going through
        // AnswerResult could add a second one.
        if (c.method != kMethodHead && c.method != kMethodUnparsed) AnswerResult(p, result, false);
        if (traces.traceEnd) traces.traceEnd(WebTrace::kUrl);
    }
    // Done for both ways of serving and before the next request can be read, so the rights taken
    // on for one request do not carry over to another on the same connection.
    EndWebRequestUser(p);
    CompleteLogRecord(p);
    return KeepAliveAllowed(p) && !ServerStopping() && !ProcessAskedToEnd();
}

// The outer loop takes one connection per turn, the inner one serves its requests until
// ServeOneRequest answers false. After that the process either ends or waits in the idle pool for
// another connection to be put into its state.
void WebProcessMain() {
    const int16_t self = int16_t(GetCurrentProcessNumber());
    WebProcessState* found = WebProcessOf(self);
    WebProcessState& p = found ? *found : AddWebProcessState(self);
    p.webProcess = true;
    p.targetProcess = -2;
    YieldAbsolute();
    const WebSettings& settings = TheWebSettings();
    while (p.connection.connection != 0) {
        if (!p.context) p.context = std::make_unique<VWebContext>();
        p.context->StartConnection();
        // Nothing of an earlier connection's calls reaches this one: not its
        // variables, nor the web-service client state (credentials) it left.
        EmptyProcessVariables();
        if (const taskuser* record = CurrentProcessRecord()) ReleaseProcessSoapClient(*record);
        while (ServeOneRequest(p)) {
        }
        if (p.sendResult != kConnectionLost) CloseOn(p.connection);
        p.connection = PendingWebConnection{};
        // Bytes left over belong to the connection just ended. Kept, they would be read as the
        // start of the next client's request.
        p.carry.clear();
        p.request.clear();
        p.response.clear();
        // clear() alone keeps the capacity, so a process that once sent a large answer would hold
        // that memory while idle.
        p.response.shrink_to_fit();
        // The idle pool.
        if (p.endAfterRequest || ServerStopping() || ProcessAskedToEnd() ||
            CountIdleWebProcesses() >= settings.maxIdleProcesses)
            break;
        // Clearing this flag is the signal to go on: whoever gives the process a new connection
        // fills in p.connection and clears it. The outer loop then tests the connection again and
        // ends if it is still 0.
        p.idleWaiting = true;
        p.idleSince = SchedulerTicks();
        while (p.idleWaiting && !ServerStopping() && !ProcessAskedToEnd()) {
            const uint64_t slept = SchedulerTicks();
            PutProcessToSleep(self, kIdleSleepTicks);
            YieldAbsolute();
            // Only a full, undisturbed sleep of 300 ticks leads on to the pool test; after an
            // early wake-up the loop conditions are simply checked again.
            if (!p.idleWaiting || SchedulerTicks() - slept < kIdleSleepTicks) continue;
            // The pool shrinks down to its minimum: with a minimum of 2, a process that finds 3
            // idle ends, and one that finds 2 sleeps again. A minimum of 0 lets the process end
            // after its first full sleep.
            if (CountIdleWebProcesses() > settings.minIdleProcesses || settings.minIdleProcesses == 0) break;
        }
        // A flag still set means that the wait ended through a stop or the shrinking of the pool,
        // and that no connection was handed over.
        if (p.idleWaiting) break;
    }
    p.idleWaiting = false;
    FlushWebLog();
    // Destroys the state p refers to, so p must not be used from here on.
    ForgetWebProcessState(self);
    EndCurrentProcess();
}

std::string FormatWebLogLine(const WebRequestLogRecord& r) {
    static constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The sign is printed separately, since division and remainder of a negative number would each
    // bring their own minus. An offset of -330 minutes gives '-', 5 and 30, printed as "-0530".
    const int32_t offset = r.gmtOffsetMinutes < 0 ? -r.gmtOffsetMinutes : r.gmtOffsetMinutes;
    // A month outside 1 to 12, as in a record never stamped, falls back to the first name instead
    // of indexing outside the table.
    const int month = r.date[1] >= 1 && r.date[1] <= 12 ? r.date[1] - 1 : 0;
    char when[64];
    std::snprintf(when, sizeof when, "[%02d/%s/%d:%02d:%02d:%02d %c%02d%02d]", r.date[0], kMonths[month], r.date[2],
                  r.date[3], r.date[4], r.date[5], r.gmtOffsetMinutes < 0 ? '-' : '+', offset / 60, offset % 60);
    std::string line = FormatIpAddress(r.peerAddress);
    // The "-" for an empty host or user keeps the number of fields the same in each line.
    line.append(" ").append(r.host.empty() ? "-" : r.host);
    line.append(" ").append(r.user.empty() ? "-" : r.user);
    line.append(" ").append(when);
    line.append(" \"").append(r.requestLine).append("\" ");
    line.append(std::to_string(r.status)).append(" ").append(std::to_string(r.length)).append("\n");
    return line;
}

void LogRefusedConnection(uint32_t peerAddress, int64_t length) {
    if (gLog.fd < 0) return;
    WebRequestLogRecord r;
    StampLogRecord(r, peerAddress);
    r.status = 503;
    r.length = length;
    WriteWebLogLine(r);
}

// Does not look at the file itself: the callers here test gLog.fd first, and a line added with no
// log open is dropped at the next flush.
void WriteWebLogLine(const WebRequestLogRecord& r) {
    gLog.buffer.append(FormatWebLogLine(r));
    if (gLog.buffer.size() >= kMostLogBuffer) FlushWebLog();
}

bool OpenWebLog(const std::string& path) {
    // Lines still buffered go to the log open until now, before its descriptor is replaced.
    CloseWebLog();
    // Only the server's account reads who asked for what.
    gLog.fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    // The mode given to open counts only when the file is created; this also narrows the rights of
    // a log that already existed.
    if (gLog.fd >= 0) ::fchmod(gLog.fd, 0600);
    return gLog.fd >= 0;
}

void FlushWebLog() {
    // One engine thread: a write here is never interleaved with another's.
    size_t done = 0;
    // write may take only part of the bytes, so the loop goes on from what is done. On an error
    // the rest is dropped by the clear below, so a full disk cannot make the buffer grow.
    while (gLog.fd >= 0 && done < gLog.buffer.size()) {
        const ssize_t n = ::write(gLog.fd, gLog.buffer.data() + done, gLog.buffer.size() - done);
        if (n <= 0) break;
        done += size_t(n);
    }
    gLog.buffer.clear();
}

void CloseWebLog() {
    // The flush needs the descriptor and so comes before the close. The -1 set afterwards makes a
    // second call harmless, which OpenWebLog relies on when no log is open.
    FlushWebLog();
    if (gLog.fd >= 0) ::close(gLog.fd);
    gLog.fd = -1;
}

}  // namespace web
