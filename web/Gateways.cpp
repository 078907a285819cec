// The CGI variables, CGI programs and Perl scripts, and the gateway
// dispatch of the router (see Gateways.h).
#include "web/Gateways.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "toolbox/system/VProcessLauncher.h"
#include "web/WebFiles.h"
#include "web/WebMethods.h"
#include "web/WebResponse.h"
#include "web/WebSettings.h"
#include "web/WebText.h"

namespace web {

namespace {

int32_t gGatewayTimeout = 30;
uint32_t gEnvironmentCount = 0;

constexpr char kServerSoftware[] = "Q7_Netlark_D/2004";
constexpr size_t kMostTranslatedPath = 511;
constexpr int32_t kStatusMissing = 404;
constexpr int32_t kStatusForbidden = 403;
constexpr int32_t kStatusNoOutput = 500;
constexpr int32_t kStatusBadGateway = 502;
constexpr int32_t kStatusTimedOut = 504;

// Header names become variable names only when they are plain tokens.
bool PlainHeaderName(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(uint8_t(c)) != 0 || c == '-' || c == '_';
    });
}

std::string VariableName(std::string_view prefix, std::string_view name, std::string_view toUnderscore) {
    std::string out(prefix);
    for (const char c : name) {
        if (toUnderscore.find(c) != std::string_view::npos)
            out.push_back('_');
        else
            out.push_back(char(std::toupper(uint8_t(c))));
    }
    return out;
}

std::string LocalDate() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[121];
    const size_t n = std::strftime(text, sizeof text, "%A, %d-%b-%Y %H:%M:%S %Z", &local);
    return std::string(text, n);
}

// The extra path's file, decoded once and kept inside the web folder.
std::string TranslatedPath(const std::string& pathInfo) {
    const std::filesystem::path& folder = WebFolder();
    if (folder.empty() || pathInfo.size() < 2) return {};
    const std::filesystem::path joined = (folder / pathInfo.substr(1)).lexically_normal();
    const std::string base = folder.lexically_normal().string();
    const std::string text = joined.string();
    if (text.compare(0, base.size(), base) != 0 || (text.size() > base.size() && text[base.size()] != '/' &&
                                                    base.back() != '/'))
        return {};
    return text.substr(0, kMostTranslatedPath);
}

std::string FindPerl() {
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!dirs.empty()) {
        const size_t colon = dirs.find(':');
        const std::string dir(dirs.substr(0, colon));
        dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
        if (dir.empty() || dir[0] != '/') continue;
        const std::string candidate = dir + "/perl";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

}  // namespace

int32_t GatewayTimeout() { return gGatewayTimeout; }
void SetGatewayTimeout(int32_t seconds) { gGatewayTimeout = seconds > 0 ? seconds : 30; }

void ScriptEnvironment::Add(std::string name, std::string value) {
    // A variable's text ends at its first NUL for a child.
    if (const size_t nul = value.find('\0'); nul != std::string::npos) value.resize(nul);
    pairs_.emplace_back(std::move(name), std::move(value));
}

ScriptEnvironment::ScriptEnvironment(WebProcessState& p, const GatewayRequest& request) {
    VWebContext& c = *p.context;
    const std::string address = FormatIpAddress(p.connection.localAddress);
    Add("GATEWAY_INTERFACE", "CGI/1.1");
    Add("DOCUMENT_NAME", std::filesystem::path(request.scriptFile).filename().string());
    Add("SERVER_SOFTWARE", kServerSoftware);
    Add("SERVER_PROTOCOL", c.version == kHttp11 ? "HTTP/1.1" : "HTTP/1.0");
    Add("SERVER_PORT", std::to_string(TheWebServerState().listeningPort));
    Add("SERVER_ADDR", address);
    Add("SCRIPT_NAME", request.scriptName);
    Add("DOCUMENT_URI", c.GetUrlText());
    Add("REQUEST_URI", c.GetUrlText());
    Add("SCRIPT_URL", request.scriptName);
    Add("SERVER_NAME", address);
    const bool secure = IsSecureConnection(p.connection);
    Add("SERVER_PORT_SECURE", secure ? "1" : "0");
    Add("REMOTE_ADDR", FormatIpAddress(p.connection.peerAddress));
    if (!request.forProgram) {
        Add("ALL_HTTP", p.rawRequest);
        Add("ALL_RAW", p.rawRequest);
    }
    Add("REQUEST_METHOD", request.method);
    if (!request.forProgram) Add("URL", c.GetUrlText());
    Add("QUERY_STRING", request.query);
    Add("PATH_INFO", request.pathInfo);
    if (!request.pathInfo.empty()) {
        const std::string translated = TranslatedPath(request.pathInfo);
        if (!translated.empty()) Add("PATH_TRANSLATED", translated);
    }
    std::string value;
    Add("CONTENT_LENGTH", c.GetRequestField("Content-length", &value) ? value : std::string("0"));
    Add("UNIQUE_ID", std::to_string(++gEnvironmentCount));
    Add("DATE_LOCAL", LocalDate());
    bool authorized = false;
    for (size_t i = 0; i < c.fields.names.size(); ++i) {
        const std::string& name = c.fields.names[i];
        const std::string& field = c.fields.values[i];
        if (strcasecmp(name.c_str(), "Authorization") == 0) {
            // The credentials themselves never reach the gateway.
            if (!c.GetUserName().empty()) {
                Add("AUTH_TYPE", "Basic");
                Add("REMOTE_USER", c.GetUserName());
                authorized = true;
            }
            continue;
        }
        if (strcasecmp(name.c_str(), "Proxy-Authorization") == 0 || strcasecmp(name.c_str(), "Proxy") == 0) continue;
        if (strcasecmp(name.c_str(), "Content-Type") == 0) {
            Add("CONTENT_TYPE", field);
            continue;
        }
        if (strcasecmp(name.c_str(), "Content-Length") == 0) continue;
        if (!PlainHeaderName(name)) continue;
        Add(VariableName("HTTP_", name, "-"), field);
    }
    if (!authorized) {
        Add("AUTH_TYPE", "");
        Add("REMOTE_USER", "");
    }
    posted_ = request.method == "POST";
    if (posted_) body_ = c.body;
    if (!c.body.empty()) {
        ParsePostedBody(c.body, GetMultipartBoundary(p.rawRequest),
                        [this](const std::string& name, const std::string& v, bool file) {
                            if (file || name.empty()) return;
                            std::string variable = VariableName("FORMVAR_", name, "=,");
                            if (std::all_of(variable.begin(), variable.end(), [](char ch) {
                                    return std::isalnum(uint8_t(ch)) != 0 || ch == '_';
                                }))
                                Add(std::move(variable), v);
                        });
    }
}

const std::string* ScriptEnvironment::GetValue(std::string_view name) const {
    const std::string_view key = name.substr(0, 40);
    for (auto it = pairs_.rbegin(); it != pairs_.rend(); ++it)
        if (std::string_view(it->first).substr(0, 40) == key) return &it->second;
    return nullptr;
}

std::vector<std::string> ScriptEnvironment::ChildEntries() const {
    std::vector<std::string> entries;
    // Only the search path of the server's own environment: the rest of it
    // is the server's business.
    if (const char* path = std::getenv("PATH")) entries.push_back(std::string("PATH=") + path);
    std::vector<std::string> seen;
    for (auto it = pairs_.rbegin(); it != pairs_.rend(); ++it) {
        if (std::find(seen.begin(), seen.end(), it->first) != seen.end()) continue;
        seen.push_back(it->first);
        entries.push_back(it->first + "=" + it->second);
    }
    return entries;
}

int32_t RunCgiProgram(const GatewayRequest& request, bool perl, const ScriptEnvironment& env, std::string* output) {
    output->clear();
    std::vector<std::string> words;
    if (perl) {
        const std::string interpreter = FindPerl();
        if (interpreter.empty()) return kStatusMissing;
        words = {interpreter, request.scriptFile};
    } else {
        words = {request.scriptFile};
    }
    VProcessLauncher launcher;
    launcher.SetWords(words);
    launcher.SetEnvironmentEntries(env.ChildEntries());
    launcher.SetNewProcessGroup(true);
    const std::string folder = std::filesystem::path(request.scriptFile).parent_path().string();
    launcher.SetWorkingFolderPath(folder);
    if (launcher.Launch(0) != 0) return kStatusMissing;
    // The body when posted, then one NUL byte in every case.
    std::string input = env.Posted() ? env.Body() : std::string();
    input.push_back('\0');
    if (!launcher.Exchange(input, output, nullptr, 0, GatewayTimeout())) {
        output->clear();
        return kStatusTimedOut;
    }
    return 0;
}

int16_t RunGateway(WebProcessState& p, const char* method) {
    VWebContext& c = *p.context;
    p.answerSent = false;
    const std::string& path = c.path;
    const size_t at = path.find("/cgi-bin/");
    if (at == std::string::npos || c.unsafePath) return SendErrorPage(p, kPageNotFound);
    GatewayRequest request;
    request.method = method;
    request.query = c.hasQuery ? c.rawQuery : std::string();
    const size_t scriptStart = at + 9;
    const size_t extra = path.find('/', scriptStart);
    request.scriptName = path.substr(0, extra);
    if (extra != std::string::npos) request.pathInfo = path.substr(extra);
    if (request.pathInfo.find("..") != std::string::npos || request.pathInfo.find("//") != std::string::npos)
        return SendErrorPage(p, kPageForbidden);
    std::filesystem::path file;
    if (ResolveWebFile(request.scriptName.substr(1), &file) != 0) return SendErrorPage(p, kPageNotFound);
    request.scriptFile = file.string();
    const uint32_t type = GetFileType(request.scriptName, nullptr);
    if (type != kTypeProgram && type != kTypeIsapi && type != kTypeScript) return SendErrorPage(p, kPageForbidden);
    request.forProgram = type != kTypeIsapi;
    const std::string scriptBase = request.scriptName.substr(scriptStart);
    const bool unparsed = scriptBase.size() >= 4 && scriptBase.compare(0, 4, "nph-") == 0;
    ScriptEnvironment env(p, request);
    std::string output;
    const int32_t status = type == kTypeIsapi ? CallIsapiExtension(request.scriptFile, env, &output)
                                              : RunCgiProgram(request, type == kTypeScript, env, &output);
    switch (status) {
        case 0: break;
        case kStatusMissing: return SendErrorPage(p, kPageNotFound);
        case kStatusForbidden: return SendErrorPage(p, kPageForbidden);
        case kStatusBadGateway: return SendErrorPage(p, kPageBadGateway);
        case kStatusTimedOut: return SendErrorPage(p, kPageGatewayTimeout);
        default: return SendErrorPage(p, kPageFailure);
    }
    if (output.empty()) return SendErrorPage(p, kPageFailure);
    if (unparsed || type == kTypeIsapi) {
        p.answerSent = true;
        c.keepAliveAsked = false;
        return int16_t(SendDataInBlocks(p, output));
    }
    const auto send = [&p](std::string_view piece) { return SendDataInBlocks(p, piece); };
    p.answerSent = true;
    int32_t r = c.RelayGeneratedOutput(output, false, send, DatabaseName());
    if (r == 0) r = c.FinishGeneratedOutput(send, DatabaseName());
    return int16_t(r);
}

}  // namespace web
