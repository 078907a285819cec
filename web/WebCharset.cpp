// The web's character-set conversions over the shared tables.
#include "web/WebCharset.h"

#include <numeric>

namespace web {
namespace {

bool PassesUnchanged(int32_t charset) { return charset >= 1 && charset <= 3; }

void Translate(std::span<uint8_t> text, const std::array<uint8_t, 256>& table) {
    for (uint8_t& c : text) c = table[c];
}

}  // namespace

WebCharsetSettings::WebCharsetSettings() {
    for (auto* table : {&incoming, &outgoing, &isoIncoming, &isoOutgoing}) std::iota(table->begin(), table->end(), 0);
}

WebCharsetSettings& WebCharset() {
    static WebCharsetSettings settings;
    return settings;
}

void ResetWebCharset() { WebCharset() = WebCharsetSettings(); }

void ConvertTextToWebCharset(std::span<uint8_t> text) {
    if (const std::array<uint8_t, 256>* table = OutgoingWebTable()) Translate(text, *table);
}

const std::array<uint8_t, 256>* OutgoingWebTable() {
    const WebCharsetSettings& s = WebCharset();
    if (PassesUnchanged(s.charset)) return nullptr;
    return s.charset == 0 ? &s.isoOutgoing : &s.outgoing;
}

void ConvertTextFromWebCharset(std::span<uint8_t> text) {
    const WebCharsetSettings& s = WebCharset();
    if (PassesUnchanged(s.charset)) return;
    Translate(text, s.charset == 0 ? s.isoIncoming : s.incoming);
}

}  // namespace web
