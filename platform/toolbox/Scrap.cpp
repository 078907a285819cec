// The scrap and the text scrap, held as plain bytes so that no handle of the
// memory manager outlives a reset.
#include "platform/toolbox/Scrap.h"

#include "platform/toolbox/FileManager.h"
#include "platform/toolbox/MacRoman.h"
#include "platform/toolbox/WindowSystem.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace mac {

namespace {

struct ScrapState {
    std::map<uint32_t, std::vector<uint8_t>> data;
    std::vector<uint8_t> text;
    int16_t changeCount = 0;
    // The last text this scrap and the window system's clipboard agreed on
    // (UTF-8): what either side gave the other.
    std::string shared;
    bool sharedKnown = false;
};

ScrapState& TheScrap() {
    static ScrapState state;
    return state;
}

bool IsTextType(uint32_t type) { return type == kScrapTextType || type == kScrapUnicodeType; }

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// A malformed sequence reads as U+FFFD, one byte at a time.
std::u32string DecodeUtf8(const std::string& text) {
    std::u32string out;
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const uint8_t b = p[i];
        const int more = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
        char32_t c = more == 0 ? b : more == 1 ? (b & 0x1F) : more == 2 ? (b & 0x0F) : (b & 0x07);
        bool ok = more >= 0;
        for (int k = 1; ok && k <= more; ++k) {
            if (i + size_t(k) >= n || (p[i + size_t(k)] & 0xC0) != 0x80)
                ok = false;
            else
                c = (c << 6) | (p[i + size_t(k)] & 0x3F);
        }
        if (!ok || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out += U'\uFFFD';
            ++i;
            continue;
        }
        out += c;
        i += size_t(more) + 1;
    }
    return out;
}

std::string Utf8OfType(uint32_t type, const std::vector<uint8_t>& bytes) {
    std::string out;
    if (type == kScrapTextType) {
        for (const char32_t c : MacRomanTextToUnicode(bytes.data(), int32_t(bytes.size()))) AppendUtf8(out, c);
        return out;
    }
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        char32_t c = char32_t(bytes[i] | (bytes[i + 1] << 8));
        if (c >= 0xD800 && c <= 0xDBFF && i + 3 < bytes.size()) {
            const char32_t low = char32_t(bytes[i + 2] | (bytes[i + 3] << 8));
            if (low >= 0xDC00 && low <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        AppendUtf8(out, c);
    }
    return out;
}

// The window system's text, as both text types; characters Mac Roman lacks
// read as "?" in 'TEXT'.
void PutImportedText(const std::string& utf8) {
    std::vector<uint8_t> roman, units;
    for (const char32_t c : DecodeUtf8(utf8)) {
        const int16_t byte = UnicodeToMacRoman(c);
        roman.push_back(byte < 0 ? uint8_t('?') : uint8_t(byte));
        auto unit = [&](char32_t u) {
            units.push_back(uint8_t(u & 0xFF));
            units.push_back(uint8_t(u >> 8));
        };
        if (c >= 0x10000) {
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            unit(c);
        }
    }
    ScrapState& s = TheScrap();
    s.data.clear();
    ++s.changeCount;
    s.data[kScrapTextType] = std::move(roman);
    s.data[kScrapUnicodeType] = std::move(units);
}

// Text another program put on the window system's clipboard since the two
// last agreed replaces the scrap.
void ImportWindowSystemText() {
    const WindowSystemHooks& hooks = GetWindowSystemHooks();
    std::string text;
    if (!hooks.getClipboardText || !hooks.getClipboardText(&text)) return;
    ScrapState& s = TheScrap();
    if (s.sharedKnown && text == s.shared) return;
    s.shared = text;
    s.sharedKnown = true;
    PutImportedText(text);
}

void ExportWindowSystemText(uint32_t type) {
    const WindowSystemHooks& hooks = GetWindowSystemHooks();
    if (!hooks.putClipboardText) return;
    ScrapState& s = TheScrap();
    const std::string text = Utf8OfType(type, s.data[type]);
    if (hooks.putClipboardText(text)) {
        s.shared = text;
        s.sharedKnown = true;
    }
}

}  // namespace

int32_t GetScrapSize(uint32_t type) {
    if (IsTextType(type)) ImportWindowSystemText();
    const auto found = TheScrap().data.find(type);
    return found == TheScrap().data.end() ? noTypeErr : int32_t(found->second.size());
}

int32_t GetScrap(Handle destination, uint32_t type) {
    if (IsTextType(type)) ImportWindowSystemText();
    const auto found = TheScrap().data.find(type);
    if (found == TheScrap().data.end()) return noTypeErr;
    const std::vector<uint8_t>& bytes = found->second;
    if (!destination) return int32_t(bytes.size());
    SetHandleSize(destination, int32_t(bytes.size()));
    if (MemError() != noErr) return MemError();
    if (!bytes.empty()) std::memcpy(HandleData(destination), bytes.data(), bytes.size());
    return int32_t(bytes.size());
}

OSErr ZeroScrap() {
    TheScrap().data.clear();
    ++TheScrap().changeCount;
    return noErr;
}

OSErr PutScrap(int32_t length, uint32_t type, const void* data) {
    if (length < 0 || (length > 0 && !data)) return paramErr;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    TheScrap().data[type].assign(bytes, bytes + length);
    if (IsTextType(type)) ExportWindowSystemText(type);
    return noErr;
}

int16_t ScrapChangeCount() { return TheScrap().changeCount; }

OSErr SetTextScrap(const void* text, int32_t length) {
    if (length < 0 || (length > 0 && !text)) return paramErr;
    const uint8_t* bytes = static_cast<const uint8_t*>(text);
    TheScrap().text.assign(bytes, bytes + length);
    return noErr;
}

int32_t TextScrapLength() { return int32_t(TheScrap().text.size()); }

OSErr TextScrapToScrap() {
    const std::vector<uint8_t>& text = TheScrap().text;
    return PutScrap(int32_t(text.size()), kScrapTextType, text.data());
}

void ResetScrap() { TheScrap() = ScrapState{}; }

}  // namespace mac
