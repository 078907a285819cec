// The SOAP client's proxy settings and Basic authorization (see
// HttpProxy.h).
#include "web/soap/HttpProxy.h"

#include <cctype>
#include <cstdlib>

namespace web {

namespace {

// Turns the environment's proxy variables, or a ready server text, into one process-wide settings
// object, and decides which hosts go around the proxy. LoadProxySettings cuts each variable down
// to host:port and joins them into one server text, which ProxySettingsFrom takes apart again
// through ParseProxyServer, so both sources follow the same rules. The settings live in a function
// static shared by getter, setter and loader; the getter hands out a reference, so a later change
// shows through it. The Basic authorization value is built without touching that state.
ProxySettings& ProxyGlobals() {
    static ProxySettings settings;
    return settings;
}

std::string ProxyTrimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return std::string(text);
}

bool ProxyStartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(uint8_t(text[i])) != std::tolower(uint8_t(prefix[i]))) return false;
    return true;
}

// Decimal digits at the start, as the Pascal-string conversion reads them.
int32_t ProxyPortOf(const std::string& text, int32_t fallback) {
    int32_t value = 0;
    size_t i = 0;
    // The bound stops the loop once value reaches 100000, so the product cannot overflow:
    // "99999999" ends at 999999, which is above 65535 and gives the fallback. "8080x" gives 8080.
    for (; i < text.size() && std::isdigit(uint8_t(text[i])) && value < 100000; ++i) value = value * 10 + (text[i] - '0');
    return i == 0 || value > 65535 ? fallback : value;
}

}  // namespace

const ProxySettings& GetProxySettings() { return ProxyGlobals(); }
void SetProxySettings(const ProxySettings& settings) { ProxyGlobals() = settings; }

bool ParseProxyServer(std::string_view server, std::string_view scheme, std::string* host, std::string* port) {
    host->clear();
    port->clear();
    std::string_view kept = server;
    const std::string key = std::string(scheme) + "=";
    const size_t at = server.find(key);
    if (at != std::string_view::npos) {
        // With "http=p1:80;https=p2:3128" and the scheme "https" the key is found at 11, and the
        // cut at the next ";" leaves "p2:3128".
        kept = server.substr(at + key.size());
        kept = kept.substr(0, kept.find(';'));
    } else if (server.find('=') != std::string_view::npos || scheme != "http") {
        // Entries by scheme, none of this one.
        return false;
    }
    if (ProxyStartsWithNoCase(kept, "http://")) kept.remove_prefix(7);
    kept = kept.substr(0, kept.find('/'));
    const size_t colon = kept.find(':');
    *host = ProxyTrimmed(kept.substr(0, colon));
    *port = colon == std::string_view::npos ? std::string("80") : ProxyTrimmed(kept.substr(colon + 1));
    return !host->empty();
}

std::string ProxyEntryOfUrl(std::string_view url) {
    const std::string trimmed = ProxyTrimmed(url);
    std::string_view rest = trimmed;
    const size_t scheme = rest.find("://");
    if (scheme != std::string_view::npos) rest.remove_prefix(scheme + 3);
    rest = rest.substr(0, rest.find('/'));
    // Credentials of the proxy are not used (nothing here sends them).
    const size_t at = rest.rfind('@');
    // Searching from the end keeps an "@" inside a password with the credentials: "u:a@b@p1:80"
    // leaves "p1:80".
    if (at != std::string_view::npos) rest.remove_prefix(at + 1);
    return std::string(rest);
}

ProxySettings ProxySettingsFrom(std::string_view server, std::string_view bypass) {
    ProxySettings s;
    std::string host, port;
    if (ParseProxyServer(server, "http", &host, &port)) {
        s.proxyHost = host.substr(0, 255);
        s.proxyPort = ProxyPortOf(port, 80);
    }
    if (ParseProxyServer(server, "https", &host, &port)) {
        s.secureProxyHost = host.substr(0, 255);
        s.secureProxyPort = ProxyPortOf(port, 80);
    } else {
        // Also reached for a bare "p1:80", which ParseProxyServer accepts for "http" alone, so
        // that one proxy serves both kinds of target.
        s.secureProxyHost = s.proxyHost;
        s.secureProxyPort = s.proxyPort;
    }
    size_t start = 0;
    // The test is <= because start is one past the last separator: "a;" gives "a" and then an
    // empty entry, which IsProxyBypassed skips. An empty text gives no entry.
    while (start <= bypass.size() && !bypass.empty()) {
        size_t end = bypass.find_first_of(";,", start);
        if (end == std::string_view::npos) end = bypass.size();
        std::string entry = ProxyTrimmed(bypass.substr(start, end - start));
        // The environment's ".lab.test" stands for every host below it.
        if (entry.size() > 1 && entry[0] == '.') entry = "*" + entry;
        s.bypassList.push_back(entry);
        start = end + 1;
    }
    return s;
}

bool LoadProxySettings(const char* (*lookup)(const char* name)) {
    const auto get = [lookup](const char* name) -> std::string {
        const char* v = lookup ? lookup(name) : std::getenv(name);
        return v ? std::string(v) : std::string();
    };
    const auto either = [&get](const char* lower, const char* upper) {
        std::string v = get(lower);
        // A variable set to an empty text counts as missing, so the upper-case name is still
        // tried.
        return v.empty() ? get(upper) : v;
    };
    const std::string plain = ProxyEntryOfUrl(either("http_proxy", "HTTP_PROXY"));
    const std::string secure = ProxyEntryOfUrl(either("https_proxy", "HTTPS_PROXY"));
    std::string server;
    if (!plain.empty()) server = "http=" + plain;
    // Only an https entry gives "https=p2:3128", in which ParseProxyServer finds no "http" proxy,
    // so the plain host stays empty.
    if (!secure.empty()) server += (server.empty() ? "" : ";") + std::string("https=") + secure;
    ProxySettings s = ProxySettingsFrom(server, either("no_proxy", "NO_PROXY"));
    ProxyGlobals() = s;
    return !s.proxyHost.empty() || !s.secureProxyHost.empty();
}

bool MatchWildcardPattern(const char* text, const char* pattern) {
    // Up to the first "*" the pattern must match character by character, with nothing to fall back
    // on. A pattern that ends before the text fails here too.
    while (*text && *pattern != '*') {
        if (*pattern != *text && *pattern != '?') return false;
        ++text;
        ++pattern;
    }
    // mark is the pattern just after the latest "*", restart the next place in the text from which
    // to try it.
    const char* mark = nullptr;
    const char* restart = nullptr;
    while (*text) {
        if (*pattern == '*') {
            if (!*++pattern) return true;
            mark = pattern;
            restart = text + 1;
        } else if (*pattern == *text || *pattern == '?') {
            ++pattern;
            ++text;
        } else {
            if (!mark) return false;
            // The "*" takes in one more character and the rest is tried again. For "a.lab.test"
            // against "*.test", the first "." matches but "l" is not "t", so the search moves on
            // until the second "." fits.
            pattern = mark;
            text = restart++;
        }
    }
    while (*pattern == '*') ++pattern;
    return !*pattern;
}

bool IsProxyBypassed(std::string_view host, const std::vector<std::string>& bypassList) {
    const std::string target(host);
    for (const std::string& entry : bypassList) {
        if (entry.empty()) continue;
        std::string lower = entry;
        for (char& c : lower) c = char(std::tolower(uint8_t(c)));
        if (MatchWildcardPattern(target.c_str(), lower.c_str())) return true;
    }
    return false;
}

std::string Base64OneLine(std::string_view bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        // The uint8_t casts keep bytes above 127 from being sign-extended over their neighbours.
        // "a:b" packs to 0x613A62, whose four groups 24, 19, 41, 34 give "YTpi".
        const uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 | uint8_t(bytes[i + 2]);
        for (int shift = 18; shift >= 0; shift -= 6) out += kAlphabet[(v >> shift) & 63];
    }
    if (i < bytes.size()) {
        // One or two bytes are left: "a" becomes "YQ==" and "a:" becomes "YTo=", the missing low
        // bits being zero.
        const bool two = i + 1 < bytes.size();
        const uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 | (two ? uint32_t(uint8_t(bytes[i + 1])) << 8 : 0u);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += two ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string BasicAuthorizationValue(const char* user, const char* password) {
    if (!user) return {};
    std::string pair = std::string(user) + ":";
    // A null password still leaves the colon, so the user "a" alone is encoded as "a:".
    if (password) pair += password;
    return "Basic " + Base64OneLine(pair);
}

}  // namespace web
