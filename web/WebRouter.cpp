// The router and the built-in pages (see WebRouter.h).
#include "web/WebRouter.h"

#include "forms/misc/HttpDates.h"
#include "web/PageCache.h"
#include "web/WebFiles.h"
#include "web/WebResponse.h"
#include "web/WebSessions.h"
#include "web/WebSettings.h"
#include "web/soap/Wsdl.h"

namespace web {

namespace {

// A url shorter than p compares unequal, so callers need no length check. Case counts: "/q7blank"
// does not match "/Q7BLANK".
bool Prefix(const std::string& url, std::string_view p) { return url.compare(0, p.size(), p) == 0; }
bool Contains(const std::string& url, std::string_view p) { return url.find(p) != std::string::npos; }

// The length has to be in the header before WriteHeader puts the header into p.response. The body
// is appended behind it, so one SendResponseBuffer sends both.
int16_t SendWhole(WebProcessState& p, std::string_view body) {
    VWebContext& c = *p.context;
    c.header.SetContentLength(int64_t(body.size()));
    c.header.WriteHeader(&p.response, &DatabaseName);
    p.response.append(body);
    return SendResponseBuffer(p);
}

int16_t SendTestPage(WebProcessState& p) {
    VWebContext& c = *p.context;
    std::string agent;
    c.GetRequestField("User-Agent", &agent);
    std::string body = "Date: " + forms::MakeHttpDate() + "\r\n";
    body.append("Server: ").append(kServerName).append("\r\n");
    body.append("User-Agent:").append(agent).append(" @ ").append(FormatIpAddress(p.connection.peerAddress));
    body.append("\r\n");
    c.header.SetField("Pragma", "no-cache", true);
    c.header.SetField("Content-Type", "text/plain", true);
    return SendWhole(p, body);
}

int16_t SendBlankPage(WebProcessState& p) {
    static constexpr std::string_view kBlank =
        "<HTML>\r\n<HEAD>\r\n<TITLE>\r\n&nbsp;\r\n</TITLE>\r\n</HEAD>\r\n<BODY>\r\n</BODY>\r\n</HTML>\r\n";
    // Pins the page to 78 bytes: an edit of the text stops the build until this number is changed
    // with it.
    static_assert(kBlank.size() == 78);
    p.context->header.SetField("Content-Type", "text/html;Charset=ISO-8859-1", true);
    return SendWhole(p, kBlank);
}

// Only a user whose password checks may read the statistics when the
// database asks for passwords.
bool StatisticsAllowed(WebProcessState& p) {
    const WebServerHooks& h = GetWebServerHooks();
    // Without the hook, or when it answers false, the statistics are open to everybody.
    if (!h.passwordsNeeded || !h.passwordsNeeded()) return true;
    VWebContext& c = *p.context;
    // With passwords asked for but no checkUser hook, check is -1 and nobody gets in. Only a
    // result above 0 lets the user through.
    const int32_t check = h.checkUser ? h.checkUser(c.GetUserName(), c.GetPassword()) : -1;
    if (check < 0) ++MutableWebServerState().counters[2];
    return check > 0;
}

// Static pages: the URL cut at "?" and "$".
int16_t RouteStatic(WebProcessState& p, const std::string& url) {
    // The first of either sign ends the name: "/a.htm?x=1$y" gives "/a.htm". With neither,
    // find_first_of returns npos and the whole url is kept.
    std::string name = url.substr(0, url.find_first_of("?$"));
    std::string mime;
    const uint32_t flags = GetFileType(name, &mime);
    if ((flags & kTypeAlwaysExpanded) != 0) {
        // Opened as the page writer opens it (the open file is kept for it).
        WebFile file;
        // The name goes in without its leading "/". The test for empty is needed because substr(1)
        // on an empty string throws. A path marked unsafe takes the same way out as a file that
        // cannot be opened.
        if (OpenWebFile(name.substr(name.empty() ? 0 : 1), &file) != 0 || p.context->unsafePath)
            return HandleConnectionRequest(p, url);
        p.pageFile = name;
        // Nothing is sent here: the 0 goes back with pageFile and the open file, now owned by p,
        // left for the caller to write the page.
        p.routedPage = std::move(file);
        return 0;
    }
    // With bucketResource set, only images are still looked up as static files.
    if (TheWebServerState().bucketResource && (flags & kTypeImage) == 0) return HandleConnectionRequest(p, url);
    // A PHP file is never sent as it stands. It counts as not found, which leads to
    // HandleConnectionRequest below.
    const int16_t r = (flags & kTypePhp) == 0 ? SendStaticFile(p, name, flags, mime) : kResultNotFound;
    // Sent, out of memory and the codes from -10051 to -10000 are final; -10002, for example, is
    // returned at once. After any other result HandleConnectionRequest gets its turn with the
    // uncut url.
    if (r == 0 || r == kResultNoMemory || (r <= -10000 && r >= -10051)) return r;
    const int16_t handled = HandleConnectionRequest(p, url);
    // r is not 0 here, so a 0 from the handler does not hide the static result.
    return handled != 0 ? handled : r;
}

}  // namespace


// The tests run from special to general and the first match decides. url is taken by value because
// the home page may be appended to it.
int16_t RouteGetRequest(WebProcessState& p, std::string url) {
    p.answerSent = false;
    VWebContext& c = *p.context;
    // Looked for anywhere in the url and before the "/Q7" names, so "/Q7BLANK/cgi-bin/x" also goes
    // to the gateway.
    if (Contains(url, "/cgi-bin/")) return RunGateway(p, "GET");
    if (Prefix(url, "/Q7")) {
        if (Prefix(url, "/Q7SSI")) return SendErrorPage(p, kPageForbidden);
        if (Prefix(url, "/Q7ImgField/")) return SendPictureField(p, url);
        // 6 is the index of the "/" after "/Q7Bin", which SendBinaryFile skips: "/Q7Bin/a/b.gif"
        // names the file "a/b.gif".
        if (Prefix(url, "/Q7Bin/")) return SendBinaryFile(p, url, 6);
        if (url == "/Q7WSDL" || Prefix(url, "/Q7WSDL/"))
            return TheWebSettings().soapOn != 0 ? SendWsdlDocument(p) : kResultNotFound;
        if (Prefix(url, "/Q7WEBTEST")) return SendTestPage(p);
        if (Prefix(url, "/Q7BLANK")) return SendBlankPage(p);
        // A GET that carries form data is handled like a post. The last argument is 0 here and 1
        // for "/Q7ACTION/", the same pair RoutePostRequest passes.
        if (Prefix(url, "/Q7CGI/") || Prefix(url, "/Q7CGI?"))
            return c.GetFormData().empty() ? HandleConnectionRequest(p, url) : HandlePostedRequest(p, url, 0);
        if (Prefix(url, "/Q7ACTION/"))
            return c.GetFormData().empty() ? RunMethodForUrl(p, url, nullptr) : HandlePostedRequest(p, url, 1);
    }
    if (!url.empty() && url.back() == '/') {
        if (!p.homePage.empty()) {
            // With the home page "index.htm", "/docs/" becomes "/docs/index.htm" and goes on to
            // the static files.
            url.append(p.homePage);
        } else {
            const int16_t r = HandleConnectionRequest(p, url);
            if (r != 0) return r;
            return 0;
        }
    }
    // A "/Q7" name that matched nothing above also ends up here and is looked up as a file.
    if (!Prefix(url, "/Q7STATS") && !Prefix(url, "/Q7HTMLSTATS") && !Prefix(url, "/Q7CACHECLEAR"))
        return RouteStatic(p, url);
    if (!StatisticsAllowed(p)) {
        // The 0 is no sent answer: authPending tells the caller that a login is wanted.
        p.authPending = true;
        return 0;
    }
    // Done before the page is built, so the figures shown are those after the call.
    if (Prefix(url, "/Q7CACHECLEAR")) CacheApplySettings();
    SendStatisticsPage(p, Prefix(url, "/Q7HTMLSTATS"));
    return 0;
}

int16_t RoutePostRequest(WebProcessState& p, const std::string& url, int32_t* readResult) {
    p.answerSent = false;
    VWebContext& c = *p.context;
    *readResult = 0;
    if (c.contentLength >= 1) {
        *readResult = ReadRequestData(p, "\r\n", c.contentLength, TheWebSettings().keepAliveTimeout);
        // The bytes read are left in p.request. A moved-from string has no certain content, hence
        // the clear that follows.
        c.body = std::move(p.request);
        p.request.clear();
        // A body not read whole leaves the connection out of step.
        if (*readResult != 0) c.keepAliveAsked = false;
    }
    // Tested after the read, so that the body of a refused url does not stay on the connection in
    // front of the next request.
    if (Prefix(url, "/Q7SSI")) return kResultNotFound;
    if (Contains(url, "/cgi-bin/")) return RunGateway(p, "POST");
    if (*readResult != 0) return int16_t(*readResult == kRequestTooLarge ? kResultNoMemory : -10002);
    return HandlePostedRequest(p, url, Prefix(url, "/Q7ACTION/") ? 1 : 0);
}

void SendStatisticsPage(WebProcessState& p, bool html) {
    const WebServerState& s = TheWebServerState();
    const PageCache& cache = ThePageCache();
    int32_t count = 0;
    int32_t percent = 0;
    cache.Statistics(&count, &percent);
    std::vector<std::pair<std::string, uint32_t>> pages;
    // Cache entries are numbered from 1, and the first number without an entry ends the list.
    for (int32_t n = 1;; ++n) {
        std::string name;
        uint32_t hits = 0;
        if (!cache.EntryAt(n, &name, &hits)) break;
        if (html && (GetFileType(name, nullptr) & kTypePage) == 0) continue;
        pages.emplace_back(name, hits);
    }
    const std::string folder = WebFolder().native();
    std::string body = "Web server statistics\r\n\r\n";
    body.append("Requests served: ").append(std::to_string(s.requestCount)).append("\r\n\r\n");
    // counters[0] grows in StartWebConnection and counters[1] at the end of WebSessionMain.
    body.append("Context processes started: ").append(std::to_string(s.counters[0])).append("\r\n");
    body.append("Context processes ended: ").append(std::to_string(s.counters[1])).append("\r\n\r\n");
    body.append("Refused logins: ").append(std::to_string(s.counters[2])).append("\r\n\r\n");
    body.append("Page cache in use: ").append(std::to_string(percent)).append(" %\r\n");
    // With html set only page files are counted, while the percentage above still covers the whole
    // cache.
    body.append("Pages in the cache: ").append(std::to_string(html ? int32_t(pages.size()) : count));
    body.append("\r\n\r\n");
    body.append("Page\tHits\r\n");
    for (const auto& [name, hits] : pages) {
        // Names relative to the web folder: its place on disk stays unsaid.
        std::string shown = name.compare(0, folder.size(), folder) == 0 ? name.substr(folder.size()) : name;
        body.append(shown).append("\t").append(std::to_string(hits)).append("\r\n");
    }
    VWebContext& c = *p.context;
    c.header.SetField("Content-Type", "text/plain", true);
    c.header.SetField("Pragma", "no-cache", true);
    c.header.SetExpires(-1, true);
    SendWhole(p, body);
}

}  // namespace web
