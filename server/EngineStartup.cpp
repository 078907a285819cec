// The engine's start (see EngineStartup.h).
#include "server/EngineStartup.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "engine/core/NumberText.h"
#include "forms/context/ApplicationEventHandler.h"
#include "platform/toolbox/FileManager.h"
#include "platform/toolbox/FourCharCode.h"
#include "platform/toolbox/Resources.h"
#include "server/ApplicationMain.h"
#include "server/ServiceMode.h"
#include "server/ShellServices.h"
#include "server/WindowHandlers.h"
#include "xml/XmlLibraries.h"

namespace shell {

namespace {

EngineStartupState& EngineStartupStore() {
    static EngineStartupState state;
    return state;
}

std::string AsciiLowerCase(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

bool IsExtensionResourceFile(const std::filesystem::path& path) {
    if (AsciiLowerCase(path.extension().string()) == ".qxr") return true;
    OSType type = 0, creator = 0;
    bool stored = false;
    return mac::GetFileTypeAndCreator(path.c_str(), &type, &creator, &stored) == 0 && stored &&
           type == kExtensionResourceType;
}

std::string ExtensionsFolder(const std::string& programFolder) { return programFolder + "/" + kExtensionsFolderName; }

}  // namespace

const EngineStartupState& EngineStartup() { return EngineStartupStore(); }

std::vector<std::string> ExtensionResourceFiles(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // Sub-folders are skipped, whatever their names.
        if (!it->is_regular_file(ec)) continue;
        if (IsExtensionResourceFile(it->path())) names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const std::string la = AsciiLowerCase(a), lb = AsciiLowerCase(b);
        return la != lb ? la < lb : a < b;
    });
    return names;
}

void OpenEngineResourceFiles(const std::string& programFolder) {
    EngineStartupState& s = EngineStartupStore();
    const int16_t engine = mac::OpenResourceFile(programFolder + "/" + kEngineResourceFileName);
    if (engine != mac::kNoResFile) s.engineResFile = engine;
    const std::string folder = ExtensionsFolder(programFolder);
    const std::vector<std::string> names = ExtensionResourceFiles(folder);
    // Each file opened goes on top of the search chain: opened from the last
    // name to the first, the first name ends up searched first.
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        const int16_t ref = mac::OpenResourceFile(folder + "/" + *it);
        if (ref != mac::kNoResFile) s.engineResFile = ref;
    }
    if (s.engineResFile != mac::kNoResFile) mac::UseResFile(s.engineResFile);
}

void OpenHelpTextResFile(const std::string& programFolder) {
    EngineStartupState& s = EngineStartupStore();
    uint8_t name[256] = {};
    mac::GetListString(name, 2, 2);
    s.helpTextResFile = -1;
    if (name[0] == 0) return;
    std::string file(reinterpret_cast<const char*>(name + 1), name[0]);
    if (file.size() < 252) {
        const size_t dot = file.rfind('.');
        if (dot != std::string::npos && dot + 4 >= file.size()) file.erase(dot);
        file += ".rsr";
    }
    const std::string folder = ExtensionsFolder(programFolder);
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) return;
    s.helpTextResFile = OpenResFileWithRsrFallback(folder + "/" + file);
}

bool ParseHttpProxy(std::string_view text, std::string* host, int32_t* port) {
    if (const size_t scheme = text.find("://"); scheme != std::string_view::npos) text.remove_prefix(scheme + 3);
    if (const size_t at = text.rfind('@'); at != std::string_view::npos) text.remove_prefix(at + 1);
    if (const size_t slash = text.find('/'); slash != std::string_view::npos) text = text.substr(0, slash);
    *port = 80;
    std::string_view name = text;
    if (const size_t colon = text.rfind(':');
        colon != std::string_view::npos && text.find(']', colon) == std::string_view::npos) {
        name = text.substr(0, colon);
        const std::string_view digits = text.substr(colon + 1);
        int32_t value = 0;
        bool ok = !digits.empty() && digits.size() <= 5;
        for (const char c : digits) {
            if (c < '0' || c > '9') ok = false;
            value = value * 10 + (c - '0');
        }
        if (ok && value > 0 && value <= 65535) *port = value;
    }
    if (name.empty()) return false;
    host->assign(name);
    return true;
}

void InitEngine(const std::string& programFolder) {
    EngineStartupState& s = EngineStartupStore();
    if (s.started) return;
    s.started = true;
    InitServiceMode();
    // A library that cannot start leaves its commands without it; the
    // start goes on.
    xml::InitXmlLibraries();
    OpenEngineResourceFiles(programFolder);
    // The character pairs of the method editor's tips.
    if (design::ModuleTipsManager* tips = TipsManager()) {
        Handle pairs = mac::GetResource(mac::FourCharCode("w2mT"), 128);
        tips->SetTipsText(pairs ? std::span<const uint8_t>(mac::HandleData(pairs), size_t(mac::GetHandleSize(pairs)))
                                : std::span<const uint8_t>());
        if (pairs) mac::ReleaseResource(pairs);
    }
    RegisterWindowHandlers();
    s.readyMarker = kEngineReadyMarker;
    NumberTextState().realEpsilon = kRealEpsilon;
    forms::InitApplicationEventHandler();
    // The proxy of the HTTP client: the environment's, as every program here.
    const char* proxy = std::getenv("http_proxy");
    if (!proxy || !*proxy) proxy = std::getenv("HTTP_PROXY");
    std::string host;
    int32_t port = 80;
    if (proxy && ParseHttpProxy(proxy, &host, &port)) {
        s.httpProxyHost = host;
        s.httpProxyPort = port;
    }
}

void ResetEngineStartup() {
    xml::ResetXmlLibraries();
    ResetWindowHandlers();
    EngineStartupStore() = EngineStartupState{};
}

}  // namespace shell
