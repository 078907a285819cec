// The web settings loader (see WebSettings.h).
#include "web/WebSettings.h"

#include <cstdlib>

#include "engine/core/ResourceValues.h"

namespace web {

namespace {

int32_t StructureLong(uint32_t type, int16_t id, int32_t defaultValue) {
    return ReadResourceLong(mac::ResType(type), id, defaultValue);
}

bool StructureText(uint32_t type, int16_t id, std::string* text) {
    uint8_t p[256] = {};
    if (ReadResourcePString(mac::ResType(type), id, p) != 0 || p[0] == 0) return false;
    text->assign(reinterpret_cast<const char*>(p + 1), p[0]);
    return true;
}

}  // namespace

void WebSettings::SetKeepAliveMaxRequests(int32_t value) {
    const int32_t v = std::abs(value);
    keepAliveMaxRequests = v < 4 ? 3 : v;
}

void WebSettings::SetSendYieldRate(int32_t value) {
    const int32_t v = std::abs(value);
    sendYieldRate = v > 4 ? 4 : v;
}

void WebSettings::ClampProcessCounts() {
    if (maxProcesses < 10) maxProcesses = 10;
    if (maxProcesses > 32000) maxProcesses = 32000;
    if (maxIdleProcesses > maxProcesses) {
        maxIdleProcesses = maxProcesses;
        if (minIdleProcesses > maxProcesses) minIdleProcesses = maxProcesses;
    }
}

WebSettings& TheWebSettings() {
    static WebSettings settings;
    return settings;
}

void ResetWebSettings() { TheWebSettings() = WebSettings(); }

void LoadWebSettings(const WebSettingsReader& given) {
    WebSettingsReader r = given;
    if (!r.readLong) r.readLong = &StructureLong;
    if (!r.readText) r.readText = &StructureText;
    WebSettings& s = TheWebSettings();
    const auto number = [&](const char (&type)[5], int16_t id, int32_t* into) {
        *into = r.readLong(FourCharCode(type), id, *into);
    };
    number("tim!", -1, &s.sessionTimeout);
    number("cset", -1, &s.charset);
    s.extendedChars = s.charset > 0 ? 1 : 0;
    number("xchr", -1, &s.extendedChars);
    number("cook", -1, &s.cookies);
    r.readText(FourCharCode("path"), -1, &s.webFolderPath);
    number("wvar", -1, &s.tagsInComments);
    number("wpgc", -1, &s.cacheSize);
    number("wpgo", -1, &s.cacheOn);
    number("wsla", -1, &s.removeLeadingSlash);
    r.readText(FourCharCode("hmpg"), -1, &s.homePage);
    number("wpas", -1, &s.databasePasswords);
    number("wpas", -2, &s.webPasswords);
    number("wgen", -1, &s.defaultWebUser);
    int32_t v = s.sslPort;
    number("sslP", -1, &v);
    s.SetSslPort(v);
    number("keAl", -1, &s.keepAlive);
    v = s.keepAliveMaxRequests;
    number("keMR", -1, &v);
    s.SetKeepAliveMaxRequests(v);
    number("keTI", -1, &s.keepAliveTimeout);
    v = s.sendYieldRate;
    number("wePR", -1, &v);
    s.SetSendYieldRate(v);
    number("wjsc", -1, &s.jsFieldChecks);
    number("wcgi", -1, &s.noContextMode);
    number("wlog", -1, &s.webLog);
    v = int32_t(s.listenAddress);
    number("webl", -1, &v);
    s.listenAddress = uint32_t(v);
    number("wprs", -1, &s.minIdleProcesses);
    number("wprs", -2, &s.maxIdleProcesses);
    number("wprs", -3, &s.maxProcesses);
    s.ClampProcessCounts();
    number("rmax", -1, &s.maxRequestSize);
    if (s.maxRequestSize < 0) s.maxRequestSize = 0;
    number("SOOK", -1, &s.soapOn);
    r.readText(FourCharCode("SOse"), -1, &s.soapService);
    r.readText(FourCharCode("SOna"), -1, &s.soapNamespace);
    r.readText(FourCharCode("SOpr"), -1, &s.soapPrefix);
    number("Q7Co", -1, &s.allowQ7Connect);
    number("eSSL", -1, &s.sslAllowed);
}

}  // namespace web
