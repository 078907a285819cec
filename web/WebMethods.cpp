// Project methods called from the web and posted values (see WebMethods.h).
#include "web/WebMethods.h"

#include <algorithm>
#include <map>

#include "engine/process/Scheduler.h"
#include "language/values/VQ7Variables.h"
#include "platform/toolbox/Events.h"
#include "web/WebResponse.h"
#include "web/WebSettings.h"
#include "web/WebText.h"
#include "web/soap/PublishedMethods.h"
#include "web/soap/SoapServer.h"

namespace web {

namespace {

// Runs project and database methods for web requests: it settles which user a request runs as,
// stores posted values into process variables, then finds and runs the method. RunMethodForUrl,
// HandlePostedRequest and HandleConnectionRequest go through AuthorizeWebRequest first and report
// a refusal by setting authPending on the request's state. The user taken on there stays in force
// until EndWebRequestUser. Rights, users, database methods and logging are reached through
// WebDynamicHooks, whose entries may be null and are tested before each call. The refusal counts
// and the guest notice are shared by all requests and reset together by ForgetRefusedLogins.
constexpr size_t kMostWebCredential = 31;
constexpr size_t kMostMethodName = 31;
// Refused logins: from the third at an address on, a wait of one second
// doubling up to thirty.
constexpr int32_t kFreeRefusals = 2;
constexpr uint32_t kTicksPerSecond = 60;
constexpr uint32_t kMostDelaySeconds = 30;
constexpr int16_t kRefusedCode = 5;
constexpr int16_t kMissingCode = 4;
constexpr char kCompilerWeb[] = "COMPILER_WEB";

bool gGuestNoticeGiven = false;

// Refusals counted by peer address. A later good login does not lower the count; only
// ForgetRefusedLogins empties the map.
std::map<uint32_t, int32_t>& RefusedLogins() {
    static std::map<uint32_t, int32_t> refusals;
    return refusals;
}

void LogWebMethodLine(const std::string& line) {
    if (GetWebDynamicHooks().logLine) GetWebDynamicHooks().logLine(line);
}

// Counts the refusal before asking for the delay, so the current one is included: the third
// refusal from an address already waits. The wait happens here, which holds back the answer to
// this request.
void CountRefusal(WebProcessState& p, const std::string& user) {
    ++MutableWebServerState().counters[2];
    const uint32_t address = p.connection.peerAddress;
    ++RefusedLogins()[address];
    LogWebMethodLine("web server: refused login of \"" + user + "\" from " + FormatIpAddress(address));
    // Waits while other processes run.
    const uint32_t ticks = LoginDelayTicks(address);
    const uint32_t start = mac::TickCount();
    // The unsigned difference stays right when the tick counter wraps around. The loop also ends
    // early when the process is asked to end.
    while (ticks != 0 && mac::TickCount() - start < ticks && !ProcessAskedToEnd()) {
        // Sleeps at most 6 ticks at a time so that a request to end is noticed soon. The clock is
        // read again here and may have passed the end of the wait; the subtraction then wraps to a
        // huge number, which the minimum brings back to 6.
        PutProcessToSleep(int16_t(GetCurrentProcessNumber()), std::min<uint32_t>(ticks - (mac::TickCount() - start), 6));
        YieldAbsolute();
    }
}

// The default web user: only another user number than the Designer's or the
// Administrator's is honoured; unidentified requests otherwise run as a guest.
int16_t DefaultWebUser() {
    const WebDynamicHooks& h = GetWebDynamicHooks();
    const int32_t setting = TheWebSettings().defaultWebUser;
    // The range is tested before the cast to int16_t, so the hook never sees a truncated number. A
    // setting of 1 or less, or one above 32,767, gives the guest without asking the hook.
    if (setting <= 1 || setting > INT16_MAX || (h.isSuperUserNumber && h.isSuperUserNumber(int16_t(setting)))) {
        // Logged once, not at every request, until ForgetRefusedLogins clears the flag.
        if (!gGuestNoticeGiven) {
            gGuestNoticeGiven = true;
            LogWebMethodLine("web server: unidentified web requests run as a guest in no group (default web user " +
                             std::to_string(setting) + ")");
        }
        return kGuestUser;
    }
    return int16_t(setting);
}

// The order fixes what the database methods receive: $1 the URL, $2 the raw request, $3 the peer's
// address, $4 the local address, $5 the user, $6 the password.
std::vector<std::string> ConnectionParameters(WebProcessState& p, const std::string& url, const std::string& user,
                                              const std::string& password) {
    return {url, p.rawRequest, FormatIpAddress(p.connection.peerAddress), FormatIpAddress(p.connection.localAddress),
            user, password};
}

// Decides in three steps: check the credentials, take on the user, then let the authentication
// method, if there is one, have the last word. The method runs after becomeUser and so with the
// rights of the user just chosen. A false answer after that point does not undo the change of
// user.
bool CheckWebAuthentication(WebProcessState& p, const std::string& url) {
    const WebDynamicHooks& h = GetWebDynamicHooks();
    const WebSettings& s = TheWebSettings();
    // Both credentials are cut to 31 characters before they are checked or handed to the
    // authentication method; without a context both are empty.
    std::string user = p.context ? p.context->GetUserName().substr(0, kMostWebCredential) : std::string();
    std::string password = p.context ? p.context->GetPassword().substr(0, kMostWebCredential) : std::string();
    const bool method = h.hasDatabaseMethod && h.hasDatabaseMethod(kWebAuthenticationMethod);
    int16_t found = 0;
    bool acceptable = true;
    if (s.webPasswords != 0) {
        const bool databasePasswords = s.databasePasswords != 0 && h.passwordsApply && h.passwordsApply();
        // With no user name and no authentication method there is nothing to decide by, so the
        // request is refused. The exception is when database passwords are asked for but do not
        // apply: such a request goes on as the default web user.
        if (user.empty() && !method && !(s.databasePasswords != 0 && !databasePasswords)) return false;
        if (databasePasswords && !user.empty() && h.checkUser) {
            int16_t number = 0;
            const int32_t check = h.checkUser(user, password, &number);
            if (check > 0) {
                found = number;
                // A password the database has accepted is not passed on: the authentication method
                // then gets the user name with an empty $6.
                password.clear();
            } else if (check == 0) {
                // Only a wrong password for a known user is counted and delayed. An unknown user
                // (-1) leaves found at 0 and goes on to the test below, where only an
                // authentication method can still let it in.
                CountRefusal(p, user);
                return false;
            }
        }
        if (found == 0 && !method && !(user.empty() && s.databasePasswords != 0 && !databasePasswords)) return false;
    } else {
        // With web passwords off, credentials the browser sent are ignored and the authentication
        // method sees empty ones.
        user.clear();
        password.clear();
    }
    const int16_t runAs = found != 0 ? found : DefaultWebUser();
    // Without the becomeUser hook this refuses the request, whereas BecomeDefaultWebUser answers
    // true in that case.
    if (!h.becomeUser || !h.becomeUser(runAs)) return false;
    if (method && acceptable) {
        bool granted = true;
        if (h.traceBegin) h.traceBegin(WebTrace::kAuthenticationMethod, url);
        const int16_t error =
            h.runDatabaseMethod ? h.runDatabaseMethod(kWebAuthenticationMethod,
                                                      ConnectionParameters(p, url, user, password), &granted)
                                : int16_t(0);
        if (h.traceEnd) h.traceEnd(WebTrace::kAuthenticationMethod);
        // Error 2000 alone does not count as a failure; the method's $0 then still decides. Any
        // other error refuses the request whatever $0 was.
        if (error != 0 && error != 2000) return false;
        return granted;
    }
    return acceptable;
}

// Code 0 means that the method ran and left a run-time error, whose message is used; the two other
// codes pick a fixed text and ignore error.
std::string MethodErrorText(const std::string& text, int16_t code, int16_t error) {
    std::string message;
    if (code == kMissingCode)
        message = ApplicationString(29, 21);
    else if (code == kRefusedCode)
        message = ApplicationString(90, 31);
    else
        message = RuntimeErrorMessage(error);
    return "<!--" + text + "--> : " + message;
}

void SetStatusWord(int16_t status) {
    lang::SetProcessStatusWord(CurrentProcessRecord(), status);
    lang::UpdateOKVariable();
}

size_t FindBodyText(std::string_view body, std::string_view what, size_t from) {
    return from > body.size() ? std::string_view::npos : body.find(what, from);
}

}  // namespace

uint32_t LoginDelayTicks(uint32_t address) {
    const auto it = RefusedLogins().find(address);
    if (it == RefusedLogins().end() || it->second <= kFreeRefusals) return 0;
    // The exponent stops at 5, which keeps the shift small however high the count goes. Count 3
    // gives 1 second (60 ticks), 4 gives 2, 7 gives 16, and from 8 on 32 is cut to 30 seconds
    // (1800 ticks).
    const int32_t beyond = std::min(it->second - kFreeRefusals - 1, 5);
    return std::min<uint32_t>(uint32_t(1) << beyond, kMostDelaySeconds) * kTicksPerSecond;
}

void ForgetRefusedLogins() {
    RefusedLogins().clear();
    gGuestNoticeGiven = false;
}

bool BecomeDefaultWebUser(WebProcessState&) {
    const WebDynamicHooks& h = GetWebDynamicHooks();
    // Without users (no hook) there are no rights to lower.
    return !h.becomeUser || h.becomeUser(DefaultWebUser());
}

// A run-time error left pending from earlier work is cleared first.
bool AuthorizeWebRequest(WebProcessState& p) {
    lang::ClearPendingRuntimeError();
    const std::string url = p.context ? p.context->GetUrlText() : std::string();
    return CheckWebAuthentication(p, url);
}

void EndWebRequestUser(WebProcessState&) {
    if (GetWebDynamicHooks().dropUser) GetWebDynamicHooks().dropUser();
}

// Group 0 is open to everybody. For any other group a missing hook means no.
bool UserMayRun(const WebMethodInfo& method) {
    if (method.accessGroup == 0) return true;
    const WebDynamicHooks& h = GetWebDynamicHooks();
    return h.userInGroup && h.userInGroup(method.accessGroup);
}

// With resultText the outcome, errors included, is written as text for the caller; without it a
// failed login answers 0 and leaves authPending to speak for it. For "/Q7ACTION/MyMethod/abc?x=1"
// the method is "MyMethod" and its $1 is "/abc?x=1".
int16_t RunMethodForUrl(WebProcessState& p, const std::string& text, std::string* resultText, KeptMethodName* kept) {
    if (resultText) resultText->clear();
    int16_t code = 0;
    if (!AuthorizeWebRequest(p)) {
        p.authPending = true;
        code = kRefusedCode;
    }
    // The word ("Q7ACTION") and the method name; the query stays out of it.
    const std::string cut = text.substr(0, text.find('?'));
    // Skips a leading slash so that the next one found is the one after the word; text with or
    // without it is read alike.
    size_t at = cut.size() > 0 && cut[0] == '/' ? 1 : 0;
    const size_t word = cut.find('/', at);
    std::string name;
    // Stays at the end of the text when no slash follows the word, which makes the parameter
    // empty.
    size_t nameEnd = text.size();
    if (word != std::string::npos) {
        const size_t end = cut.find('/', word + 1);
        nameEnd = end == std::string::npos ? cut.size() : end;
        name = cut.substr(word + 1, nameEnd - word - 1);
    }
    // Decoded only after the split, so an encoded slash in the name does not end it. The cut to 31
    // characters counts decoded ones.
    name = UrlDecode(name).substr(0, kMostMethodName);
    WebMethodInfo method;
    if (code == 0) {
        method = kept ? FindWebMethod(name, *kept) : FindWebMethod(name);
        // A SOAP call reaches only methods offered as web services.
        const bool closed = p.soapRequest ? (method.attributes & kMethodOfferedAsWebService) == 0
                                          : (method.attributes & kMethodNotForWeb) != 0;
        if (method.number == 0 || closed)
            code = kMissingCode;
        else if (!UserMayRun(method))
            code = kRefusedCode;
    }
    if (code != 0) {
        // A method refused by its access group also answers kResultNotFound, since authPending is
        // set only by a failed login.
        if (resultText) *resultText = MethodErrorText(text, code, 0);
        // A refused login is answered with the request for credentials.
        return p.authPending && !resultText ? int16_t(0) : kResultNotFound;
    }
    if (p.soapRequest) {
        const int16_t failed = RunSoapMethod(p, method.number);
        if (resultText) *resultText = failed == 0 ? std::string() : MethodErrorText(text, 0, failed);
        return failed;
    }
    std::string result;
    // nameEnd was found in cut but is valid in text too, as cut is its beginning; taking the rest
    // from text keeps the query in the parameter.
    const int16_t error = RunProjectMethod(method.number, {text.substr(nameEnd)}, resultText ? &result : nullptr);
    if (resultText) *resultText = error == 0 ? result : MethodErrorText(text, 0, error);
    // A run-time error in the method shows only in resultText; unlike the SOAP path, the return
    // value stays 0.
    return 0;
}

// Does nothing when the structure has no such method or the user may not run it; an error it
// leaves is dropped.
void RunCompilerWebMethod(WebProcessState&) {
    const WebMethodInfo method = FindWebMethod(kCompilerWeb);
    if (method.number == 0 || !UserMayRun(method)) return;
    RunProjectMethod(method.number, {}, nullptr);
}

// An empty answer makes ParsePostedBody read the body as URL-encoded pairs. The value runs from
// the equals sign to the end of the line, at most 255 characters, without surrounding quotes:
// "boundary=XyZ" gives "XyZ".
std::string GetMultipartBoundary(std::string_view header) {
    const size_t type = header.find("\nContent-Type: multipart/form-data");
    if (type == std::string_view::npos) return {};
    const size_t equals = header.find('=', type);
    if (equals == std::string_view::npos) return {};
    const size_t end = header.find('\r', equals);
    if (end == std::string_view::npos) return {};
    std::string boundary(header.substr(equals + 1, std::min<size_t>(end - equals - 1, 255)));
    if (boundary.size() >= 2 && boundary.front() == '"' && boundary.back() == '"')
        boundary = boundary.substr(1, boundary.size() - 2);
    return boundary;
}

void ParsePostedBody(std::string body, const std::string& boundary, const PostedPair& pair) {
    while (!body.empty() && (body.back() == '\r' || body.back() == '\n' || body.back() == 0)) body.pop_back();
    if (boundary.empty()) {
        size_t start = 0;
        while (start < body.size()) {
            const size_t equals = body.find('=', start);
            if (equals == std::string::npos || equals == 0) return;
            std::string name = body.substr(start, equals - start);
            // Only the first dot is replaced at this point, before decoding.
            if (const size_t dot = name.find('.'); dot != std::string::npos) name[dot] = '_';
            const size_t amp = body.find('&', equals + 1);
            const size_t end = amp == std::string::npos ? body.size() : amp;
            pair(UrlDecodeToDatabase(name), UrlDecodeToDatabase(body.substr(equals + 1, end - equals - 1)), false);
            if (amp == std::string::npos) return;
            start = amp + 1;
        }
        return;
    }
    const std::string mark = "--" + boundary;
    size_t at = body.find(boundary);
    if (at == std::string::npos) return;
    static constexpr std::string_view kDisposition = "Content-Disposition: form-data; name";
    while (true) {
        // Steps over the boundary and the two characters after it, normally the line break.
        const size_t partStart = at + boundary.size() + 2;
        const size_t next = FindBodyText(body, boundary, partStart);
        // A part counts only when another boundary follows it, so the closing one ends the loop
        // and an unfinished last part is dropped.
        if (next == std::string::npos) return;
        // Searching back for the carriage return leaves out the line break and dashes before the
        // next boundary. When none lies within the part, the part is taken as empty.
        size_t partEnd = body.rfind('\r', next);
        if (partEnd == std::string::npos || partEnd < partStart) partEnd = partStart;
        const std::string_view part = std::string_view(body).substr(partStart, partEnd - partStart);
        const size_t headerEnd = part.find("\r\n\r\n");
        const size_t disposition = part.find(kDisposition);
        // The disposition must stand before the blank line that ends the headers; the same words
        // inside a posted value do not count.
        if (disposition != std::string_view::npos && (headerEnd == std::string_view::npos || disposition < headerEnd)) {
            const size_t file = part.find("; filename", disposition);
            const bool isFile = file != std::string_view::npos && (headerEnd == std::string_view::npos || file < headerEnd);
            const size_t q1 = part.find('"', disposition + kDisposition.size());
            const size_t q2 = q1 == std::string_view::npos ? q1 : part.find('"', q1 + 1);
            if (q2 != std::string_view::npos) {
                size_t value = q2 + 1;
                if (!isFile) {
                    while (value < part.size() && (part[value] == '\r' || part[value] == '\n')) ++value;
                } else {
                    while (value < part.size() && (part[value] == ';' || part[value] == ' ')) ++value;
                }
                // For a plain field the value starts after the blank line. For a file it starts
                // right after the name, so it still holds the file name and the part's other
                // headers: name="f"; filename="a.png" gives a value beginning with
                // filename="a.png". Neither is URL-decoded here.
                pair(std::string(part.substr(q1 + 1, q2 - q1 - 1)), std::string(part.substr(value)), isFile);
            }
        }
        at = next;
    }
}

void AssignPostedValue(const std::string& name, std::string value, bool) {
    // A visitor never sets the developer's HTML mark.
    if (!value.empty() && value[0] == 1) value.erase(0, 1);
    // OK is not stored as a variable but sets the process's status word: "OK=" gives 0, and any
    // other text, even "OK=0", gives 1.
    if (name == "OK") {
        SetStatusWord(value.empty() ? 0 : 1);
        return;
    }
    std::string variable;
    int32_t index = 0;
    if (!ReadPostedName(name, &variable, &index)) return;
    StorePostedValue(variable, index, value);
}

// The order matters: the status word is reset before a posted OK can set it, and nothing is stored
// before the request is authorized.
int16_t HandlePostedRequest(WebProcessState& p, const std::string& url, int16_t mode) {
    SetStatusWord(0);
    if (url.empty()) return -109;
    if (!AuthorizeWebRequest(p)) {
        p.authPending = true;
        return 0;
    }
    // Runs before the values are stored, because StorePostedValue converts to the type a variable
    // already has and makes an undefined one a text.
    RunCompilerWebMethod(p);
    const VWebContext& c = *p.context;
    const std::string boundary = GetMultipartBoundary(p.rawRequest);
    ParsePostedBody(c.GetFormData(), boundary,
                    [](const std::string& name, const std::string& value, bool file) {
                        AssignPostedValue(name, value, file);
                    });
    lang::UpdateOKVariable();
    // Both paths authorize again, so an authentication method runs a second time, now with the
    // posted variables set.
    if (mode == 1) return RunMethodForUrl(p, url, nullptr);
    return HandleConnectionRequest(p, url);
}

int16_t HandleConnectionRequest(WebProcessState& p, const std::string& url) {
    const WebDynamicHooks& h = GetWebDynamicHooks();
    // Tested before authorizing, so a structure without a connection method answers not found
    // rather than asking for credentials.
    if (!h.hasDatabaseMethod || !h.hasDatabaseMethod(kWebConnectionMethod)) return kResultNotFound;
    if (!AuthorizeWebRequest(p)) {
        p.authPending = true;
        return 0;
    }
    RunWebConnectionMethod(p, url);
    return 0;
}

// Does not authorize by itself; the caller must have settled the user. The method gets an empty
// user and password, and an error it leaves is not reported.
void RunWebConnectionMethod(WebProcessState& p, const std::string& url) {
    const WebDynamicHooks& h = GetWebDynamicHooks();
    if (!h.hasDatabaseMethod || !h.hasDatabaseMethod(kWebConnectionMethod)) return;
    if (h.traceBegin) h.traceBegin(WebTrace::kConnectionMethod, url);
    if (h.runDatabaseMethod) h.runDatabaseMethod(kWebConnectionMethod, ConnectionParameters(p, url, {}, {}), nullptr);
    if (h.traceEnd) h.traceEnd(WebTrace::kConnectionMethod);
}

}  // namespace web
