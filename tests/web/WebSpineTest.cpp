// The web server's pieces below the network: the header model and its
// writer, request parsing, the settings' clamps, URL decoding, file types,
// the web folder's confinement, the page cache's order and counters, the
// transfer routines' reads and yields, the relay of a gateway's answer, the
// 503 answer and the web log line.
#include <gtest/gtest.h>

#include <array>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "forms/misc/HttpDates.h"
#include "web/HttpHeader.h"
#include "web/PageCache.h"
#include "web/WebCharset.h"
#include "web/WebContext.h"
#include "web/WebFiles.h"
#include "web/WebProcess.h"
#include "web/WebResponse.h"
#include "web/WebServer.h"
#include "web/WebSettings.h"
#include "web/WebText.h"

namespace {

using namespace web;

// The header's text as sent. The second argument is the database name, which shows up only as the
// realm of a 401 answer.
std::string Written(VHTTPHeader& h) {
    std::string out;
    h.WriteHeader(&out, "Clinic");
    return out;
}

TEST(WebHeader, WritesTheStatusLineReasonsAndTheServerField) {
    // Status 0 is written as a 500. Searching with rfind from position 0 can match only at the
    // very start, so a result of 0 means that the text begins with the status line.
    VHTTPHeader zero;
    zero.SetStatus(0);
    const std::string z = Written(zero);
    EXPECT_EQ(z.rfind("HTTP/1.0 500 Server Internal Error.\r\n", 0), 0u) << z;
    EXPECT_NE(z.find("\r\nServer: Q7_Netlark_D/2004\r\n"), std::string::npos);
    EXPECT_EQ(z.substr(z.size() - 4), "\r\n\r\n");

    VHTTPHeader moved;
    // No status is set here: the Location field alone makes the answer a 302. Its line break is
    // dropped and the text after it stays, as a harmless rest of the same value.
    moved.SetField("Location", "/elsewhere\r\nSet-Cookie: stolen=1", true);
    const std::string m = Written(moved);
    EXPECT_EQ(m.rfind("HTTP/1.0 302 Redirect.\r\n", 0), 0u);
    // A CR LF from outside input never starts a field of its own.
    EXPECT_EQ(m.find("\r\nSet-Cookie"), std::string::npos) << m;
    // Each value is paired with its written form: CR and LF go, alone or together and at either
    // end, and the other bytes keep their order. The 300-byte values show that neither the removal
    // nor the copying stops at a short length.
    for (const auto& [value, written] : std::vector<std::pair<std::string, std::string>>{
             {"plain", "plain"}, {"a\nSet-Cookie: x=1", "aSet-Cookie: x=1"}, {"\rb", "b"}, {"c\r", "c"},
             {"\r\n", ""}, {"d\n\re", "de"}, {std::string(300, 'v'), std::string(300, 'v')},
             {std::string(300, 'v') + "\rw", std::string(300, 'v') + "w"}}) {
        VHTTPHeader noted;
        noted.SetField("X-Note", value, true);
        EXPECT_NE(Written(noted).find("\r\nX-Note: " + written + "\r\n"), std::string::npos) << value;
    }
    // A line break at any place of values of every length, and a byte
    // either side of CR and LF, which stays.
    for (size_t length = 1; length <= 20; ++length) {
        for (size_t at = 0; at < length; ++at) {
            // 0x0C and 0x0E stand on either side of CR, 0x0B follows LF, and 0x8D is CR with its
            // top bit set, so a comparison that is off by one or looks at seven bits would drop a
            // byte that must stay. Lengths 1 to 20 give 210 positions, each tried with the six
            // bytes.
            for (const char odd : {'\r', '\n', '\x0C', '\x0B', '\x0E', '\x8D'}) {
                std::string value(length, 'v');
                value[at] = odd;
                std::string written = value;
                std::erase_if(written, [](char c) { return c == '\r' || c == '\n'; });
                VHTTPHeader noted;
                noted.SetField("X-Note", value, true);
                EXPECT_NE(Written(noted).find("\r\nX-Note: " + written + "\r\n"), std::string::npos)
                    << length << " " << at << " " << int(odd);
            }
        }
    }

    // A name from outside input loses its line breaks too; a reason of the
    // caller's as well, however long.
    VHTTPHeader named;
    // Without its line breaks the name reads "X-NSet-Cookie: y=2te", so everything stays on one
    // line and the value follows after the usual colon.
    named.SetField("X-N\r\nSet-Cookie: y=2\nte", "v", true);
    const std::string n = Written(named);
    EXPECT_NE(n.find("\r\nX-NSet-Cookie: y=2te: v\r\n"), std::string::npos) << n;
    // A reason set by the caller replaces the built-in one and goes out without a full stop added.
    // The status is left alone and is therefore 200.
    for (const std::string& reason : {std::string("Fine\r\nSet-Cookie: z=3"), std::string(300, 'r')}) {
        VHTTPHeader told;
        told.reason = reason;
        std::string clean = reason;
        std::erase_if(clean, [](char c) { return c == '\r' || c == '\n'; });
        EXPECT_EQ(Written(told).rfind("HTTP/1.0 200 " + clean + "\r\nServer: Q7_Netlark_D/2004\r\n", 0), 0u) << reason;
    }

    VHTTPHeader gateway;
    // Two of a gateway's fields steer the status line instead of being passed on as they are:
    // "Status: 404" sets the number and brings its reason, and X-VERSION raises the version to
    // HTTP/1.1. Status itself must not appear among the written fields.
    gateway.ParseHeader("Status: 404\r\nX-VERSION: HTTP/1.1\r\nContent-Type: text/plain\r\n\r\nbody");
    const std::string g = Written(gateway);
    EXPECT_EQ(g.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u) << g;
    EXPECT_EQ(g.find("Status:"), std::string::npos);

    VHTTPHeader unauthorized;
    unauthorized.SetStatus(401);
    EXPECT_NE(Written(unauthorized).find("WWW-Authenticate: Basic realm=\"Clinic\"\r\n"), std::string::npos);

    // The database's name asked for only by the answer that shows it, also
    // one that a field made a 401.
    static int asked = 0;
    // The lambda has no captures, so it converts to a plain function pointer; the counter is
    // static because a local one would have to be captured.
    std::string (*const nameOf)() = [] {
        ++asked;
        return std::string("Clinic");
    };
    VHTTPHeader found;
    std::string written;
    // A 200 answer has no realm to show, so the name must not be asked for. The count of 0 holds
    // only because this header is written before the refused one.
    found.WriteHeader(&written, nameOf);
    EXPECT_EQ(asked, 0);
    VHTTPHeader refused;
    // The 401 comes from a field and not from SetStatus, so the writer has to settle the final
    // status before it decides whether it needs the name.
    refused.SetField("Status", "401", true);
    written.clear();
    refused.WriteHeader(&written, nameOf);
    EXPECT_EQ(asked, 1);
    EXPECT_NE(written.find("HTTP/1.0 401 "), std::string::npos) << written;
    EXPECT_NE(written.find("WWW-Authenticate: Basic realm=\"Clinic\"\r\n"), std::string::npos) << written;
}

TEST(WebHeader, ParsesFieldBlocksEndedByAnyEmptyLine) {
    // The same block with CR LF, LF alone and CR alone as line ends. The used count runs through
    // the empty line: 6 + 6 + 2 = 14 bytes in the first form, 5 + 5 + 1 = 11 in the other two, so
    // what follows starts exactly at "rest".
    for (const char* block : {"A: 1\r\nB: 2\r\n\r\nrest", "A: 1\nB: 2\n\nrest", "A: 1\rB: 2\r\rrest"}) {
        HeaderFields f;
        size_t used = 0;
        EXPECT_FALSE(ParseHeaderFields(block, &f, &used)) << block;
        ASSERT_EQ(f.names.size(), 2u) << block;
        EXPECT_EQ(f.values[1], "2");
        EXPECT_EQ(std::string(block).substr(used), "rest") << block;
    }
    HeaderFields none;
    size_t used = 0;
    // A field name of 200 characters is dropped without an error: the result is the same false as
    // for a good block, and only the empty list tells.
    EXPECT_FALSE(ParseHeaderFields(std::string(200, 'a') + ": b\r\n\r\n", &none, &used));
    EXPECT_TRUE(none.names.empty());
}

TEST(WebContext, ParsesRequestLinesUrlsAndCredentials) {
    VWebContext c;
    // The method is recognised in any case, while the version is not: the loop below refuses
    // "http/1.1" in small letters, an unknown version and a request line without one. A refusal
    // shows in parsedOK.
    EXPECT_EQ(c.ParseRequest("get /a HTTP/1.1\r\nHost: x\r\n\r\n"), 0);
    EXPECT_EQ(c.method, kMethodGet);
    EXPECT_EQ(c.version, kHttp11);
    for (const char* bad : {"GET /a http/1.1\r\n\r\n", "GET /a HTTP/2.0\r\n\r\n", "GET /a\r\n\r\n"}) {
        VWebContext b;
        b.ParseRequest(bad);
        EXPECT_FALSE(b.parsedOK) << bad;
    }
    VWebContext absolute;
    // Of an absolute URL the scheme, host and port are dropped and the path starts at the first
    // slash after them. The query is kept raw, without its question mark.
    absolute.ParseRequest("GET http://host:8080/a?b HTTP/1.0\r\n\r\n");
    EXPECT_EQ(absolute.path, "/a");
    EXPECT_EQ(absolute.rawQuery, "b");

    VWebContext contextual;
    // The suffix after "##" holds the session id 12 and the page serial 3. The encoded question
    // mark (%3F) then introduces the image map point 40,50. ParseRequest gets no session look-up
    // here, so contextProcess stays 0.
    contextual.ParseRequest("GET /page##12.3%3F40,50 HTTP/1.0\r\n\r\n");
    EXPECT_EQ(contextual.path, "/page");
    EXPECT_EQ(contextual.pageSerial, 3);
    EXPECT_EQ(contextual.mapX, 40);
    EXPECT_EQ(contextual.mapY, 50);
    EXPECT_EQ(contextual.contextProcess, 0);

    // "Aladdin" + 33 more letters : "open sesame", in Base64.
    const std::string user(40, 'u');
    // A small Base64 encoder: three bytes make 24 bits, written as four characters of six bits
    // each, with "=" for the bytes the last group lacks. The 7 bytes of "nocolon" are two full
    // groups and a lone "n", which gives "bg==". The cast to uint8_t keeps a negative char from
    // setting bits above the 24, which would index past the alphabet.
    const auto encode = [](const std::string& s) {
        static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        for (size_t i = 0; i < s.size(); i += 3) {
            uint32_t v = uint32_t(uint8_t(s[i])) << 16;
            if (i + 1 < s.size()) v |= uint32_t(uint8_t(s[i + 1])) << 8;
            if (i + 2 < s.size()) v |= uint8_t(s[i + 2]);
            out += k[v >> 18];
            out += k[(v >> 12) & 63];
            out += i + 1 < s.size() ? k[(v >> 6) & 63] : '=';
            out += i + 2 < s.size() ? k[v & 63] : '=';
        }
        return out;
    };
    VWebContext basic;
    basic.ParseRequest("GET / HTTP/1.0\r\nAuthorization: Basic " + encode(user + ":pw") + "\r\n\r\n");
    // The 40 letters are cut to 31, and the password is still found after the colon: the cut
    // applies to the name once it is split off, not to the decoded text.
    EXPECT_EQ(basic.GetUserName(), std::string(31, 'u'));
    EXPECT_EQ(basic.GetPassword(), "pw");
    VWebContext noColon;
    noColon.ParseRequest("GET / HTTP/1.0\r\nAuthorization: Basic " + encode("nocolon") + "\r\n\r\n");
    // Credentials without a colon cannot be split, and no part of them is taken for a user name.
    EXPECT_EQ(noColon.GetUserName(), "");

    // The path is decoded once; an encoded separator marks it unsafe.
    VWebContext encoded;
    encoded.ParseRequest("GET /a%2Fb HTTP/1.0\r\n\r\n");
    EXPECT_TRUE(encoded.unsafePath);
}

// Between two requests a context holds what a new one holds but the count
// of its connection's requests: nothing of one request reaches the next.
TEST(WebContext, AResetContextHoldsWhatANewOneHolds) {
    // Runs one complete relay and returns what was sent. The Date field is cut out because two
    // runs may fall in different seconds, and then equal contexts would give unequal texts.
    const auto relayed = [](VWebContext& c) {
        std::string out;
        const VWebContext::Sink sink = [&](std::string_view b) {
            out.append(b);
            return 0;
        };
        c.RelayGeneratedOutput("Content-Type: text/plain\r\n\r\nhello", true, sink, "db");
        c.FinishGeneratedOutput(sink, "db");
        return std::regex_replace(out, std::regex("Date: [^\r]*\r\n"), "");
    };
    VWebContext c;
    // The request and the assignments after it move the fields away from their defaults, so that
    // one which Reset leaves alone shows up below. The check of the user name makes sure that
    // credentials were really read; without it the empty name at the end would prove nothing.
    c.ParseRequest("POST /a%20b##1.2?x=1 HTTP/1.1\r\nHost: h\r\nAuthorization: Basic dXNlcjpwdw==\r\n\r\n");
    ASSERT_EQ(c.GetUserName(), "user");
    c.body = std::string(100000, 'b');
    c.soapFlag = c.keepAliveAsked = c.unsafePath = true;
    c.mapX = c.mapY = 3;
    c.contextProcess = 5;
    c.contentLength = 7;
    c.logRecord = WebRequestLogRecord{true, 9, "host", "user", {1, 2, 3, 4, 5, 6}, 60, "POST /a HTTP/1.1", 404, 12};
    c.header.SetStatus(404);
    c.header.reason = "Gone";
    c.header.chunked = c.header.statusLineSeen = true;
    c.header.version = kHttp11;
    c.header.SetField("X-A", "1", true);
    // A relay leaves state of its own in the context, so one is run before the reset; the
    // comparison of two relays at the end shows that none of it remains.
    relayed(c);
    const int32_t count = c.requestsOnConnection;
    c.Reset();

    VWebContext fresh;
    EXPECT_EQ(c.requestsOnConnection, count);
    EXPECT_EQ(c.method, fresh.method);
    EXPECT_EQ(c.methodText, fresh.methodText);
    EXPECT_EQ(c.version, fresh.version);
    EXPECT_EQ(c.soapFlag, fresh.soapFlag);
    EXPECT_EQ(c.keepAliveAsked, fresh.keepAliveAsked);
    EXPECT_EQ(c.body, fresh.body);
    // Emptying a string usually keeps its storage. The capacity check shows that the 100,000 bytes
    // are given back, so one large request does not hold its memory for as long as the connection
    // lasts.
    EXPECT_LT(c.body.capacity(), size_t(1000));
    EXPECT_EQ(std::tuple(c.mapX, c.mapY, c.contextProcess, c.pageSerial),
              std::tuple(fresh.mapX, fresh.mapY, fresh.contextProcess, fresh.pageSerial));
    EXPECT_EQ(std::tuple(c.path, c.rawQuery, c.query, c.hasQuery, c.unsafePath),
              std::tuple(fresh.path, fresh.rawQuery, fresh.query, fresh.hasQuery, fresh.unsafePath));
    const WebRequestLogRecord& r = c.logRecord;
    const WebRequestLogRecord& n = fresh.logRecord;
    EXPECT_EQ(std::tuple(r.active, r.peerAddress, r.host, r.user, r.gmtOffsetMinutes, r.requestLine, r.status, r.length),
              std::tuple(n.active, n.peerAddress, n.host, n.user, n.gmtOffsetMinutes, n.requestLine, n.status, n.length));
    // The date is an array: put into a tuple like the other members, it would decay to a pointer
    // and its address would be compared, so its parts are compared one by one.
    EXPECT_TRUE(std::equal(std::begin(r.date), std::end(r.date), std::begin(n.date)));
    EXPECT_TRUE(c.fields.names.empty() && c.fields.values.empty());
    EXPECT_EQ(std::tuple(c.parsedOK, c.contentLength), std::tuple(fresh.parsedOK, fresh.contentLength));
    EXPECT_EQ(std::tuple(c.header.version, c.header.statusLineSeen, c.header.chunked, c.header.reason, c.header.GetStatus()),
              std::tuple(fresh.header.version, fresh.header.statusLineSeen, fresh.header.chunked, fresh.header.reason,
                         fresh.header.GetStatus()));
    EXPECT_TRUE(c.header.fields.names.empty() && c.header.fields.values.empty());
    EXPECT_EQ(c.GetUserName(), "");
    EXPECT_EQ(c.GetPassword(), "");
    // This comes last because relaying changes both contexts, and the member comparisons above
    // need them untouched.
    EXPECT_EQ(relayed(c), relayed(fresh));
}

// An escape counts only with two hex digits, in either case; one cut short or with another
// character stays as written. Decoding makes a single pass and does not resolve dots:
// "/a/%2e%2E/b+" becomes "/a/../b " with its climb intact, which is left to the look-up of the
// file.
TEST(WebText, DecodesUrlsAndTellsMethods) {
    EXPECT_EQ(UrlDecode("+%2F"), " /");
    // Plain runs before, between and after the escapes; escapes cut short.
    for (const auto& [in, out] : std::vector<std::pair<std::string, std::string>>{
             {"", ""},
             {"plain", "plain"},
             {"a+b", "a b"},
             {"%41", "A"},
             {"ab%41cd%42", "abAcdB"},
             {"%41%42c++", "ABc  "},
             {"x%4", "x%4"},
             {"x%", "x%"},
             {"%zz%", "%zz%"},
             {"%4g1", "%4g1"},
             {"/a/%2e%2E/b+", "/a/../b "}})
        EXPECT_EQ(UrlDecode(in), out) << in;
    EXPECT_EQ(RequestMethod("post /x HTTP/1.0"), kMethodPost);
    // Another method, or a text too short to hold a known one, is answered as kMethodOther and not
    // as an error.
    EXPECT_EQ(RequestMethod("PUT /x HTTP/1.0"), kMethodOther);
    EXPECT_EQ(RequestMethod("GE"), kMethodOther);
    // The encoder writes a space as %20 and a plus as %2B. Since UrlDecode reads a bare "+" as a
    // space, leaving the plus alone would change the text on its way back.
    EXPECT_EQ(EncodeWebText("a+b c", kEncodeUrl, false), "a%2Bb%20c");
    EXPECT_EQ(EncodeWebText("x<y", kEncodeHtml, false), "x&#60;y");
    // Entities of one to three digits, between and around plain runs.
    ResetWebSettings();
    // Settings and character set are shared by the whole process, and both decide which entities
    // are written, so the numbers below hold only from their defaults.
    ResetWebCharset();
    for (const auto& [in, out] : std::vector<std::pair<std::string, std::string>>{
             {"", ""},
             {"plain", "plain"},
             {"<>&%\"=", "&#60;&#62;&#38;&#37;&#34;&#61;"},
             {"a\x7f" "b", "a&#127;b"},
             {"=end", "&#61;end"},
             {"start<", "start&#60;"}})
        EXPECT_EQ(EncodeWebText(in, kEncodeHtml, false), out) << in;
}

// Entities name the bytes as the character set sends them; with extended
// characters on, bytes above 126 go as they stand; guarded brackets too.
// A number's text is told unchanged exactly when both writers leave it so:
// under no table, a table keeping ASCII, and tables changing a digit or
// the minus sign, with every entity class asked for.
TEST(WebText, ANumbersTextIsToldUnchangedWhenBothWritersLeaveIt) {
    // The minus sign and all ten digits: every byte that the text of a decimal integer can
    // contain.
    const std::string number = "-1234567890";
    std::array<uint8_t, 256> table{};
    // The table starts as the identity. The index is a size_t because a uint8_t wraps to 0 before
    // it reaches 256 and the loop would not end.
    for (size_t b = 0; b < table.size(); ++b) table[b] = uint8_t(b);
    table[0x8E] = 0xE9;
    struct Case {
        int changed;  // the byte the table changes, 0: none
        bool unchanged;
    };
    // The changed byte is mapped to "<", which alters the text in both writers. "+" does not occur
    // in a number's text, so changing it must still be told as unchanged, unlike "7", "0" and the
    // minus sign.
    for (const Case& c : {Case{0, true}, Case{'7', false}, Case{'-', false}, Case{'0', false}, Case{'+', true}}) {
        std::array<uint8_t, 256> t = table;
        if (c.changed != 0) t[size_t(c.changed)] = '<';
        for (const bool guard : {false, true}) {
            for (const bool extended : {false, true}) {
                // The form only points at the table, so t has to live as long as the form is used;
                // both are local to the loops and t is the outer one.
                const WebTextForm form{&t, extended, guard};
                std::string html, plain;
                AppendWebHtml(html, number, form);
                AppendInWebCharset(plain, number, form);
                EXPECT_EQ(NumberTextUnchanged(form), c.unchanged) << char(c.changed);
                // Both writers must leave the text alone. With one of them changing it, a caller
                // that skips the conversion on this answer would send wrong bytes.
                EXPECT_EQ(html == number && plain == number, c.unchanged) << char(c.changed);
            }
        }
    }
    EXPECT_TRUE(NumberTextUnchanged(WebTextForm{}));
}

TEST(WebText, HtmlEntitiesNameTheSentBytes) {
    ResetWebSettings();
    ResetWebCharset();
    WebCharsetSettings& charset = WebCharset();
    // The two tables give different bytes for 0x8E, so the result tells which was used: 0xE9 (233)
    // from the ISO table for set 0, 0x82 (130) from the other for set 4, and 0x8E itself (142) for
    // set 1. Mapping "{" to "<" shows the order of the steps: the byte is converted first, and the
    // entity is chosen from the result.
    charset.isoOutgoing[0x8E] = 0xE9;
    charset.isoOutgoing['{'] = '<';
    charset.outgoing[0x8E] = 0x82;
    struct Case {
        int32_t charset, extended;
        bool guard;
        std::string text, html, converted;
    };
    // Long enough to be written in several pieces.
    std::string longText, longHtml;
    // 600 bytes in and 1,800 out, since each "<" grows to five characters.
    for (int32_t i = 0; i < 300; ++i) {
        longText += "<a";
        longHtml += "&#60;a";
    }
    // Each case gives the text, its HTML form and its converted form. With extended characters on,
    // the HTML form keeps the byte 0x8E as it is, while the converted form still carries 0xE9. The
    // guard turns "[" and "]" into entities in both forms and leaves "}" alone.
    for (const Case& c : std::vector<Case>{
             {0, 0, false, longText, longHtml, longText},
             {0, 0, false, "caf\x8E{[x]}", "caf&#233;&#60;[x]}", "caf\xE9<[x]}"},
             {0, 1, false, "caf\x8E{", "caf\x8E&#60;", "caf\xE9<"},
             {0, 0, true, "{[x]}\x7F", "&#60;&#91;x&#93;}&#127;", "<&#91;x&#93;}\x7F"},
             {1, 0, false, "caf\x8E{", "caf&#142;{", "caf\x8E{"},
             {4, 0, true, "\x8E]", "&#130;&#93;", "\x82&#93;"},
             {4, 1, false, "\x8E=", "\x8E&#61;", "\x82="}}) {
        charset.charset = c.charset;
        TheWebSettings().extendedChars = c.extended;
        // Both outputs start with a "<" that must survive as it is: the writers append, and do not
        // encode what was there before.
        std::string html = "<", converted = "<";
        AppendWebHtml(html, c.text, c.guard);
        AppendInWebCharset(converted, c.text, c.guard);
        EXPECT_EQ(html, "<" + c.html) << c.text << " set " << c.charset << " extended " << c.extended;
        EXPECT_EQ(converted, "<" + c.converted) << c.text << " set " << c.charset;
        // EncodeWebText is compared with the unguarded form only, as it is called here with its
        // last argument false.
        if (!c.guard) {
            EXPECT_EQ(EncodeWebText(c.text, kEncodeHtml, false), c.html) << c.text;
        }
    }
    ResetWebSettings();
    ResetWebCharset();
}

int32_t FromTable(uint32_t type, int16_t id, int32_t width, int32_t value);
// A table reader that finds nothing, for loads where the translation tables do not matter.
bool TablesFromNone(uint32_t, int16_t, bool, std::vector<uint8_t>*) { return false; }
std::map<std::pair<uint32_t, int16_t>, int32_t> gResources;
std::map<std::pair<uint32_t, int16_t>, int32_t> gWidths;
// Stands in for the structure's numbers. The value passed in is the loader's default and comes
// back when the test has set no such resource, so a test lists only what it wants to differ.
int32_t FromTable(uint32_t type, int16_t id, int32_t, int32_t value) {
    const auto it = gResources.find({type, id});
    return it == gResources.end() ? value : it->second;
}

TEST(WebSettings, ClampsWhatTheStructureHolds) {
    struct Case {
        int32_t keMR, wePR, wprs3, wantMR, wantPR, wantMax;
    };
    // Each case gives three stored numbers and what must come of them. Keep-alive requests below 3
    // are raised to 3; a yield rate of 7 is lowered to 4 and one of -2 raised to 2; a process
    // count of 5 becomes 10 and 40,000 becomes 32,000. The last case lies within the bounds and
    // passes unchanged.
    for (const Case& k : {Case{2, 7, 5, 3, 4, 10}, Case{-2, -2, 40000, 3, 2, 32000}, Case{10, 3, 50, 10, 3, 50}}) {
        ResetWebSettings();
        gResources = {{{FourCharCode("keMR"), -1}, k.keMR},
                      {{FourCharCode("wePR"), -1}, k.wePR},
                      {{FourCharCode("wprs"), -3}, k.wprs3}};
        LoadWebSettings({&FromTable, [](uint32_t, int16_t, std::string*) { return false; }, &TablesFromNone});
        const WebSettings& s = TheWebSettings();
        EXPECT_EQ(s.keepAliveMaxRequests, k.wantMR) << k.keMR;
        EXPECT_EQ(s.sendYieldRate, k.wantPR) << k.wePR;
        EXPECT_EQ(s.maxProcesses, k.wantMax) << k.wprs3;
        // Nothing is stored for these three, and the text reader answers false, so they show the
        // defaults.
        EXPECT_EQ(s.maxIdleProcesses, 10);
        EXPECT_EQ(s.homePage, "index.html");
        EXPECT_EQ(s.soapService, "A_WebService");
    }
    ResetWebSettings();
}

std::map<std::pair<uint32_t, int16_t>, std::string> gTexts;
std::map<std::pair<uint32_t, int16_t>, std::vector<uint8_t>> gTables;
std::map<std::pair<uint32_t, int16_t>, std::vector<uint8_t>> gApplicationTables;

// The flag selects between the application's own tables and those of the structure. On a miss the
// caller's bytes are left untouched.
bool TablesFrom(uint32_t type, int16_t id, bool application, std::vector<uint8_t>* bytes) {
    const auto& from = application ? gApplicationTables : gTables;
    const auto it = from.find({type, id});
    if (it == from.end()) return false;
    *bytes = it->second;
    return true;
}

// Entry i holds first + i, wrapping at 256, so a byte found in a built table tells which source it
// came from: entry 200 is 201, 202 or 203 for a first value of 1, 2 or 3.
std::vector<uint8_t> Filled(size_t size, uint8_t first) {
    std::vector<uint8_t> v(size);
    for (size_t i = 0; i < size; ++i) v[i] = uint8_t(first + i);
    return v;
}

// The translation tables: the application's upper halves, replaced whole
// by the structure's for the sets that have them (the fallback id when
// the set's own is missing); set 0 through the ISO tables.
TEST(WebSettings, BuildsTheTranslationTablesOfTheCharacterSet) {
    const auto noText = [](uint32_t, int16_t, std::string*) { return false; };
    struct Case {
        int32_t charset;
        bool ownIncoming;
        uint8_t wantIncoming200, wantOutgoing200, wantIncoming10;
    };
    // An upper half holds the bytes from 128 on, so byte 200 is its entry 72: 7 + 72 = 79 coming
    // in and 50 + 72 = 122 going out.
    const uint8_t upperIn = uint8_t(7 + 200 - 128), upperOut = uint8_t(50 + 200 - 128);
    // Set 8 takes the application's upper halves although the structure has a table for it, and
    // byte 10 stays 10 because the lower half is the identity. Sets 12 and 4 use their own
    // incoming table (201 and 11), and set 13, which has none, the fallback (203 and 13). No
    // outgoing table is stored under a set's own id, so those three share the fallback's 202.
    for (const Case& k : {Case{8, true, upperIn, upperOut, 10}, Case{12, true, uint8_t(200 + 1), uint8_t(200 + 2), 11},
                          Case{13, false, uint8_t(200 + 3), uint8_t(200 + 2), 13}, Case{4, true, uint8_t(1 + 200), 202, 11}}) {
        ResetWebSettings();
        gResources = {{{FourCharCode("cset"), -1}, k.charset}};
        gApplicationTables = {{{FourCharCode("MapC"), kIncomingUpperHalfId}, Filled(128, 7)},
                              {{FourCharCode("MapC"), kOutgoingUpperHalfId}, Filled(128, 50)},
                              {{FourCharCode("ISO "), kIsoOutgoingId}, Filled(256, 100)}};
        gTables = {{{FourCharCode("Webf"), kIncomingTableFallbackId}, Filled(256, 3)},
                   {{FourCharCode("Webf"), kOutgoingTableFallbackId}, Filled(256, 2)}};
        if (k.ownIncoming) gTables[{FourCharCode("Webf"), IncomingTableId(k.charset)}] = Filled(256, 1);
        LoadWebSettings({&FromTable, noText, &TablesFrom});
        const WebCharsetSettings& t = WebCharset();
        EXPECT_EQ(t.charset, k.charset);
        EXPECT_EQ(t.incoming[200], k.wantIncoming200) << k.charset;
        EXPECT_EQ(t.outgoing[200], k.wantOutgoing200) << k.charset;
        EXPECT_EQ(t.incoming[10], k.wantIncoming10) << k.charset;
        EXPECT_EQ(t.isoOutgoing[1], 101) << k.charset;
        EXPECT_EQ(t.isoIncoming[1], 1) << k.charset;  // no table: the identity
    }
    // The tables are shared by the tests of this file, and the next load through TablesFrom would
    // find them again.
    gApplicationTables.clear();
    gTables.clear();
    ResetWebSettings();
    ResetWebCharset();
}

// What the save writes, the load reads back: every setting survives, the
// process counts clamped on the way.
TEST(WebSettings, SavedSettingsLoadBackClamped) {
    ResetWebSettings();
    WebSettings& s = TheWebSettings();
    s.sessionTimeout = 600;
    s.cacheOn = 1;
    s.cacheSize = 4096;
    s.keepAliveMaxRequests = 7;
    s.keepAliveTimeout = 30;
    s.sslPort = 8443;
    s.webLog = 1;
    s.listenAddress = 0x7F000001;
    s.maxProcesses = 5;  // saved as 10
    s.maxIdleProcesses = 40;
    s.homePage = "start.html";
    s.webFolderPath = "Site";
    s.soapService = "Clinic";
    s.sslAllowed = 0;
    // A copy, because s refers to the live settings, which the reset further down overwrites.
    const WebSettings wanted = s;
    gResources.clear();
    gTexts.clear();
    gWidths.clear();
    // The three writers take numbers, texts and tables, and each answers 0 for success. They store
    // under the same type and id that the readers look up, so the maps serve as the structure
    // between save and load.
    EXPECT_EQ(SaveWebSettings({[](uint32_t type, int16_t id, int32_t width, int32_t value) {
                                   gResources[{type, id}] = value;
                                   gWidths[{type, id}] = width;
                                   return int16_t(0);
                               },
                               [](uint32_t type, int16_t id, const std::string& text) {
                                   gTexts[{type, id}] = text;
                                   return int16_t(0);
                               },
                               [](uint32_t type, int16_t id, const std::vector<uint8_t>& bytes) {
                                   gTables[{type, id}] = bytes;
                                   return int16_t(0);
                               }}),
              0);
    // The switches are stored as bytes, the secure port as a word.
    for (const uint32_t byteWide : {FourCharCode("wpgo"), FourCharCode("wsla"), FourCharCode("keAl"), FourCharCode("SOOK")})
        EXPECT_EQ((gWidths[{byteWide, -1}]), 1) << byteWide;
    // The inner parentheses keep the comma between the braces from splitting the macro's
    // arguments. A type that was not saved would read as width 0 and fail here.
    EXPECT_EQ((gWidths[{FourCharCode("sslP"), -1}]), 2);
    EXPECT_EQ((gWidths[{FourCharCode("keMR"), -1}]), 4);
    // Both translation tables of the character set, whole.
    EXPECT_EQ(gTables[std::pair(FourCharCode("Webf"), IncomingTableId(0))].size(), 256u);
    EXPECT_EQ(gTables[std::pair(FourCharCode("Webf"), OutgoingTableId(0))].size(), 256u);
    // Back to the defaults, so that the values checked below can only have come from what was
    // saved.
    ResetWebSettings();
    LoadWebSettings({&FromTable,
                     [](uint32_t type, int16_t id, std::string* text) {
                         const auto it = gTexts.find({type, id});
                         if (it == gTexts.end()) return false;
                         *text = it->second;
                         return true;
                     },
                     &TablesFrom});
    const WebSettings& back = TheWebSettings();
    EXPECT_EQ(back.sessionTimeout, 600);
    EXPECT_EQ(back.cacheOn, 1);
    EXPECT_EQ(back.cacheSize, 4096);
    EXPECT_EQ(back.keepAliveMaxRequests, 7);
    EXPECT_EQ(back.keepAliveTimeout, 30);
    EXPECT_EQ(back.sslPort, 8443);
    EXPECT_EQ(back.webLog, 1);
    EXPECT_EQ(back.listenAddress, wanted.listenAddress);
    // The 5 comes back as 10, the least number of processes, and the 40 idle ones as 10 as well.
    EXPECT_EQ(back.maxProcesses, 10);
    EXPECT_EQ(back.maxIdleProcesses, 10);
    EXPECT_EQ(back.homePage, "start.html");
    EXPECT_EQ(back.webFolderPath, "Site");
    EXPECT_EQ(back.soapService, "Clinic");
    // The test does not set the namespace; it is compared with the copy to show that a default
    // survives the round trip too.
    EXPECT_EQ(back.soapNamespace, wanted.soapNamespace);
    EXPECT_EQ(back.sslAllowed, 0);
    // A failed write is answered, and the others are still written.
    gResources.clear();
    EXPECT_EQ(SaveWebSettings({[](uint32_t type, int16_t id, int32_t, int32_t value) {
                                   gResources[{type, id}] = value;
                                   return int16_t(type == FourCharCode("keMR") ? -34 : 0);
                               },
                               [](uint32_t, int16_t, const std::string&) { return int16_t(0); },
                               [](uint32_t, int16_t, const std::vector<uint8_t>&) { return int16_t(0); }}),
              -34);
    // Looked up with count, because the index operator would create the missing entry and hide a
    // write that did not happen.
    EXPECT_EQ(gResources.count({FourCharCode("eSSL"), -1}), 1u);
    ResetWebSettings();
}

TEST(WebFiles, TypesByExtensionInAnyCase) {
    std::string mime;
    EXPECT_EQ(GetFileType("/A/PAGE.HTML", &mime), kTypePage);
    EXPECT_EQ(mime, "text/html");
    EXPECT_EQ(GetFileType("/x.unknown", &mime), 0u);
    // The string still held "text/html" from the call before, so an empty one shows that an
    // unknown extension clears it.
    EXPECT_EQ(mime, "");
    // The MIME type may be left out by passing null. The gateway mark is one bit of the type, so
    // it is tested with a mask and not by equality.
    for (const char* program : {"a.exe", "a.dll", "a.pl", "a.cgi", "a.php"})
        EXPECT_NE(GetFileType(program, nullptr) & kTypeGateway, 0u) << program;
    struct Case {
        const char* url;
        int32_t urlClass;
    };
    // A class is found by the start of the URL, in any case and with its leading slash; -1 means
    // none. "/q7bin" matches without anything after it, while "/Q7" and "/cgi-bi" are cut short of
    // a known start and do not.
    for (const Case& k : {Case{"/q7action/m", kUrlAction}, Case{"/CGI-BIN/a.pl", 3}, Case{"/Q7IMG/q7field/1", 2},
                          Case{"/q7bin", 0}, Case{"/Q7", -1}, Case{"/cgi-bi", -1}, Case{"/page.shtml", -1},
                          Case{"q7action/m", -1}, Case{"", -1}})
        EXPECT_EQ(UrlClassOf(k.url), k.urlClass) << k.url;
}

TEST(WebFiles, ResolvesOnlyInsideTheWebFolder) {
    namespace fs = std::filesystem;
    // The process id in the name keeps test runs at the same time out of each other's files.
    const fs::path base = fs::temp_directory_path() / ("q7-webfiles-" + std::to_string(::getpid()));
    fs::remove_all(base);
    fs::create_directories(base / "web/docs");
    // The sibling's path begins with the same letters as the web folder's, so a check that merely
    // compared the start of the two paths would let its files through.
    fs::create_directories(base / "web2");
    std::ofstream(base / "web/docs/a.txt") << "a";
    std::ofstream(base / "web2/secret.txt") << "s";
    std::ofstream(base / "outside.txt") << "o";
    // Three links: one leads outside, one stays inside by a relative path, and one stays inside by
    // an absolute path. What matters is where a link ends and not how it is written.
    fs::create_symlink(base / "outside.txt", base / "web/link.txt");
    fs::create_symlink("docs/a.txt", base / "web/inner.txt");
    fs::create_symlink(base / "web/docs/a.txt", base / "web/absolute.txt");
    SetWebFolder(base / "web");
    fs::path file;
    EXPECT_EQ(ResolveWebFile("docs/a.txt", &file), 0);
    EXPECT_EQ(ResolveWebFile("docs/../../../docs/a.txt", &file), 0);  // the climb stops at the folder
    // A climb, a link to outside, a directory and a missing file get the same answer, so a client
    // cannot learn from it whether something exists outside the folder.
    for (const char* outside : {"../web2/secret.txt", "../outside.txt", "link.txt", "docs", "missing.txt"})
        EXPECT_EQ(ResolveWebFile(outside, &file), kResultNotFound) << outside;
    // Opened for sending: the same files, links that stay inside included.
    for (const char* inside : {"docs/a.txt", "docs/../../../docs/a.txt", "inner.txt", "absolute.txt"}) {
        WebFile opened;
        ASSERT_EQ(OpenWebFile(inside, &opened), 0) << inside;
        std::string bytes;
        EXPECT_TRUE(opened.ReadAll(&bytes));
        EXPECT_EQ(bytes, "a") << inside;
        EXPECT_EQ(opened.Size(), 1);
    }
    for (const char* outside :
         {"../web2/secret.txt", "../outside.txt", "link.txt", "docs", "missing.txt", "docs/a.txt/.."}) {
        WebFile opened;
        EXPECT_EQ(OpenWebFile(outside, &opened), kResultNotFound) << outside;
        // After a refusal no descriptor may be left in the WebFile, not even one opened on the way
        // to finding out.
        EXPECT_EQ(opened.Descriptor(), -1) << outside;
    }
    ForgetWebFolder();
    SetWebFolder({});
    fs::remove_all(base);
}

// A file kept open after it was served is served again only while its path
// still names it unchanged: a rewrite, a replacement, a removal and a link
// to outside put in its place are all seen at the next request.
TEST(WebFiles, AFileKeptOpenIsServedOnlyWhileItsPathStillNamesIt) {
    namespace fs = std::filesystem;
    const fs::path base = fs::temp_directory_path() / ("q7-webkept-" + std::to_string(::getpid()));
    fs::remove_all(base);
    fs::create_directories(base / "web");
    std::ofstream(base / "outside.txt") << "secret";
    SetWebFolder(base / "web");
    // Both a refused open and a failed read come back as "(none)", so each step below is one
    // comparison of texts.
    const auto served = [](const char* name) {
        WebFile f;
        std::string bytes;
        if (OpenWebFile(name, &f) != 0 || !f.ReadAll(&bytes)) return std::string("(none)");
        return bytes;
    };
    std::ofstream(base / "web/page.txt") << "one";
    EXPECT_EQ(served("page.txt"), "one");
    // The second request is the one that can be answered from the file kept open; the changes that
    // follow then meet a file already held.
    EXPECT_EQ(served("page.txt"), "one");
    std::ofstream(base / "web/page.txt", std::ios::trunc) << "second";  // rewritten in place
    EXPECT_EQ(served("page.txt"), "second");
    std::ofstream(base / "web/new.txt") << "third";
    // A rename puts a different file under the same name, while a descriptor kept from before
    // would still read the old one.
    fs::rename(base / "web/new.txt", base / "web/page.txt");  // replaced
    EXPECT_EQ(served("page.txt"), "third");
    fs::remove(base / "web/page.txt");
    EXPECT_EQ(served("page.txt"), "(none)");
    // The name exists again, but it now leads out of the folder: neither the text kept from before
    // nor "secret" may be served.
    fs::create_symlink(base / "outside.txt", base / "web/page.txt");
    EXPECT_EQ(served("page.txt"), "(none)");
    SetWebFolder({});
    fs::remove_all(base);
}

TEST(PageCacheTest, KeepsPagesByHitsAndCountsWithinItsLimit) {
    PageCache cache;
    cache.Reset(100000, true);
    // The insert itself counts as one hit: A has 1 + 1 = 2 and B 1 + 2 = 3. EntryAt counts from 1
    // and lists the most used page first, so B comes before A although it was inserted later.
    cache.Insert("A", 1, "aaaa", 0);
    cache.Lookup("A", 0);
    cache.Insert("B", 1, "bbbb", 0);
    cache.Lookup("B", 0);
    cache.Lookup("B", 0);
    std::string name;
    uint32_t hits = 0;
    ASSERT_TRUE(cache.EntryAt(1, &name, &hits));
    EXPECT_EQ(name, "B");
    EXPECT_EQ(hits, 3u);
    ASSERT_TRUE(cache.EntryAt(2, &name, &hits));
    EXPECT_EQ(name, "A");

    PageCache small;
    // With a limit of 1,000 even a page of one byte is not kept. The counters start at -1 to show
    // that Statistics writes both of them, also for an empty cache.
    small.Reset(1000, true);
    small.Insert("C", 1, "c", 0);
    int32_t count = -1;
    int32_t percent = -1;
    small.Statistics(&count, &percent);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(percent, 0);
}

// A connection of the hooks: what the peer sends, in pieces, and what it got.
struct FakePeer {
    std::vector<std::string> pieces;
    size_t next = 0;
    std::string sent;
};
FakePeer gPeer;

// The hooks work on the global gPeer because they have no captures. Each receive hands out one
// piece, and when none are left the connection counts as lost, so a read that wants more than the
// test provided fails instead of waiting. A test puts a new FakePeer in place before each
// exchange.
void InstallFakePeer() {
    WebServerHooks h;
    h.receive = [](int16_t, uint32_t, uint8_t* buffer, int32_t* length, int32_t) -> int32_t {
        if (gPeer.next >= gPeer.pieces.size()) return kConnectionLost;
        const std::string& piece = gPeer.pieces[gPeer.next++];
        std::copy(piece.begin(), piece.end(), buffer);
        *length = int32_t(piece.size());
        return 0;
    };
    h.send = [](int16_t, uint32_t, const uint8_t* data, int32_t length) -> int32_t {
        gPeer.sent.append(reinterpret_cast<const char*>(data), size_t(length));
        return 0;
    };
    SetWebServerHooks(h);
}

TEST(WebTransfer, ReadsWhatCameAndKeepsWhatFollows) {
    ResetWebServer();
    ResetWebSettings();
    InstallFakePeer();
    WebProcessState p;
    p.connection.connection = 1;
    gPeer = FakePeer{};
    // An empty read (nothing arrived yet) is followed by a waiting one.
    gPeer.pieces = {"GET / HTTP/1.1\r\nHo", "", "st: x\r\n\r\nGET /b HTTP/1.1\r\n\r\n"};
    EXPECT_EQ(ReadRequestData(p, "\r\n\r\n", -1, 15), 0);
    EXPECT_EQ(p.request, "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    // No pieces are left by now, so the second request can only come from the bytes that were read
    // past the end of the first and kept.
    EXPECT_EQ(ReadRequestData(p, "\r\n\r\n", -1, 15), 0);
    EXPECT_EQ(p.request, "GET /b HTTP/1.1\r\n\r\n");
    // A header past 65,536 bytes ends the read, and memory follows the
    // bytes that came, not what a Content-Length announces.
    WebProcessState big;
    gPeer = FakePeer{};
    // 90,000 bytes without an end of header: two pieces make 60,000 and still fit, and the third
    // passes 65,536.
    gPeer.pieces = std::vector<std::string>(3, std::string(30000, 'a'));
    EXPECT_EQ(ReadRequestData(big, "\r\n\r\n", -1, 15), kRequestTooLarge);
    WebProcessState body;
    gPeer = FakePeer{};
    gPeer.pieces = {"12345"};
    // One gigabyte is announced and five bytes come. The read fails, and the buffer must have
    // stayed below a megabyte.
    EXPECT_NE(ReadRequestData(body, "\r\n", 1 << 30, 15), 0);
    EXPECT_LT(body.carry.capacity(), size_t(1 << 20));
    TheWebSettings().maxRequestSize = 10;
    // One byte over the limit of 10. The peer has nothing more to send, so an attempt to read
    // would end in a lost connection; this answer shows that the announced length is checked
    // first.
    EXPECT_EQ(ReadRequestData(body, "\r\n", 11, 15), kRequestTooLarge);

    ResetWebSettings();
    WebProcessState sender;
    gPeer = FakePeer{};
    // 12 whole blocks of 8,192 make 98,304 bytes, and a rest of 1,696 follows. All of it arrives,
    // while the block counter stands at 12. The next yield would come only after block 16.
    EXPECT_EQ(SendDataInBlocks(sender, std::string(100000, 'x')), 0);
    EXPECT_EQ(gPeer.sent.size(), 100000u);
    EXPECT_EQ(sender.blocksSent, 12);
    EXPECT_EQ(sender.yields, 1);  // after the 8th block of 8,192
    // Once a stop began a send reports its failure and sends nothing.
    MutableWebServerState().stopping = true;
    WebProcessState late;
    gPeer = FakePeer{};
    EXPECT_EQ(SendData(late, "HTTP/1.0 200 OK\r\n\r\n"), kSendRefused);
    EXPECT_EQ(gPeer.sent, "");
    // The stopping mark belongs to the server's shared state; left set, it would make the sends of
    // the following tests fail too.
    ResetWebServer();
}

// A picture goes out as the web image it holds: its own type, the
// engine's information record left off; one that holds none sends nothing.
TEST(WebPictures, SendsTheImageAPictureHoldsWithItsType) {
    ResetWebServer();
    ResetWebSettings();
    InstallFakePeer();
    const std::string jpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "jpeg bytes";
    const std::string info(kPictureInformationSize, '\x07');
    struct Case {
        std::string picture;
        uint32_t type;
        int16_t result;
        std::string contentType, body;
    };
    // The content type comes from the first bytes of the image and not from the type passed in:
    // the same kPicturePict gives JPEG in one case and GIF in another. The information record is
    // cut off there, while a kPictureGif goes out whole. Forty bytes of 0x11 match no image and
    // give kCannotConvert.
    const Case cases[] = {
        {jpeg + info, kPicturePict, 0, "image/jpeg", jpeg},
        {"GIF89a" + std::string("gif") + info, kPicturePict, 0, "image/gif", "GIF89agif"},
        {"GIF87a..", kPictureGif, 0, "image/gif", "GIF87a.."},
        {std::string(40, '\x11'), kPicturePict, kCannotConvert, "", ""},
    };
    for (const Case& k : cases) {
        WebProcessState p;
        p.connection.connection = 1;
        p.context = std::make_unique<VWebContext>();
        gPeer = FakePeer{};
        EXPECT_EQ(SendPicture(p, k.picture, true, k.type), k.result) << k.contentType;
        if (k.result != 0) {
            EXPECT_EQ(gPeer.sent, "");
            continue;
        }
        const size_t end = gPeer.sent.find("\r\n\r\n");
        ASSERT_NE(end, std::string::npos);
        // The head is cut behind the line break of its last field, so that the searches, which all
        // end in CR LF, can match that field as well.
        const std::string head = gPeer.sent.substr(0, end + 2);
        EXPECT_NE(head.find("Content-Type: " + k.contentType + "\r\n"), std::string::npos) << head;
        EXPECT_NE(head.find("Content-Length: " + std::to_string(k.body.size()) + "\r\n"), std::string::npos) << head;
        EXPECT_NE(head.find("Expires: "), std::string::npos) << head;
        EXPECT_EQ(gPeer.sent.substr(end + 4), k.body);
    }
    // Malformed picture URLs send nothing (the web process answers 45).
    for (const char* url : {"/Q7ImgField/", "/Q7ImgField/1.2", "/Q7ImgField/1.2.3", "/Q7ImgField/a.2.3-1",
                            "/Q7ImgField/1.2.-1-4"}) {
        WebProcessState p;
        p.context = std::make_unique<VWebContext>();
        gPeer = FakePeer{};
        // The result is 0 for a malformed URL too, so only the empty output tells that no picture
        // was sent.
        EXPECT_EQ(SendPictureField(p, url), 0) << url;
        EXPECT_EQ(gPeer.sent, "") << url;
    }
    ResetWebServer();
}

TEST(WebWriters, TextsAndStringsByMode) {
    ResetWebSettings();
    struct Case {
        bool pascal;
        int16_t mode;
        std::string in, out;
    };
    // The same mode number means different things to the two writers: 2 adds <BR> to a text but
    // URL-encodes a string, and 4 corrects a text's line ends but writes nothing for a string. In
    // mode 1 a CR LF gives a single <BR>. A text that starts with byte 1 loses that byte and keeps
    // its markup, and a CR is added only if it does not already end in a line break.
    const Case cases[] = {
        {false, 0, "a<b\rc", "a<b\rc"},
        {false, 1, "a<b\r\nc=d", "a&#60;b<BR>\r\nc&#61;d"},
        {false, 4, "x\ry", "x\r\ny"},
        {false, 2, "<i>\rz", "<i><BR>\r\nz"},
        {false, 1, "\x01<b>bold</b>", "<b>bold</b>\r"},
        {false, 1, "\x01<p>\n", "<p>\n"},
        {true, 0, "a b:", "a b:"},
        {true, 1, "\"q\"", "&#34;q&#34;"},
        {true, 3, "%", "&#37;"},
        {true, 2, "a b:c", "a%20b%3Ac"},
        {true, 5, "<ok>", "<ok>"},
        {true, 4, "gone", ""},
    };
    for (const Case& k : cases) {
        std::string out = "<";
        if (k.pascal)
            WriteWebPString(out, k.in, k.mode);
        else
            WriteWebText(out, k.in, k.mode);
        EXPECT_EQ(out, "<" + k.out) << k.mode << " " << k.in;
    }
}

TEST(WebRelay, ChunksForNewClientsAndCollectsForOldOnes) {
    const auto relay = [](uint16_t version) {
        VWebContext c;
        c.header.version = version;
        std::string out;
        const VWebContext::Sink sink = [&](std::string_view b) {
            out.append(b);
            return 0;
        };
        // The flag marks the first piece, the one that starts with the gateway's header; the next
        // piece is body only.
        c.RelayGeneratedOutput("Content-Type: text/plain\r\n\r\nhello", true, sink, "db");
        c.RelayGeneratedOutput(" world", false, sink, "db");
        c.FinishGeneratedOutput(sink, "db");
        return out;
    };
    const std::string chunked = relay(kHttp11);
    EXPECT_NE(chunked.find("Transfer-Encoding: chunked"), std::string::npos);
    // These seven bytes are the end of the last chunk's line, the chunk of size 0 and the empty
    // line that closes the body. They come from FinishGeneratedOutput, so leaving that call out
    // would keep the client waiting.
    EXPECT_EQ(chunked.substr(chunked.size() - 7), "\r\n0\r\n\r\n");
    const std::string old = relay(kHttp10);
    // An HTTP/1.0 client does not know chunks and needs the length ahead of the body, so the
    // pieces are held back until the end: 5 + 6 = 11 bytes.
    EXPECT_NE(old.find("Content-Length: 11\r\n"), std::string::npos) << old;
    EXPECT_EQ(old.find("Transfer-Encoding"), std::string::npos);
    EXPECT_EQ(old.substr(old.size() - 11), "hello world");
}

// A method's text answer: an HTML one goes in the web character set, any
// other as it stands, alone or in blocks; answers one after another on one
// connection each carry their own header and body only.
TEST(WebAnswers, APageTextIsConvertedOnlyWhenItIsHtml) {
    ResetWebServer();
    ResetWebSettings();
    ResetWebCharset();
    InstallFakePeer();
    WebCharset().isoOutgoing[0x8E] = 0xE9;
    WebProcessState p;
    p.connection.connection = 1;
    p.context = std::make_unique<VWebContext>();
    // One byte longer than a block, with the byte to be converted at the very end, so the
    // conversion has to reach the second block too.
    const std::string large = std::string(kSendBlock, 'y') + "\x8E";
    struct Case {
        std::string text, type, body;
    };
    for (const Case& k : {Case{"caf\x8E", "text/html", "caf\xE9"}, Case{"caf\x8E", "text/plain", "caf\x8E"},
                          Case{large, "text/html", std::string(kSendBlock, 'y') + "\xE9"},
                          Case{large, "text/plain", large}, Case{"", "text/html", ""}}) {
        gPeer = FakePeer{};
        // What lies between two answers on one connection: the mark that an answer went out is
        // taken back, and the context is emptied so that no field of the last header is repeated.
        p.answerSent = false;
        p.context->Reset();
        EXPECT_EQ(SendPageText(p, k.text, k.type), 0) << k.type;
        const size_t end = gPeer.sent.find("\r\n\r\n");
        ASSERT_NE(end, std::string::npos);
        EXPECT_EQ(gPeer.sent.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << gPeer.sent;
        // The length is that of the unconverted text, which holds because the character set
        // replaces each byte by exactly one other.
        EXPECT_NE(gPeer.sent.find("Content-Length: " + std::to_string(k.text.size()) + "\r\n"), std::string::npos);
        EXPECT_EQ(gPeer.sent.substr(end + 4), k.body) << k.type << " " << k.text.size();
        EXPECT_TRUE(p.response.empty());
    }
    ResetWebCharset();
    ResetWebServer();
}

TEST(WebAnswers, TheServiceUnavailablePageAndTheWebLogLine) {
    const std::string a = ServiceUnavailableAnswer();
    EXPECT_EQ(a,
              "HTTP/1.0 503 Service Unavailable\r\nServer: Q7_Netlark_D/2004\r\nContent-Length: 40\r\n"
              "Content-Type: text/html\r\n\r\n<H1>HTTP/1.0 503 Service Unavailable<H1>");
    WebRequestLogRecord r;
    // The address is read from its highest byte down: 0x7F, 0, 0, 1 gives 127.0.0.1. The date
    // array runs day, month, year, hour, minute, second.
    r.peerAddress = 0x7F000001;
    const int16_t date[6] = {5, 3, 2004, 9, 7, 2};
    std::copy(std::begin(date), std::end(date), r.date);
    r.gmtOffsetMinutes = 60;
    r.requestLine = "GET / HTTP/1.1";
    r.status = 200;
    r.length = 78;
    EXPECT_EQ(FormatWebLogLine(r), "127.0.0.1 - - [05/Mar/2004:09:07:02 +0100] \"GET / HTTP/1.1\" 200 78\n");
    // The offset is kept in minutes and written as hours and minutes: 330 is 5 * 60 + 30, so +0530
    // and not +0330.
    r.gmtOffsetMinutes = 330;
    EXPECT_NE(FormatWebLogLine(r).find(" +0530]"), std::string::npos);
}

TEST(HttpDates, FormatAndParseTheSameMoment) {
    const std::time_t moment = 1078477622;  // 5 March 2004, 09:07:02 GMT
    const std::string text = forms::FormatHttpDate(moment);
    EXPECT_EQ(text, "Fri, 05 Mar 2004 09:07:02 GMT");
    std::time_t back = 0;
    ASSERT_TRUE(forms::ParseHttpDate(text, &back));
    EXPECT_EQ(back, moment);
    EXPECT_FALSE(forms::ParseHttpDate("yesterday", &back));
    // Every field at its widths and edges, as the C library writes them.
    for (const std::time_t at : {std::time_t(0), std::time_t(951782399), std::time_t(1798412345),
                                 std::time_t(253402300799), std::time_t(-86400)}) {
        // The moments tried are the epoch itself, the last second before 29 February 2000, an
        // ordinary one, the last second of the year 9999, and a day before the epoch, where the
        // count is negative.
        char expected[64];
        std::tm t{};
        gmtime_r(&at, &t);
        std::strftime(expected, sizeof expected, "%a, %d %b %Y %H:%M:%S GMT", &t);
        EXPECT_EQ(forms::FormatHttpDate(at), expected) << at;
    }
    // Moments of every year from 1 to 9999, leap days and weekdays among them.
    for (std::time_t at = -62135596800; at <= 253402300799; at += 86400 * 37 + 3917) {
        // The step of 37 days, 1 hour, 5 minutes and 17 seconds moves the weekday by two and
        // shifts the time of day, so nearly 100,000 moments spread over all dates and hours.
        char day[32], time[32], expected[80];
        std::tm t{};
        gmtime_r(&at, &t);
        std::strftime(day, sizeof day, "%a, %d %b", &t);
        std::strftime(time, sizeof time, "%H:%M:%S GMT", &t);
        // The year is printed separately because strftime may write one below 1000 without leading
        // zeros, while the HTTP form has four digits: year 1 is "0001".
        std::snprintf(expected, sizeof expected, "%s %04d %s", day, t.tm_year + 1900, time);
        ASSERT_EQ(forms::FormatHttpDate(at), expected) << at;
    }
    // 2000 is divisible by 400 and so is a leap year, although most full centuries are not.
    EXPECT_EQ(forms::FormatHttpDate(951782400), "Tue, 29 Feb 2000 00:00:00 GMT");
    // One second past the end of 9999 the year takes five digits and is not cut to four.
    EXPECT_EQ(forms::FormatHttpDate(253402300800), "Sat, 01 Jan 10000 00:00:00 GMT");
    // The pattern ignores case and must cover the whole name: "index.htm" lacks the final letter
    // and does not match.
    EXPECT_TRUE(forms::MatchWildcardPattern("Index.HTML", "*.html"));
    EXPECT_FALSE(forms::MatchWildcardPattern("index.htm", "*.html"));
}

}  // namespace
