// The arguments the file commands share (see FileArguments.h).
#include "language/commands/files/FileArguments.h"

#include <algorithm>
#include <cstring>

#include "engine/process/ProcessRecords.h"
#include "language/commands/BlobCommands.h"
#include "language/commands/ValueArguments.h"
#include "language/values/VQ7Variables.h"
#include "platform/os/Paths.h"
#include "platform/toolbox/MacRoman.h"
#include "toolbox/strings/Utf8.h"

namespace lang {

namespace {

constexpr int32_t kStringArgumentLimit = 255;

// The next character of UTF-8 text; a byte that starts no character is
// taken as one character that Mac Roman then cannot write.
char32_t NextUtf8(std::string_view text, size_t& i) {
    const uint8_t b = uint8_t(text[i++]);
    if (b < 0x80) return b;
    int32_t more = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
    if (more < 0) return 0xFFFD;
    char32_t c = b & (0x3F >> more);
    for (; more > 0; --more) {
        if (i >= text.size() || (uint8_t(text[i]) & 0xC0) != 0x80) return 0xFFFD;
        c = (c << 6) | (uint8_t(text[i++]) & 0x3F);
    }
    return c;
}

// Whether every character is below 0x80, eight at a time.
bool IsAscii(std::string_view text) {
    uint64_t bits = 0;
    size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        bits |= word;
    }
    for (; i < text.size(); ++i) bits |= uint8_t(text[i]);
    return (bits & 0x8080808080808080ull) == 0;
}

// IsAscii and a copy of the text to `to` in the same pass, eight bytes at a time (the last
// eight read again where the length is no multiple of them); `to` holds at least as many.
bool CopyIfAscii(std::string_view text, char* to) {
    const size_t n = text.size();
    const char* from = text.data();
    uint64_t bits = 0;
    if (n < 8) {
        for (size_t i = 0; i < n; ++i) {
            to[i] = from[i];
            bits |= uint8_t(from[i]);
        }
        return (bits & 0x80) == 0;
    }
    uint64_t word;
    for (size_t i = 0; i + 8 <= n; i += 8) {
        std::memcpy(&word, from + i, 8);
        std::memcpy(to + i, &word, 8);
        bits |= word;
    }
    std::memcpy(&word, from + n - 8, 8);
    std::memcpy(to + n - 8, &word, 8);
    bits |= word;
    return (bits & 0x8080808080808080ull) == 0;
}

}  // namespace

std::string PathOfMacText(std::string_view mac) {
    if (mac.empty()) return {};
    std::string path;
    // Most paths are plain ASCII, which both encodings share.
    if (IsAscii(mac)) {
        path.assign(mac);
    } else {
        path.reserve(mac.size() + mac.size() / 2);
        for (const char ch : mac) {
            const uint8_t b = uint8_t(ch);
            if (b < 0x80)
                path.push_back(ch);
            else
                AppendUtf8(path, mac::MacRomanToUnicode(b));
        }
    }
    if (path[0] != '/') {
        const DocumentFolderSource source = GetDocumentFolderSource();
        const std::string folder = source ? source() : std::string();
        if (!folder.empty()) path = folder + (folder.back() == '/' ? "" : "/") + path;
    }
    // Moved out, not copied as a conditional's value would be.
    if (!os::IsPathLengthValid(path.c_str())) path.clear();
    return path;
}

std::string PathArgument(const CommandCall& call, int32_t n, bool wholeText) {
    // Read in place: the conversion makes the one copy the path needs.
    return PathOfMacText(TextViewOf(CommandArgument(call, n), wholeText ? kMaxTextChars : kStringArgumentLimit));
}

PathText::PathText(std::string_view mac) {
    if (!mac.empty() && mac.size() <= kInlineBytes && mac[0] == '/' && CopyIfAscii(mac, inline_)) {
        inline_[mac.size()] = 0;
        size_ = mac.size();
        return;
    }
    converted_ = PathOfMacText(mac);
    data_ = converted_.c_str();
    size_ = converted_.size();
}

PathText PathTextArgument(const CommandCall& call, int32_t n, bool wholeText) {
    return PathText(TextViewOf(CommandArgument(call, n), wholeText ? kMaxTextChars : kStringArgumentLimit));
}

std::string MacTextOfPath(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        const uint8_t b = uint8_t(utf8[i]);
        if (b < 0x80) {
            out.push_back(char(b));
            ++i;
            continue;
        }
        const int16_t mac = mac::UnicodeToMacRoman(NextUtf8(utf8, i));
        out.push_back(mac < 0 ? '?' : char(mac));
    }
    return out;
}

void PascalOfPath(std::string_view utf8, uint8_t out[256]) {
    // Plain ASCII is the same in both: copied without a conversion.
    if (IsAscii(utf8)) {
        const size_t n = std::min<size_t>(utf8.size(), 255);
        out[0] = uint8_t(n);
        std::copy_n(utf8.data(), n, out + 1);
        return;
    }
    const std::string mac = MacTextOfPath(utf8);
    const size_t n = std::min<size_t>(mac.size(), 255);
    out[0] = uint8_t(n);
    std::copy_n(mac.data(), n, out + 1);
}

std::string WithFinalSlash(std::string path) {
    if (path.empty() || path.back() != '/') path.push_back('/');
    return path;
}

bool CodeArgument(const CommandCall& call, int32_t n, uint32_t* code) {
    const std::string_view chars = TextViewOf(CommandArgument(call, n), 4);
    if (chars.size() < 4) return false;
    uint32_t c = 0;
    for (size_t i = 0; i < 4; ++i) c = (c << 8) | uint8_t(chars[i]);
    *code = c;
    return true;
}

std::string CodeText(uint32_t code) {
    return {char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
}

void SetStatus(bool ok) { SetProcessStatusWord(CurrentProcessRecord(), ok ? 1 : 0); }

void PublishStatus(bool ok) {
    SetStatus(ok);
    UpdateOKVariable();
}

}  // namespace lang
