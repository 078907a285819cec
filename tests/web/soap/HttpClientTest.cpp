// The SOAP client's proxy settings, bypass list and Basic field, and what
// its HTTP client makes of a URL (the request head it would send). The
// exchanges themselves are the program's tests (tests/program).
#include <gtest/gtest.h>

#include <cstring>

#include "web/soap/HttpClient.h"
#include "web/soap/HttpProxy.h"
#include "web/soap/SoapClient.h"
#include "web/soap/SoapRequestWriter.h"
#include "web/WebText.h"

namespace web {
namespace {

TEST(SoapClientProxy, TheServerTextGivesTheEntryOfEachScheme) {
    ProxySettings s = ProxySettingsFrom("http=p1:3128;https=p2:3129", "");
    EXPECT_EQ(s.proxyHost, "p1");
    EXPECT_EQ(s.proxyPort, 3128);
    EXPECT_EQ(s.secureProxyHost, "p2");
    EXPECT_EQ(s.secureProxyPort, 3129);
    s = ProxySettingsFrom("ftp=f:21;http=last:8080", "");
    EXPECT_EQ(s.proxyHost, "last");
    EXPECT_EQ(s.proxyPort, 8080);
    // https goes through the http proxy when it has none of its own.
    EXPECT_EQ(s.secureProxyHost, "last");
    s = ProxySettingsFrom("bare", "");
    EXPECT_EQ(s.proxyHost, "bare");
    EXPECT_EQ(s.proxyPort, 80);
    s = ProxySettingsFrom("http://h:81", "");
    EXPECT_EQ(s.proxyHost, "h");
    EXPECT_EQ(s.proxyPort, 81);
    EXPECT_TRUE(ProxySettingsFrom("ftp=f:21", "").proxyHost.empty());
    EXPECT_TRUE(ProxySettingsFrom("", "").proxyHost.empty());
}

TEST(SoapClientProxy, TheEnvironmentGivesTheSameSettings) {
    static const auto lookup = [](const char* name) -> const char* {
        if (std::strcmp(name, "http_proxy") == 0) return "http://user:secret@proxy.lab:3128/";
        if (std::strcmp(name, "HTTPS_PROXY") == 0) return "tunnel.lab:3129";
        if (std::strcmp(name, "no_proxy") == 0) return "*.lab.test, .clinic.test,exact";
        return nullptr;
    };
    ASSERT_TRUE(LoadProxySettings(lookup));
    const ProxySettings& s = GetProxySettings();
    EXPECT_EQ(s.proxyHost, "proxy.lab");
    EXPECT_EQ(s.proxyPort, 3128);
    EXPECT_EQ(s.secureProxyHost, "tunnel.lab");
    EXPECT_EQ(s.secureProxyPort, 3129);
    EXPECT_TRUE(IsProxyBypassed("a.lab.test", s.bypassList));
    EXPECT_TRUE(IsProxyBypassed("x.clinic.test", s.bypassList));
    EXPECT_TRUE(IsProxyBypassed("exact", s.bypassList));
    EXPECT_FALSE(IsProxyBypassed("A.LAB.TEST", s.bypassList));
    EXPECT_FALSE(IsProxyBypassed("lab.test.evil", s.bypassList));
    EXPECT_FALSE(LoadProxySettings([](const char*) -> const char* { return nullptr; }));
    SetProxySettings(ProxySettings());
}

TEST(SoapClientProxy, WildcardsMatchAsPatterns) {
    struct Case {
        const char* text;
        const char* pattern;
        bool match;
    };
    for (const Case& c : {Case{"abc", "a?c", true}, {"ac", "a?c", false}, {"", "?", false}, {"ab", "*b", true},
                          {"b", "?*b", false}, {"", "*", true}, {"abcbd", "a*bd", true}, {"Abc", "a*", false},
                          {"a", "", false}}) {
        EXPECT_EQ(MatchWildcardPattern(c.text, c.pattern), c.match) << c.text << " " << c.pattern;
    }
}

TEST(SoapClientProxy, BasicCredentialsAreOneUnbrokenLine) {
    EXPECT_EQ(BasicAuthorizationValue("u", "p"), "Basic dTpw");
    EXPECT_EQ(BasicAuthorizationValue("user", ""), "Basic dXNlcjo=");
    EXPECT_EQ(BasicAuthorizationValue(nullptr, "p"), "");
    const std::string user(60, 'u'), password(60, 'p');
    const std::string value = BasicAuthorizationValue(user.c_str(), password.c_str());
    EXPECT_EQ(value.find('\n'), std::string::npos);
    EXPECT_EQ(web::DecodeBase64(value.substr(6)), user + ":" + password);
}

TEST(SoapClientUrl, TheSchemeCountsAtTheStartOnly) {
    struct Case {
        const char* url;
        const char* host;
        int32_t port;
        bool secure;
        const char* line;
    };
    for (const Case& c : {
             Case{"http://u:p@127.0.0.1:8080/svc", "127.0.0.1", 8080, false, "POST /svc HTTP/1.1\r\n"},
             {"clinic.example", "clinic.example", 80, false, "POST / HTTP/1.1\r\n"},
             {"HTTPS://lab.example/a?b=http://x", "lab.example", 443, true, "POST /a?b=http://x HTTP/1.1\r\n"},
             {"lab.example/go?to=https://evil", "lab.example", 80, false, "POST /go?to=https://evil HTTP/1.1\r\n"},
         }) {
        HTTP http(c.url, false, false, false, true, "text/xml");
        EXPECT_EQ(http.Host(), c.host) << c.url;
        EXPECT_EQ(http.Port(), c.port) << c.url;
        EXPECT_EQ(http.Secure(), c.secure) << c.url;
        const std::string head = http.RequestHead(kHttpPost, 3);
        EXPECT_EQ(head.substr(0, head.find('\n') + 1), c.line) << c.url;
        EXPECT_NE(head.find("Content-Length: 3\r\n\r\n"), std::string::npos);
    }
    // Credentials of the URL: the field first, the host without them.
    HTTP http("http://u:p@127.0.0.1:8080/svc", false, false, false, true, nullptr);
    EXPECT_EQ(http.RequestFields().rfind("Authorization: Basic dTpw\r\nUser-Agent: ", 0), 0u) << http.RequestFields();
    EXPECT_NE(http.RequestFields().find("Host: 127.0.0.1\r\n"), std::string::npos);
}

TEST(SoapClientUrl, OnlyAHostOutsideTheBypassGoesThroughTheProxy) {
    ProxySettings s = ProxySettingsFrom("http=p1:3128", "*.lab.test");
    SetProxySettings(s);
    HTTP plain("http://remote.example:81/svc", false, false, false, true, nullptr);
    EXPECT_EQ(plain.ProxyHost(), "p1");
    EXPECT_EQ(plain.RequestHead(kHttpGet, 0).rfind("GET http://remote.example:81/svc HTTP/1.1\r\n", 0), 0u);
    // An https target keeps its path: it goes through a tunnel.
    HTTP secure("https://remote.example/svc", false, false, false, true, nullptr);
    EXPECT_EQ(secure.ProxyHost(), "p1");
    EXPECT_EQ(secure.RequestHead(kHttpGet, 0).rfind("GET /svc HTTP/1.1\r\n", 0), 0u);
    for (const char* direct : {"http://localhost/x", "http://127.0.0.1/x", "http://a.lab.test/x"})
        EXPECT_TRUE(HTTP(direct, false, false, false, true, nullptr).ProxyHost().empty()) << direct;
    EXPECT_EQ(HTTP("http://A.LAB.TEST/x", false, false, false, true, nullptr).ProxyHost(), "p1");
    s.useProxy = false;
    SetProxySettings(s);
    EXPECT_TRUE(HTTP("http://remote.example/x", false, false, false, true, nullptr).ProxyHost().empty());
    SetProxySettings(ProxySettings());
}

TEST(SoapClientNames, MethodAndParameterNamesAreChecked) {
    EXPECT_TRUE(IsValidSoapName("M"));
    EXPECT_TRUE(IsValidSoapName("m9_x"));
    EXPECT_FALSE(IsValidSoapName(""));
    EXPECT_FALSE(IsValidSoapName("9M"));
    EXPECT_FALSE(IsValidSoapName("a b"));
    EXPECT_EQ(SkipXMLDeclaration("<?xml version=\"1.0\"?><a/>"), 21u);
    EXPECT_EQ(SkipXMLDeclaration("<a/>"), 0u);
    EXPECT_EQ(SkipXMLDeclaration(""), 0u);
}

}  // namespace
}  // namespace web
