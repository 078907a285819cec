// The link rewriting of session pages (see SessionPages.h).
#include "web/SessionPages.h"

#include <array>
#include <cctype>
#include <vector>

#include "web/WebCommands.h"
#include "web/WebFiles.h"

namespace web {

namespace {

// Only quoted values up to this length are links to rewrite.
constexpr size_t kMostLinkLength = 255;

bool IsWord(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = char(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && Upper(text.substr(0, prefix.size())) == Upper(prefix);
}

bool ContainsNoCase(std::string_view text, std::string_view part) {
    return Upper(text).find(Upper(part)) != std::string::npos;
}

bool IsLinkAttribute(std::string_view upperName) {
    static constexpr std::array<std::string_view, 5> kNames{"HREF", "SRC", "BACKGROUND", "ACTION", "CODEBASE"};
    for (std::string_view n : kNames)
        if (upperName == n) return true;
    return false;
}

// Links that leave the session or name the server's own pictures.
bool LeftAlone(std::string_view url) {
    static constexpr std::array<std::string_view, 11> kPrefixes{
        "mailto:", "javascript:", "ftp:",     "news:",        "gopher:",       "telnet:",
        "nntp:",   "wais:",       "prospero:", "/Q7Img/Q7Var", "/Q7Img/Q7Field"};
    if (url.find("//") != std::string_view::npos) return true;
    for (std::string_view p : kPrefixes)
        if (StartsWithNoCase(url, p)) return true;
    return false;
}

bool IsSessionUrl(std::string_view url) {
    return StartsWithNoCase(url, "/Q7METHOD") || StartsWithNoCase(url, "/Q7resync") ||
           StartsWithNoCase(url, "/Q7ACTION");
}

bool IsGatewayUrl(std::string_view url) { return StartsWithNoCase(url, "/Q7CGI") || ContainsNoCase(url, "cgi-bin/"); }

std::string RewriteLink(std::string_view url, bool inFrame, const SessionLinks& links) {
    if (LeftAlone(url) || IsGatewayUrl(url)) return std::string(url);
    // The anchor and the query follow whatever the path becomes.
    std::string_view tail;
    size_t cut = url.find_first_of("?#");
    if (cut != std::string_view::npos) {
        tail = url.substr(cut);
        url = url.substr(0, cut);
    }
    std::string out;
    if (IsSessionUrl(url)) {
        // Relative URLs resolve under the page's base, which names the session.
        out.assign(links.relative ? url.substr(1) : url);
        if (!links.relative) out.append(links.suffix);
    } else {
        const bool fromTop = !url.empty() && url.front() == '/';
        const std::string path = ResolveAgainstPage(links.pagePath, url);
        const bool page = (GetFileType(path, nullptr) & kTypePage) != 0;
        out = links.relative ? "" : "/";
        out.append(page ? (inFrame ? "Q7frame/" : "Q7file/") : "Q7Bin/");
        if (fromTop) out.append("_/");
        out.append(EncodeAddressPath(path));
        if (page && !links.relative) out.append(links.suffix);
    }
    out.append(tail);
    return out;
}

// Where the base goes: right after the page's HEAD tag; npos when none.
size_t HeadTagEnd(std::string_view page) {
    const std::string upper = Upper(page);
    for (size_t at = upper.find("<HEAD"); at != std::string::npos; at = upper.find("<HEAD", at + 1)) {
        const size_t after = at + 5;
        if (after < upper.size() && (upper[after] == '>' || IsBlank(upper[after]))) {
            const size_t end = upper.find('>', after);
            return end == std::string::npos ? std::string::npos : end + 1;
        }
    }
    return std::string::npos;
}

}  // namespace

std::string ResolveAgainstPage(std::string_view pagePath, std::string_view url) {
    std::vector<std::string_view> parts;
    const auto add = [&parts](std::string_view text, bool dropLast) {
        size_t start = 0;
        std::vector<std::string_view> segments;
        for (size_t i = 0; i <= text.size(); ++i) {
            if (i < text.size() && text[i] != '/') continue;
            segments.push_back(text.substr(start, i - start));
            start = i + 1;
        }
        if (dropLast && !segments.empty()) segments.pop_back();
        for (std::string_view s : segments) {
            if (s.empty() || s == ".") continue;
            if (s == "..") {
                if (!parts.empty()) parts.pop_back();
                continue;
            }
            parts.push_back(s);
        }
    };
    if (url.empty() || url.front() != '/') add(pagePath, true);
    add(url, false);
    std::string out;
    for (std::string_view s : parts) {
        if (!out.empty()) out.push_back('/');
        out.append(s);
    }
    if (!url.empty() && url.back() == '/' && !out.empty()) out.push_back('/');
    return out;
}

std::string RewriteSessionLinks(std::string_view page, const SessionLinks& given) {
    SessionLinks links = given;
    const size_t headEnd = links.relative ? HeadTagEnd(page) : std::string::npos;
    // Relative links need the base; a page without a head to hold it gets
    // absolute ones.
    if (headEnd == std::string::npos) links.relative = false;
    std::string out;
    out.reserve(page.size() + page.size() / 8);
    size_t copied = 0;
    size_t baseAt = std::string::npos;
    size_t i = 0;
    while (i < page.size()) {
        if (page[i] != '<') {
            ++i;
            continue;
        }
        size_t j = i + 1;
        while (j < page.size() && IsBlank(page[j])) ++j;
        if (j < page.size() && page[j] == '/') ++j;
        const size_t nameStart = j;
        while (j < page.size() && IsWord(page[j])) ++j;
        if (j == nameStart) {
            i = j;
            continue;
        }
        const bool frame = Upper(page.substr(nameStart, j - nameStart)) == "FRAME";
        while (j < page.size() && page[j] != '>' && page[j] != '<') {
            if (page[j] == '"') {
                const size_t close = page.find('"', j + 1);
                j = close == std::string_view::npos ? page.size() : close + 1;
                continue;
            }
            if (!IsWord(page[j])) {
                ++j;
                continue;
            }
            const size_t attrStart = j;
            while (j < page.size() && IsWord(page[j])) ++j;
            const std::string attribute = Upper(page.substr(attrStart, j - attrStart));
            size_t k = j;
            while (k < page.size() && IsBlank(page[k])) ++k;
            if (k >= page.size() || page[k] != '=') continue;
            ++k;
            while (k < page.size() && IsBlank(page[k])) ++k;
            if (k >= page.size() || page[k] != '"') {
                j = k;
                continue;
            }
            const size_t valueStart = k + 1;
            const size_t valueEnd = page.find('"', valueStart);
            if (valueEnd == std::string_view::npos) {
                j = page.size();
                break;
            }
            if (IsLinkAttribute(attribute) && valueEnd - valueStart <= kMostLinkLength) {
                out.append(page.substr(copied, valueStart - copied));
                out.append(RewriteLink(page.substr(valueStart, valueEnd - valueStart), frame, links));
                copied = valueEnd;
            }
            j = valueEnd + 1;
        }
        if (j < page.size() && page[j] == '>' && j + 1 == headEnd) {
            out.append(page.substr(copied, headEnd - copied));
            copied = headEnd;
            baseAt = out.size();
        }
        i = j;
    }
    out.append(page.substr(copied));
    if (baseAt != std::string::npos) out.insert(baseAt, "<BASE HREF=\"" + links.base + "\">\r\n");
    return out;
}

}  // namespace web
