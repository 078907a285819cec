// The proxy the SOAP client's HTTP requests go through, and the Basic
// authorization field of its credentials. The proxy comes from the
// environment the server was started in (http_proxy, https_proxy,
// no_proxy), read once at start-up into the same settings a registry-style
// "http=host:port;https=host:port" server text and a ";" bypass list give.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace web {

struct ProxySettings {
    bool useProxy = true;
    // Empty: no proxy.
    std::string proxyHost;
    int32_t proxyPort = 80;
    // The proxy of https targets; the plain one when the server text names
    // none of its own.
    std::string secureProxyHost;
    int32_t secureProxyPort = 80;
    std::vector<std::string> bypassList;
};

// The process-wide settings, read at start-up.
const ProxySettings& GetProxySettings();
void SetProxySettings(const ProxySettings& settings);
// Reads the settings from the environment (getenv-like lookup; null: the
// process's own) into the globals; true when a proxy was found.
bool LoadProxySettings(const char* (*lookup)(const char* name) = nullptr);

// The host and port text of a server text: its "scheme=" entry when it has
// one (up to the next ";"), else the whole text for "http" (a server text
// of entries naming none of this scheme gives nothing); a leading
// "http://" dropped and the part after the host cut off; "80" without a
// port. False when nothing names a proxy.
bool ParseProxyServer(std::string_view server, std::string_view scheme, std::string* host, std::string* port);
// The environment's forms: a URL ("http://user@host:port/") or host:port,
// as the "host:port" of a server text; empty for none.
std::string ProxyEntryOfUrl(std::string_view url);

// The settings a server text and a bypass text give ("a;b", or the
// environment's "a,b"); reading the port as digits.
ProxySettings ProxySettingsFrom(std::string_view server, std::string_view bypass);

// A bypass entry (lower-cased) matches the host byte for byte with "*"
// and "?"; the host keeps its case.
bool IsProxyBypassed(std::string_view host, const std::vector<std::string>& bypassList);
// "*" any run of characters, "?" any one; text first, pattern second.
bool MatchWildcardPattern(const char* text, const char* pattern);

// "Basic " and the Base64 of "user:password" on one line; empty when the
// user is not given.
std::string BasicAuthorizationValue(const char* user, const char* password);
// Standard Base64 without line breaks.
std::string Base64OneLine(std::string_view bytes);

}  // namespace web
