// Contextual web sessions (see WebSessions.h). Every process is a fiber of
// the one engine thread: the hand-over needs no lock, only the order of the
// words it sets (the poster waits until the session waits, writes the
// request, clears the session's wait flag and waits until the session has
// served it) and wake-ups, so that neither side polls.
#include "web/WebSessions.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>

#include "database/security/SecurityManager.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"
#include "engine/process/SchedulerControl.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/VQ7Variables.h"
#include "web/HttpHeader.h"
#include "web/WebCommands.h"
#include "web/WebFiles.h"
#include "web/WebFilters.h"
#include "web/WebLanguage.h"
#include "web/WebMethods.h"
#include "web/WebProvider.h"
#include "web/WebResponse.h"
#include "web/WebServer.h"
#include "web/WebSettings.h"
#include "web/WebText.h"

namespace web {

namespace {

constexpr size_t kMostSessionMethodName = 31;
constexpr size_t kMostSessionCredential = 31;
// The language's "process asked to stop" error, cleared after a request.
constexpr int16_t kStopError = -1000;
// A waiting side sleeps this long between checks when nobody wakes it.
constexpr uint32_t kNapTicks = 60;
// The name of session processes, followed by the id.
constexpr int16_t kProcessNameList = 401;
constexpr int16_t kSessionNameItem = 2;

int16_t Self() { return int16_t(GetCurrentProcessNumber()); }

void Nap(uint32_t ticks) {
    PutProcessToSleep(Self(), ticks);
    YieldAbsolute();
}

bool SessionStopping() { return ServerStopping() || ProcessAskedToEnd(); }

// The session of that process while it is still the one of that id.
WebProcessState* SessionOfId(int32_t process, int32_t id) {
    WebProcessState* t = SessionOf(process);
    return t && t->session.sessionId == id ? t : nullptr;
}

void AbortSession(int32_t process) {
    WebProcessState* t = SessionOf(process);
    if (!t) return;
    t->session.aborted = true;
    t->session.waitFlag = 0;
    PutProcessToSleep(int16_t(process), 0);
}

// The session for this web process alone; false when another holds it
// past the wait, or it is gone.
bool AcquireContextProcess(int32_t process) {
    const uint64_t start = SchedulerTicks();
    for (;;) {
        WebProcessState* t = SessionOf(process);
        if (!t) return false;
        const int16_t owner = t->session.owner;
        if (owner == 0 || owner == Self() || !IsProcessAlive(owner)) {
            t->session.owner = Self();
            return true;
        }
        if (SchedulerTicks() - start >= kMostOwnerWaitTicks || SessionStopping()) return false;
        Nap(1);
    }
}

void ReleaseContextProcess(int32_t process) {
    if (WebProcessState* t = SessionOf(process); t && t->session.owner == Self()) t->session.owner = 0;
}

// Hands a request to the session and waits until it has served it.
bool PostToSession(WebProcessState& p, int32_t process, int16_t kind, int16_t method,
                   std::vector<std::string> values) {
    WebProcessState* t = SessionOf(process);
    if (!t) return false;
    const int32_t id = t->session.sessionId;
    // Until the session waits for a request.
    while ((t = SessionOfId(process, id)) != nullptr && t->session.waitFlag == 0 && !t->session.aborted &&
           !SessionStopping())
        Nap(1);
    if (!t || t->session.aborted || t->session.waitFlag == 0) return false;
    t->session.requestKind = kind;
    t->session.requestMethod = method;
    t->session.requestValues = std::move(values);
    t->session.requestBody = p.context ? p.context->body : std::string();
    t->session.handing = Self();
    t->rawRequest = p.rawRequest;
    t->session.requestAccepted = 1;
    t->session.waitFlag = 0;
    PutProcessToSleep(int16_t(process), 0);
    while ((t = SessionOfId(process, id)) != nullptr && t->session.requestAccepted != 0) Nap(kNapTicks);
    return t != nullptr;
}

// A path segment of url from `at` (a leading "/" skipped); at moves past it.
std::string ReadUrlSegment(std::string_view url, size_t* at) {
    size_t i = *at;
    if (i < url.size() && url[i] == '/') ++i;
    const size_t end = std::min(url.find('/', i), url.size());
    *at = end;
    return std::string(url.substr(i, end - i));
}

bool HasWord(std::string_view segment, std::string_view word) {
    if (word.size() > segment.size()) return false;
    for (size_t i = 0; i + word.size() <= segment.size(); ++i)
        if (EqualNoCase(segment.substr(i, word.size()), word)) return true;
    return false;
}

// A digest of a password under a key drawn once: a session keeps what it
// compares a later request's password with, not the password.
uint64_t PasswordDigest(std::string_view password) {
    static const uint64_t key = [] {
        uint64_t k = 0;
        if (::getrandom(&k, sizeof k, 0) != ssize_t(sizeof k)) k = 0x9E3779B97F4A7C15ull;
        return k;
    }();
    // FNV-1a over the key's bytes and the password's.
    uint64_t h = 0xCBF29CE484222325ull;
    const auto mix = [&h](uint8_t b) { h = (h ^ b) * 0x100000001B3ull; };
    for (int i = 0; i < 8; ++i) mix(uint8_t(key >> (8 * i)));
    for (const char c : password) mix(uint8_t(c));
    for (int i = 0; i < 8; ++i) mix(uint8_t(key >> (8 * i)));
    return h;
}

// Only the client that made a session reaches it.
bool BelongsToClient(const WebProcessState& p, int32_t process) {
    const WebProcessState* t = SessionOf(process);
    if (!t || !p.context) return false;
    if (t->session.clientAddress != p.connection.peerAddress) return false;
    const std::string user = p.context->GetUserName().substr(0, kMostSessionCredential);
    if (user != t->session.clientUser) return false;
    if (PasswordDigest(p.context->GetPassword().substr(0, kMostSessionCredential)) != t->session.clientPassword)
        return false;
    const WebSettings& s = TheWebSettings();
    const WebDynamicHooks& h = GetWebDynamicHooks();
    if (user.empty() || s.webPasswords == 0 || s.databasePasswords == 0 || !h.passwordsApply ||
        !h.passwordsApply() || !h.checkUser)
        return true;
    // The password comes with every request: it must still be the user's.
    int16_t number = 0;
    return h.checkUser(user, p.context->GetPassword().substr(0, kMostSessionCredential), &number) > 0;
}

// The location of url in the session: its path, the suffix, its query.
std::string SessionLocation(const WebProcessState& p, const std::string& url) {
    const size_t query = url.find('?');
    std::string path = url.substr(0, query);
    std::string out = EncodeAddressPath(path);
    if (out.empty() || out.back() != '/') out.push_back('/');
    out.append("%23%23").append(GetContextSuffix(p));
    if (query != std::string::npos) out.append(url.substr(query));
    return out;
}

int16_t SendRedirection(WebProcessState& p, const std::string& location) {
    VWebContext& c = *p.context;
    c.header.SetStatus(302);
    c.keepAliveAsked = false;
    c.header.SetField("Location", location, true);
    c.header.SetContentLength(0);
    c.header.WriteHeader(&p.response, &DatabaseName);
    return SendResponseBuffer(p);
}

// The request's page serial against the session's: in step, both grow; an
// earlier page is allowed back to the session's limit; any other answers
// page 44, and the request goes on.
bool CheckPageSerial(WebProcessState& p, bool allowEarlier) {
    if (p.targetProcess == -2) return true;
    WebProcessState* t = SessionOf(p.targetProcess);
    if (!t) return true;
    int32_t& mine = p.context->pageSerial;
    WebSessionFields& s = t->session;
    if (mine == s.pageSerial || (allowEarlier && s.backLimit != -1 && mine >= s.backLimit)) {
        ++mine;
        ++s.pageSerial;
    } else {
        SendErrorPage(p, kPageOutOfSequence);
    }
    return true;
}

// The method the segment after `at` names, if the session's user may run
// it from a URL; 0 otherwise.
int16_t SessionMethod(WebProcessState& p, std::string_view url, size_t* at) {
    const std::string name = ReadUrlSegment(url, at).substr(0, kMostSessionMethodName);
    const WebMethodInfo method = FindWebMethod(name);
    if (method.number == 0 || (method.attributes & kMethodNotForWeb) != 0) return 0;
    if (method.accessGroup != 0) {
        PrivilegeSwitcher rights(p.targetProcess);
        if (!rights.Switched() || !UserMayRun(method)) return 0;
    }
    return method.number;
}

// "Q7Method/M/rest": M runs in the session with $1 the rest.
int16_t PostMethodRequest(WebProcessState& p, const std::string& url, size_t at) {
    const std::string path = url.substr(0, url.find('?'));
    const int16_t method = SessionMethod(p, path, &at);
    if (method == 0) return kResultNotFound;
    std::vector<std::string> values;
    if (at < url.size()) values.push_back(url.substr(at));
    PostToSession(p, p.targetProcess, kRequestUrlMethod, method, std::move(values));
    return 0;
}

// The file a rewritten link names after its keyword's segment: the path
// within the web folder ("_/" marks one written from the folder's top).
std::string SessionFileOf(const std::string& url, size_t at) {
    const std::string path = url.substr(0, url.find('?'));
    if (at >= path.size()) return {};
    std::string file = path.substr(at + (path[at] == '/' ? 1 : 0));
    if (file.starts_with("_/")) file.erase(0, 2);
    return file;
}

// "Q7file/page": the session's next page is that file of the web folder.
void HandOverUrlToContext(WebProcessState& p, const std::string& url, size_t at) {
    WebProcessState* t = SessionOf(p.targetProcess);
    if (!t) return;
    t->pageFile = SessionFileOf(url, at);
    PostToSession(p, p.targetProcess, kRequestPageFile, 0, {});
}

}  // namespace

int16_t SendBinaryFile(WebProcessState& p, const std::string& url, size_t at) {
    const std::string file = SessionFileOf(url, at);
    return file.empty() ? int16_t(kResultNotFound) : SendStaticFile(p, file);
}

namespace {

int16_t DispatchContextKeyword(WebProcessState& p, const std::string& url) {
    WebProcessState* t = SessionOf(p.targetProcess);
    if (t) t->session.requestPending = true;
    if (url == "/") {
        if (!t) return -1;
        if (!t->pageFile.empty() || t->reply.dataReady || t->reply.hasRedirection) return 0;
        if (p.homePage.empty()) {
            // No page to show and no menu bar: the session has nothing.
            SendErrorPage(p, kPageNoMenuBar);
            AbortSession(p.targetProcess);
            return 0;
        }
        t->session.redirectLocation = "/Q7Home/%23%23" + GetContextSuffix(p);
        return 0;
    }
    size_t at = 0;
    const std::string segment = ReadUrlSegment(url.substr(0, url.find('?')), &at);
    int16_t result = 0;
    if (HasWord(segment, "Q7Home")) {
        if (!t) {
            result = -1;
        } else {
            result = p.homePage.empty() ? int16_t(kResultNotFound) : SendPageFile(p, p.homePage);
            if (result != 0) result = SendErrorPage(p, kPageNoMenuBar);
        }
    }
    if (HasWord(segment, "Q7Method") || HasWord(segment, "Q7Methnc")) {
        if (!t) return -1;
        CheckPageSerial(p, true);
        return PostMethodRequest(p, url, at);
    }
    if (HasWord(segment, "Q7ACTION")) {
        if (!t) return -1;
        t->session.redirectLocation = url;
        return 0;
    }
    if (HasWord(segment, "Q7file")) {
        if (!t) return -1;
        CheckPageSerial(p, true);
        HandOverUrlToContext(p, url, at);
        return 0;
    }
    if (HasWord(segment, "Q7frame")) {
        if (!t) return -1;
        const std::string file = SessionFileOf(url, at);
        return file.empty() ? int16_t(kResultNotFound) : SendPageFile(p, file);
    }
    if (HasWord(segment, "Q7Bin")) return SendBinaryFile(p, url, at);
    return result;
}

int16_t HandleContextGet(WebProcessState& p, const std::string& url, bool newlyStarted, bool redirectFirst) {
    if (newlyStarted && redirectFirst) return SendRedirection(p, SessionLocation(p, url));
    if (!AcquireContextProcess(p.targetProcess)) return -1;
    ApplyRequestFilter(p);
    const VWebContext& c = *p.context;
    if (HasWord(url, "Q7METHOD") && !c.GetFormData().empty()) {
        // The values are the session's.
        BorrowedContext borrowed(p.targetProcess);
        const std::string boundary = GetMultipartBoundary(p.rawRequest);
        ParsePostedBody(c.GetFormData(), boundary, [](const std::string& name, const std::string& value,
                                                      bool file) { AssignPostedValue(name, value, file); });
    }
    const int16_t result = DispatchContextKeyword(p, url);
    ReleaseContextProcess(p.targetProcess);
    return result;
}

int16_t PostToContextProcess(WebProcessState& p, const std::string& url) {
    size_t at = 0;
    const std::string path = url.substr(0, url.find('?'));
    const std::string segment = ReadUrlSegment(path, &at);
    // The posted form of a data-entry page needs the session's form.
    if (HasWord(segment, "Q7dataentry")) return kResultNotFound;
    CheckPageSerial(p, true);
    int16_t method = 0;
    if (HasWord(segment, "q7method")) {
        method = SessionMethod(p, path, &at);
        if (method == 0) return kResultNotFound;
    }
    PostToSession(p, p.targetProcess, kRequestPostedForm, method, {});
    return 0;
}

int16_t HandleContextPost(WebProcessState& p, const std::string& url) {
    if (!AcquireContextProcess(p.targetProcess)) return -1;
    ApplyRequestFilter(p);
    ReleaseContextProcess(p.targetProcess);
    VWebContext& c = *p.context;
    if (c.contentLength >= 1) {
        const int32_t read = ReadRequestData(p, "\r\n", c.contentLength, TheWebSettings().keepAliveTimeout);
        c.body = std::move(p.request);
        p.request.clear();
        if (read != 0) {
            c.keepAliveAsked = false;
            return int16_t(read == kRequestTooLarge ? kResultNoMemory : kConnectionLost);
        }
    }
    if (!AcquireContextProcess(p.targetProcess)) return -1;
    const int16_t result = PostToContextProcess(p, url);
    ReleaseContextProcess(p.targetProcess);
    return result;
}

// The session's side of one handed request.
void ServeSessionRequest(WebProcessState& s) {
    s.reply = WebCommandReply{};
    // The session's methods see this request's header, form and body.
    s.context->Reset();
    s.context->ParseRequest(s.rawRequest);
    s.context->body = std::move(s.session.requestBody);
    s.session.requestBody.clear();
    const int16_t method = s.session.requestMethod;
    switch (s.session.requestKind) {
        case kRequestMenuMethod:
            if (method > 0) RunProjectMethod(method, {}, nullptr);
            break;
        case kRequestUrlMethod:
            if (method > 0) RunProjectMethod(method, s.session.requestValues, nullptr);
            break;
        case kRequestPostedForm: {
            const std::string boundary = GetMultipartBoundary(s.rawRequest);
            ParsePostedBody(s.context->GetFormData(), boundary,
                            [](const std::string& name, const std::string& value, bool file) {
                                AssignPostedValue(name, value, file);
                            });
            lang::UpdateOKVariable();
            if (method > 0) RunProjectMethod(method, {}, nullptr);
            break;
        }
        default: break;
    }
    if (lang::PendingRuntimeError() == kStopError) lang::ClearPendingRuntimeError();
    s.session.requestMethod = 0;
    s.session.requestValues.clear();
}

// Waits for the next request up to the session's time-out: true when one
// was handed over.
bool WaitForWebRequest(WebProcessState& s) {
    const uint32_t timeout = uint32_t(std::max<int32_t>(TheWebSettings().sessionTimeout, 1));
    s.session.requestKind = 0;
    s.session.requestAccepted = 0;
    s.session.waitFlag = 1;
    const uint64_t start = SchedulerTicks();
    while (s.session.waitFlag != 0 && !s.session.aborted && !SessionStopping()) {
        const uint64_t waited = SchedulerTicks() - start;
        if (waited >= timeout) break;
        Nap(uint32_t(std::min<uint64_t>(timeout - waited, kNapTicks * 10)));
    }
    if (s.session.waitFlag != 0) {
        // Timed out or stopped: "OK" tells the session's code.
        s.session.waitFlag = 0;
        lang::SetProcessStatusWord(CurrentProcessRecord(), 0);
        lang::UpdateOKVariable();
        s.session.aborted = true;
        return false;
    }
    return !s.session.aborted;
}

void WakeHandingProcess(WebProcessState& s) {
    const int16_t handing = s.session.handing;
    s.session.handing = 0;
    if (handing > 0 && IsProcessAlive(handing)) PutProcessToSleep(handing, 0);
}

}  // namespace

PrivilegeSwitcher::PrivilegeSwitcher(int32_t process) {
    if (process < 1 || process > INT16_MAX || !IsProcessAlive(int16_t(process))) return;
    const int16_t self = Self();
    if (process == self) return;
    taskuser* target = GetProcessRecordByNumber(int16_t(process));
    taskuser* own = GetProcessRecordByNumber(self);
    VSecurityToken* token = ProcessToken(target);
    // A process of no token would lend the rights of no user at all.
    if (own == nullptr || token == nullptr) return;
    token->Retain();
    own_ = own;
    savedToken_ = own->securityToken;
    own->securityToken = token->RegistryId();
    savedNoYield_ = GetNoYieldSwitch();
    SetNoYieldSwitch(true);
}

PrivilegeSwitcher::~PrivilegeSwitcher() {
    if (own_ == nullptr) return;
    VSecurityToken* borrowed = VSecurityToken::FromRegistryId(own_->securityToken);
    own_->securityToken = savedToken_;
    if (borrowed) borrowed->Release();
    SetNoYieldSwitch(savedNoYield_);
}

bool ServesContextProcess(const WebProcessState& p) { return p.noContextMode == 0 && p.targetProcess > 0; }

WebProcessState* SessionOf(int32_t process) {
    if (process < 1 || process > INT16_MAX || !IsProcessAlive(int16_t(process))) return nullptr;
    WebProcessState* t = WebProcessOf(int16_t(process));
    return t && t->session.isSession && t->session.sessionId != 0 ? t : nullptr;
}

int32_t FindProcessBySessionId(int64_t id) {
    if (id == 0 || id == -2) return int32_t(id);
    for (auto& [number, p] : WebProcessTable())
        if (p->session.isSession && p->session.sessionId == id && IsProcessAlive(number)) return number;
    return 0;
}

int32_t DrawSessionId() {
    for (;;) {
        uint32_t bits = 0;
        uint8_t* at = reinterpret_cast<uint8_t*>(&bits);
        size_t got = 0;
        while (got < sizeof bits) {
            const ssize_t n = ::getrandom(at + got, sizeof bits - got, 0);
            if (n > 0) got += size_t(n);
            else if (n < 0 && errno != EINTR) return 0;
        }
        const int32_t id = int32_t(bits & 0x7FFFFFFF);
        if (id != 0 && FindProcessBySessionId(id) == 0) return id;
    }
}

std::string GetContextSuffix(const WebProcessState& p) {
    if (p.session.isSession)
        return std::to_string(p.session.sessionId) + "." + std::to_string(p.session.pageSerial);
    const int32_t page = p.context ? p.context->pageSerial : 0;
    return std::to_string(p.targetSerial) + "." + std::to_string(page);
}

int32_t StartWebConnection(WebProcessState& p, const std::string& url) {
    const std::string name = ApplicationString(kProcessNameList, kSessionNameItem);
    const int16_t n = LaunchWebProcess(&WebSessionMain, name.empty() ? "Web session" : name.c_str(),
                                       kWebSessionKind);
    if (n <= 0) {
        lang::SetPendingRuntimeError(kResultNoMemory);
        return 0;
    }
    ++MutableWebServerState().counters[0];
    // The new process may have run to its first yield already.
    WebProcessState* s = WebProcessOf(n);
    if (!s) s = &AddWebProcessState(n);
    s->number = n;
    s->session.isSession = true;
    s->rawRequest = p.rawRequest;
    s->connection.peerAddress = p.connection.peerAddress;
    s->connection.localAddress = p.connection.localAddress;
    s->session.url = url;
    s->session.clientAddress = p.connection.peerAddress;
    s->session.clientUser = p.context ? p.context->GetUserName().substr(0, kMostSessionCredential) : std::string();
    s->session.clientPassword =
        PasswordDigest(p.context ? p.context->GetPassword().substr(0, kMostSessionCredential) : std::string());
    s->session.handing = Self();
    s->session.handedOver = true;
    PutProcessToSleep(n, 0);
    return n;
}

void WebSessionMain() {
    const int16_t self = Self();
    WebProcessState* found = WebProcessOf(self);
    WebProcessState& s = found ? *found : AddWebProcessState(self);
    s.number = self;
    s.webProcess = true;
    s.noContextMode = 0;
    s.targetProcess = self;
    s.session.isSession = true;
    const uint32_t timeout = uint32_t(std::max<int32_t>(TheWebSettings().sessionTimeout, 1));
    const uint64_t start = SchedulerTicks();
    while (!s.session.handedOver && !SessionStopping() && SchedulerTicks() - start < timeout) Nap(kNapTicks);
    s.session.sessionId = DrawSessionId();
    s.session.pageSerial = 0;
    s.targetSerial = s.session.sessionId;
    s.homePage = HomePageOfRequest(TheWebSettings().homePage);
    s.context = std::make_unique<VWebContext>();
    s.context->ParseRequest(s.rawRequest);
    lang::ClearPendingRuntimeError();
    bool granted = s.session.handedOver && s.session.sessionId != 0 && !SessionStopping() && AuthorizeWebRequest(s);
    if (granted) {
        // The session's code runs for the web: no dialog waits for anyone.
        s.session.requestAccepted = 1;
        RunWebConnectionMethod(s, s.session.url);
        s.session.requestAccepted = 0;
        if (lang::PendingRuntimeError() == kStopError) lang::ClearPendingRuntimeError();
    } else {
        s.session.authPending = true;
    }
    s.session.ready = true;
    WakeHandingProcess(s);
    // A refusal waits until the receiving process has taken it.
    const uint64_t refused = SchedulerTicks();
    while (s.session.authPending && s.session.sessionId != 0 && !SessionStopping() &&
           SchedulerTicks() - refused < timeout)
        Nap(kNapTicks);
    while (granted && !s.session.aborted && !SessionStopping()) {
        if (!WaitForWebRequest(s)) break;
        ServeSessionRequest(s);
        s.session.requestAccepted = 0;
        WakeHandingProcess(s);
    }
    s.session.aborted = true;
    s.session.requestAccepted = 0;
    WakeHandingProcess(s);
    ++MutableWebServerState().counters[1];
    EndWebRequestUser(s);
    ForgetWebProcessState(self);
    EndCurrentProcess();
}

int16_t ServeContextualRequest(WebProcessState& p, std::string url) {
    VWebContext& c = *p.context;
    int32_t target = c.contextProcess;
    // A session named by another client is not theirs: they get their own.
    if (target > 0 && !BelongsToClient(p, target)) target = 0;
    const bool methodUrl = UrlClassOf(url) == kUrlMethod;
    bool newlyStarted = false;
    if (target == 0) {
        const bool room = MayCreateWebProcess();
        if (room) target = StartWebConnection(p, url);
        if (target <= 0) {
            p.targetProcess = -2;
            SendErrorPage(p, kPageNoContext);
            // A provider's connection: the provider hears why.
            if (p.connection.component == kProviderComponent && TheWebServerState().provider)
                NotifyConnectionProvider(p.connection.connection, room ? kResultNoMemory : 0);
            return 0;
        }
        newlyStarted = true;
        c.method = kMethodGet;
        if (!methodUrl) url = "/";
    }
    p.targetProcess = target;
    WebProcessState* t = SessionOf(target);
    p.targetSerial = t ? t->session.sessionId : -2;
    if (newlyStarted) {
        // Until the session has decided who it serves.
        WebProcessState* s = WebProcessOf(int16_t(target));
        while (s && !s->session.ready && IsProcessAlive(int16_t(target))) {
            Nap(kNapTicks);
            s = WebProcessOf(int16_t(target));
        }
        t = SessionOf(target);
        p.targetSerial = t ? t->session.sessionId : -2;
        // A new session's pages count from its own first page.
        if (t) c.pageSerial = t->session.pageSerial;
        if (!t || t->session.authPending) {
            // Refused: this process answers 401, and the session ends.
            p.authPending = t != nullptr;
            if (t) {
                t->session.authPending = false;
                PutProcessToSleep(int16_t(target), 0);
            }
            p.targetProcess = p.targetSerial = -2;
            if (!p.authPending) SendErrorPage(p, kPageNoContext);
            return 0;
        }
    }
    int16_t result = 0;
    if (c.method == kMethodGet)
        result = HandleContextGet(p, url, newlyStarted, methodUrl);
    else
        result = c.contextProcess > 0 ? HandleContextPost(p, url) : int16_t(kResultNotFound);
    if (result == 0 && !p.authPending)
        result = HandleContextPage(p, url, 0);
    else if (result != 0 && result != kResultNotFound && p.targetProcess > 0)
        AbortSession(p.targetProcess);
    return result;
}

int16_t HandleContextPage(WebProcessState& p, const std::string& url, int32_t startError) {
    if (p.answerSent) return 0;
    WebProcessState* t = p.targetProcess > 0 ? SessionOf(p.targetProcess) : nullptr;
    if (!t) return int16_t(startError == -2 ? -2 : startError > 0 ? -3 : 0);
    const int32_t process = p.targetProcess;
    if (!AcquireContextProcess(process)) return -1;
    int16_t result = 0;
    if (!t->session.redirectLocation.empty()) {
        const std::string location = std::move(t->session.redirectLocation);
        t->session.redirectLocation.clear();
        result = SendRedirection(p, location);
        // An action addressed to the session ends it.
        if (url != "/") AbortSession(process);
    } else if (t->reply.hasRedirection) {
        t->reply.hasRedirection = false;
        result = SendRedirection(p, t->reply.redirection);
    } else if (t->reply.dataReady) {
        t->reply.dataReady = false;
        const std::string data = std::move(t->reply.data);
        const std::string mime = t->reply.mimeType;
        t->reply.data.clear();
        if (t->session.backLimit == -1) t->session.backLimit = t->session.pageSerial;
        result = SendPageText(p, data, mime);
    } else if (!t->pageFile.empty()) {
        if (t->session.backLimit == -1) t->session.backLimit = t->session.pageSerial;
        const std::string page = std::move(t->pageFile);
        t->pageFile.clear();
        result = SendPageFile(p, page);
    } else {
        if (t->session.backLimit == -1) t->session.backLimit = t->session.pageSerial;
        result = p.homePage.empty() ? int16_t(kResultNotFound) : SendPageFile(p, p.homePage);
        if (result != 0) result = SendErrorPage(p, kPageNoMenuBar);
    }
    ReleaseContextProcess(process);
    return result;
}

}  // namespace web
