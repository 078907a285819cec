// Pascal strings that keep two-byte characters whole, over the engine's
// double-byte switch and the installed lead-byte test.
#include "engine/core/PascalStringHelpers.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/core/NumberText.h"
#include "platform/toolbox/ScriptManager.h"
#include "toolbox/intl/VIntlConverterData.h"
#include "toolbox/intl/VIntlMgr.h"

namespace {

// Searches, truncates and measures Pascal strings while the double-byte switch in NumberTextState
// decides whether two bytes can form one character. The calls that look at character kinds read
// that switch first and then ask IsLead, which prefers the installed hook to the default language
// manager's converter. With the switch off, bytes are taken singly and the lead-byte test is not
// run.
TextHooks gTextHooks;

bool DoubleByte() { return NumberTextState().doubleByteSystem; }

// A null manager or converter makes the byte a single one.
bool IsLead(const uint8_t* p) {
    if (gTextHooks.isLeadByte) return gTextHooks.isLeadByte(p);
    VIntlMgr* manager = GetDefaultIntlMgr();
    const VIntlConverterData* converter = manager ? manager->GetConverter() : nullptr;
    return converter && converter->IsLeadByte(p, false);
}

// The length byte holds at most 255, so the caller cuts the text first.
void StorePascal(uint8_t* out, const std::string& text) {
    out[0] = uint8_t(text.size());
    std::memcpy(out + 1, text.data(), text.size());
}

}  // namespace

void SetTextHooks(const TextHooks& hooks) { gTextHooks = hooks; }
const TextHooks& GetTextHooks() { return gTextHooks; }

bool IsDoubleByteLead(const uint8_t* p) { return DoubleByte() && IsLead(p); }

int16_t ByteKindAtOffset(const uint8_t* text, int32_t offset) {
    if (!DoubleByte()) return 0;
    return mac::ByteKindInText(text + 1, text[0], offset, &IsLead);
}

void TruncatePString(uint8_t* text, uint8_t maxLength) {
    const bool doubleByte = DoubleByte();
    mac::TruncatePString(
        text, maxLength, [doubleByte](const uint8_t* p) { return doubleByte && IsLead(p); }, false);
}

int16_t PStringPosition(const uint8_t* pattern, const uint8_t* text) {
    uint8_t p[256], t[256];
    std::memcpy(p, pattern, size_t(pattern[0]) + 1);
    std::memcpy(t, text, size_t(text[0]) + 1);
    const int32_t pn = p[0], tn = t[0];
    if (pn == 0 || pn > tn) return 0;
    if (pn == tn) return std::memcmp(p + 1, t + 1, size_t(pn)) == 0 ? 1 : 0;
    const bool doubleByte = DoubleByte();
    const int16_t firstKind = doubleByte ? ByteKindAtOffset(p, 0) : 0;
    for (int32_t start = 1; start <= tn - pn + 1; ++start) {
        // A match must start on the pattern's kind of byte: in a search for a single 0x41, a 0x41
        // that ends a pair has kind 1, not 0, and is passed over.
        if (doubleByte && ByteKindAtOffset(t, start - 1) != firstKind) continue;
        if (std::memcmp(p + 1, t + start, size_t(pn)) == 0) return int16_t(start);
    }
    return 0;
}

void ReplaceCaretInPString(uint8_t* out, const uint8_t* templateText, const uint8_t* replacement) {
    // The result is built aside, so out may be the template's or the replacement's own buffer.
    std::string text(reinterpret_cast<const char*>(templateText + 1), templateText[0]);
    const size_t caret = text.find('^');
    if (caret != std::string::npos)
        text.replace(caret, 1, reinterpret_cast<const char*>(replacement + 1), replacement[0]);
    if (text.size() > 255) text.resize(255);
    StorePascal(out, text);
}
