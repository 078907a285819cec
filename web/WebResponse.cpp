// Response sending, error pages and the web text encoder (see WebResponse.h).
#include "web/WebResponse.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <span>
#include <vector>

#include "engine/core/ResourceValues.h"
#include "platform/media/MediaLayer.h"
#include "platform/toolbox/Memory.h"
#include "web/PageCache.h"
#include "web/PageTags.h"
#include "web/SessionPages.h"
#include "web/WebServer.h"
#include "web/WebMethods.h"
#include "web/WebCharset.h"
#include "web/WebFiles.h"
#include "web/WebFilters.h"
#include "web/WebSessions.h"
#include "web/WebLanguage.h"
#include "web/WebSettings.h"

namespace web {

std::string DatabaseName() {
    const WebServerHooks& h = GetWebServerHooks();
    return h.databaseName ? h.databaseName() : std::string();
}

int32_t ErrorPageStatus(int16_t page) {
    switch (page) {
        case 45: return 404;
        case 46:
        case 48:
        case 50:
        case 51: return 500;
        case 53: return 504;
        case 54: return 403;
        case 55: return 502;
        case 56:
        case 57: return 503;
        default: return 200;
    }
}

bool HtmlResource(int16_t id, std::string* bytes) {
    Handle h = 0;
    // Every open resource file: the database's own page first, then the
    // program's.
    if ((GetResourceCopy(mac::ResType(kHtmlResourceType), id, &h, true) != 0 || h == 0) &&
        (GetResourceCopy(mac::ResType(kHtmlResourceType), id, &h, false) != 0 || h == 0))
        return false;
    const int32_t size = mac::GetHandleSize(h);
    bytes->assign(reinterpret_cast<const char*>(mac::HandleData(h)), size_t(size > 0 ? size : 0));
    mac::DisposeHandle(h);
    return true;
}

std::string ConvertToWebCharset(std::string_view text) {
    std::string out(text);
    ConvertTextToWebCharset(std::span<uint8_t>(reinterpret_cast<uint8_t*>(out.data()), out.size()));
    return out;
}

int16_t SendResponseBuffer(WebProcessState& p) {
    p.answerSent = true;
    // A plug-in's page filter sees the answer in the web character set, or
    // before the conversion when its flag asks for the raw text.
    const bool raw = FiltersTakeRawText(p);
    std::string data = raw ? std::move(p.response) : ConvertToWebCharset(p.response);
    p.response.clear();
    ApplyPageFilter(p, data);
    if (raw) data = ConvertToWebCharset(data);
    if (data.empty()) return kResultNoMemory;
    return int16_t(SendDataInBlocks(p, data));
}

namespace {

void ConvertFrom(std::string& text, size_t from) {
    ConvertTextToWebCharset(std::span<uint8_t>(reinterpret_cast<uint8_t*>(text.data()) + from, text.size() - from));
}

}  // namespace

int16_t SendResponseWith(WebProcessState& p, std::string_view body, bool convertBody) {
    if (PageFilterInstalled() && FiltersApply(p)) {
        // The page filter sees the whole answer, header and page.
        p.answerSent = true;
        std::string data = ConvertToWebCharset(p.response);
        p.response.clear();
        const size_t header = data.size();
        data.append(body);
        if (convertBody) ConvertFrom(data, header);
        ApplyPageFilter(p, data);
        p.blocksSent = 0;
        return int16_t(SendDataInBlocks(p, data));
    }
    if (p.response.size() + body.size() > size_t(kSendBlock)) {
        const int16_t r = SendResponseBuffer(p);
        if (r != 0) return r;
        return int16_t(convertBody ? SendDataInBlocks(p, ConvertToWebCharset(body)) : SendDataInBlocks(p, body));
    }
    // Within one block: the header and the body leave in one send, from the
    // response's own room, kept from one answer to the next.
    p.answerSent = true;
    if (p.sendResult != 0) {
        p.response.clear();
        return int16_t(p.sendResult);
    }
    const size_t header = p.response.size();
    p.response.append(body);
    ConvertTextToWebCharset(std::span<uint8_t>(reinterpret_cast<uint8_t*>(p.response.data()),
                                               convertBody ? p.response.size() : header));
    p.blocksSent = 0;
    const int16_t r = int16_t(SendData(p, p.response));
    p.response.clear();
    return r;
}

int16_t SendErrorPage(WebProcessState& p, int16_t page) {
    if (p.answerSent) return 0;
    VWebContext& c = *p.context;
    std::string body;
    const bool own = HtmlResource(page, &body);
    c.header.SetStatus(ErrorPageStatus(page));
    c.header.SetField("Connection", "close", true);
    c.keepAliveAsked = false;
    c.header.SetContentLength(int64_t(body.size()));
    c.header.SetContentTypeWithCharset(true, TheWebSettings().charset);
    p.response.clear();
    c.header.WriteHeader(&p.response, &DatabaseName);
    const std::string head = std::move(p.response);
    p.response.clear();
    int16_t r = int16_t(SendData(p, head));
    if (r == 0 && own) r = int16_t(SendDataInBlocks(p, body));
    p.answerSent = true;
    return r;
}

int16_t SendPageText(WebProcessState& p, std::string_view page, std::string_view contentType) {
    VWebContext& c = *p.context;
    const bool html = contentType == "text/html";
    c.header.SetField("Connection", KeepAliveAllowed(p) ? "Keep-Alive" : "close", false);
    c.header.SetLastModified(false);
    c.header.SetExpires(2, false);
    c.header.SetContentLength(int64_t(page.size()));
    if (html) {
        c.header.SetContentTypeWithCharset(false, TheWebSettings().charset);
    } else if (!contentType.empty()) {
        c.header.SetField("Content-Type", contentType, false);
    }
    c.header.WriteHeader(&p.response, &DatabaseName);
    return SendResponseWith(p, page, html);
}

namespace {

// A Host field fit to stand in a page: a name or address and a port.
bool PlainHost(std::string_view host) {
    if (host.empty() || host.size() > 255) return false;
    for (const char c : host) {
        const bool plain = std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '-' || c == ':' ||
                           c == '[' || c == ']';
        if (!plain) return false;
    }
    return true;
}

// How the links of a session's page name the session. Relative URLs need
// the browser's Host to build the page's base; without one (or with one
// that could not stand in a page) the links are absolute.
SessionLinks SessionLinksOf(const WebProcessState& p, std::string_view name) {
    SessionLinks links;
    links.pagePath.assign(name);
    links.suffix = "/%23%23" + GetContextSuffix(p);
    std::string host;
    if (TheWebSettings().cookies != 0 && p.context && p.context->GetRequestField("Host", &host) && PlainHost(host)) {
        links.relative = true;
        links.base = (IsSecureConnection(p.connection) ? "https://" : "http://") + host + links.suffix + "/";
    }
    return links;
}

}  // namespace

int16_t WriteSessionPage(WebProcessState& p, std::string_view name, std::string* out) {
    WebFile file;
    if (p.routedPage.Descriptor() >= 0 && p.routedPage.Name() == name) {
        file = std::move(p.routedPage);
        p.routedPage = WebFile{};
    } else if (const int16_t e = OpenWebFile(name, &file); e != 0) {
        return e;
    }
    PageTagContext context;
    context.pageName.assign(name);
    if (ServesContextProcess(p)) {
        // A session's page reads its data with the session's context and rights.
        BorrowedContext borrowed(p.targetProcess);
        if (!borrowed.task.Switched() || !borrowed.privileges.Switched()) return kResultNotFound;
        if (!ExpandPageFile(p, file, context, out, nullptr)) return kResultNotFound;
        *out = RewriteSessionLinks(*out, SessionLinksOf(p, name));
        return 0;
    }
    // A page's tags read data with the rights of an unidentified visitor.
    if (!ExpandPageFile(p, file, context, out, BecomeDefaultWebUser)) return kResultNotFound;
    return 0;
}

int16_t SendPageFile(WebProcessState& p, std::string_view name) {
    while (!name.empty() && name.front() == '/') name.remove_prefix(1);
    std::string mime;
    const uint32_t flags = GetFileType(name, &mime);
    if ((flags & kTypePage) == 0) return SendStaticFile(p, name);
    std::string page;
    if (const int16_t e = WriteSessionPage(p, name, &page); e != 0) return e;
    if (p.answerSent) return 0;
    VWebContext& c = *p.context;
    c.header.SetField("Connection", KeepAliveAllowed(p) ? "Keep-Alive" : "close", false);
    c.header.SetLastModified(false);
    c.header.SetExpires(2, false);
    if ((flags & kTypeXml) != 0 && !mime.empty()) {
        c.header.SetField("Content-Type", mime, false);
    } else {
        c.header.SetContentTypeWithCharset(false, TheWebSettings().charset);
    }
    c.header.SetContentLength(int64_t(page.size()));
    c.header.WriteHeader(&p.response, &DatabaseName);
    // The page's bytes are the web folder's and each tag converted its own.
    return SendResponseWith(p, page);
}

namespace {

// The web image a picture's bytes hold, by their signature.
uint32_t WebImageType(std::string_view bytes) {
    if (bytes.size() >= 3 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xD8 && uint8_t(bytes[2]) == 0xFF)
        return kPictureJpeg;
    if (bytes.size() >= 6 && (bytes.substr(0, 6) == "GIF87a" || bytes.substr(0, 6) == "GIF89a")) return kPictureGif;
    return 0;
}

}  // namespace

int16_t SendPicture(WebProcessState& p, std::string_view picture, bool expires, uint32_t type) {
    std::string_view bytes = picture;
    std::vector<uint8_t> converted;
    if (type == kPicturePict) {
        // The engine's form ends with its information record; what comes
        // before is either a web image kept as it came or a drawn picture,
        // which goes as JPEG and, when that cannot be made, as GIF.
        if (bytes.size() > kPictureInformationSize) bytes.remove_suffix(kPictureInformationSize);
        type = WebImageType(bytes);
        if (type == 0) {
            const std::span<const uint8_t> pict(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
            if (media::ExportPicture(media::kSubtypeJpeg, pict, &converted) == media::kMediaNoError && !converted.empty()) {
                type = kPictureJpeg;
            } else if (media::ExportPicture(media::kSubtypeGif, pict, &converted) == media::kMediaNoError && !converted.empty()) {
                type = kPictureGif;
            } else {
                return kCannotConvert;
            }
            bytes = std::string_view(reinterpret_cast<const char*>(converted.data()), converted.size());
        }
    }
    VWebContext& c = *p.context;
    c.header.SetLastModified(true);
    if (expires) c.header.SetExpires(2, true);
    c.header.SetField("Content-Type", type == kPictureGif ? "image/gif" : "image/jpeg", true);
    c.header.SetContentLength(int64_t(bytes.size()));
    c.header.WriteHeader(&p.response, &DatabaseName);
    const int16_t r = SendResponseBuffer(p);
    if (r != 0) return r;
    return int16_t(SendDataInBlocks(p, bytes));
}

int16_t SendPictureField(WebProcessState& p, std::string_view url) {
    constexpr std::string_view kPrefix = "/Q7ImgField/";
    if (url.substr(0, kPrefix.size()) != kPrefix) return 0;
    std::string_view rest = url.substr(kPrefix.size());
    const size_t dot1 = rest.find('.');
    const size_t dot2 = dot1 == std::string_view::npos ? dot1 : rest.find('.', dot1 + 1);
    const size_t dash = dot2 == std::string_view::npos ? dot2 : rest.find('-', dot2 + 1);
    if (dash == std::string_view::npos) return 0;
    const auto number = [](std::string_view digits, int32_t* out) {
        if (digits.empty() || digits.size() > 9) return false;
        int32_t v = 0;
        for (const char ch : digits) {
            if (ch < '0' || ch > '9') return false;
            v = v * 10 + (ch - '0');
        }
        *out = v;
        return true;
    };
    int32_t table = 0, field = 0, record = 0;
    if (!number(rest.substr(0, dot1), &table) || !number(rest.substr(dot1 + 1, dot2 - dot1 - 1), &field) ||
        !number(rest.substr(dot2 + 1, dash - dot2 - 1), &record))
        return 0;
    // The picture is read with the rights of an unidentified visitor.
    if (!BecomeDefaultWebUser(p)) return 0;
    std::string picture;
    if (!ReadPictureField(int16_t(table), int16_t(field), record, &picture)) return 0;
    return SendPicture(p, picture, false, kPicturePict);
}

void WriteWebText(std::string& out, std::string_view text, int16_t mode) {
    if (mode == 0) {
        out.append(text);
        return;
    }
    if (!text.empty() && text.front() == '\x01') {
        text.remove_prefix(1);
        out.append(EncodeWebText(text, kEncodePlain, false));
        if (text.empty() || (text.back() != '\r' && text.back() != '\n')) out.push_back('\r');
        return;
    }
    const bool escape = mode == 1 || mode == 4;
    for (size_t start = 0;;) {
        const size_t cr = text.find('\r', start);
        const std::string_view line = text.substr(start, cr == std::string_view::npos ? cr : cr - start);
        out.append(escape ? EncodeWebText(line, kEncodeHtml, false) : std::string(line));
        if (cr == std::string_view::npos) return;
        start = cr + 1;
        if (start < text.size() && text[start] == '\n') ++start;
        out.append(mode == 4 ? "\r\n" : "<BR>\r\n");
    }
}

void WriteWebPString(std::string& out, std::string_view text, int16_t mode) {
    text = text.substr(0, 255);
    switch (mode) {
        case 0: out.append(text); return;
        case 1:
        case 3: out.append(EncodeWebText(text, kEncodeHtml, false)); return;
        case 2: out.append(EncodeWebText(text, kEncodeUrl, true)); return;
        case 5: out.append(EncodeWebText(text, kEncodePlain, false)); return;
        default: return;
    }
}

int16_t ErrorPageForResult(int16_t result, bool anythingSent) {
    if (result == 0) return anythingSent ? 0 : kPageNotFound;
    if (result == kResultNotFound || result == kResultNoFolder || result == kResultNoVolume)
        return anythingSent ? 0 : kPageNotFound;
    if (result == kResultNoMemory) return kPageNoMemory;
    if (result == -10) return kPageMinusTen;
    if (result == -3) return kPageMinusThree;
    if (result <= -10001 && result >= -10051) return 0;
    return anythingSent ? 0 : kPageFailure;
}

namespace {

constexpr bool IsHtmlSpecial(uint8_t b) {
    return b == '<' || b == '>' || b == '&' || b == '%' || b == '"' || b == '=';
}
constexpr bool IsBracket(uint8_t b) { return b == '[' || b == ']'; }

// What each byte is to the entity writers, as bits: a writer's entities are
// the bytes of the classes it names.
enum ByteClass : uint8_t { kHtmlSpecialByte = 1, kBracketByte = 2, kHighByte = 4 };
constexpr std::array<uint8_t, 256> kByteClasses = [] {
    std::array<uint8_t, 256> classes{};
    for (int32_t b = 0; b < 256; ++b)
        classes[size_t(b)] = uint8_t((IsHtmlSpecial(uint8_t(b)) ? kHtmlSpecialByte : 0) |
                                     (IsBracket(uint8_t(b)) ? kBracketByte : 0) | (b >= 127 ? kHighByte : 0));
    return classes;
}();

// The leading bytes of text that come out as they stand: mapped to
// themselves, of no class that asks for an entity.
size_t UnchangedRun(std::string_view text, const std::array<uint8_t, 256>* table, bool keepHigh, uint8_t entities) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const size_t size = text.size();
    size_t same = 0;
    if (table == nullptr) {
        while (same < size && (kByteClasses[bytes[same]] & entities) == 0) ++same;
        return same;
    }
    // A byte the table keeps is of its own class; one kept high is too.
    for (; same < size; ++same) {
        const uint8_t b = bytes[same];
        if ((kByteClasses[b] & entities) != 0 || ((*table)[b] != b && !(keepHigh && b > 126))) break;
    }
    return same;
}

// Each byte of text as the web character set maps it (one above 126 kept
// as it is when keepHigh), written as a numeric entity when it is of a
// class entities names.
void AppendMapped(std::string& out, std::string_view text, const std::array<uint8_t, 256>* table, bool keepHigh,
                  uint8_t entities) {
    // Most inserted texts come out as they stand: in one append.
    const size_t same = UnchangedRun(text, table, keepHigh, entities);
    out.append(text.data(), same);
    text.remove_prefix(same);
    if (text.empty()) return;
    // Written a chunk at a time rather than a byte at a time.
    constexpr size_t kLongestEntity = 6;
    char chunk[256];
    size_t n = 0;
    for (const char ch : text) {
        if (n + kLongestEntity > sizeof chunk) {
            out.append(chunk, n);
            n = 0;
        }
        const uint8_t b = uint8_t(ch);
        const uint8_t c = table != nullptr && !(keepHigh && b > 126) ? (*table)[b] : b;
        if ((kByteClasses[c] & entities) == 0) {
            chunk[n++] = char(c);
            continue;
        }
        chunk[n++] = '&';
        chunk[n++] = '#';
        if (c >= 100) chunk[n++] = char('0' + c / 100);
        if (c >= 10) chunk[n++] = char('0' + c / 10 % 10);
        chunk[n++] = char('0' + c % 10);
        chunk[n++] = ';';
    }
    out.append(chunk, n);
}

}  // namespace

WebTextForm CurrentWebTextForm(bool guardBrackets) {
    return WebTextForm{OutgoingWebTable(), TheWebSettings().extendedChars != 0, guardBrackets};
}

bool NumberTextUnchanged(const WebTextForm& form) {
    if (form.outgoing == nullptr) return true;
    for (const char c : std::string_view("0123456789-"))
        if ((*form.outgoing)[uint8_t(c)] != uint8_t(c)) return false;
    return true;
}

void AppendWebHtml(std::string& out, std::string_view text, const WebTextForm& form) {
    // With extended characters sent, those above 126 go as they are.
    const uint8_t entities = uint8_t(kHtmlSpecialByte | (form.extended ? 0 : kHighByte) |
                                     (form.guardBrackets ? kBracketByte : 0));
    AppendMapped(out, text, form.outgoing, form.extended, entities);
}

void AppendInWebCharset(std::string& out, std::string_view text, const WebTextForm& form) {
    AppendMapped(out, text, form.outgoing, false, form.guardBrackets ? kBracketByte : 0);
}

void AppendWebHtml(std::string& out, std::string_view text, bool guardBrackets) {
    AppendWebHtml(out, text, CurrentWebTextForm(guardBrackets));
}

void AppendInWebCharset(std::string& out, std::string_view text, bool guardBrackets) {
    AppendInWebCharset(out, text, CurrentWebTextForm(guardBrackets));
}

std::string EncodeWebText(std::string_view text, int16_t mode, bool encodeColon) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    if (mode != kEncodeHtml && mode != kEncodeUrl && mode != kEncodePlain) return {};
    std::string out;
    if (mode == kEncodeHtml) {
        AppendWebHtml(out, text, false);
        return out;
    }
    // The character set maps byte by byte: the whole text at once.
    std::string converted(text);
    ConvertTextToWebCharset(std::span<uint8_t>(reinterpret_cast<uint8_t*>(converted.data()), converted.size()));
    if (mode == kEncodePlain) return converted;
    const bool doubleByte = TheWebSettings().charset >= 1 && TheWebSettings().charset <= 3;
    out.reserve(text.size() + text.size() / 8 + 8);
    for (size_t i = 0; i < text.size(); ++i) {
        const uint8_t b = uint8_t(converted[i]);
        if (IsHtmlSpecial(b) || b == ' ' || b == '+' || (encodeColon && b == ':') || b >= 127 ||
                   (doubleByte && i > 0 && uint8_t(text[i - 1]) >= 0x80)) {
            const char escaped[3] = {'%', kHex[b >> 4], kHex[b & 15]};
            out.append(escaped, 3);
        } else {
            out.push_back(char(b));
        }
    }
    return out;
}

}  // namespace web
