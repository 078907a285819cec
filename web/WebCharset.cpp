// The web's character-set conversions over the shared tables.
#include "web/WebCharset.h"

#include <cstring>
#include <numeric>

namespace web {
namespace {

// Translates text in place between the database's characters and the web's, one byte at a time
// through a 256-entry table. Both directions read the shared settings at the time of the call:
// sets 1 to 3 return early, and set 0 picks the ISO tables over the loaded ones. The outgoing
// choice is made in OutgoingWebTable, the incoming one in ConvertTextFromWebCharset, so a change
// to the set rules must reach both.
bool PassesUnchanged(int32_t charset) { return charset >= 1 && charset <= 3; }

constexpr std::array<uint8_t, 128> kAscii = [] {
    std::array<uint8_t, 128> bytes{};
    for (size_t b = 0; b < bytes.size(); ++b) bytes[b] = uint8_t(b);
    return bytes;
}();

void Translate(std::span<uint8_t> text, const std::array<uint8_t, 256>& table) {
    uint8_t* const bytes = text.data();
    const size_t size = text.size();
    size_t at = 0;
    // Most texts sent are ASCII, which most tables keep: eight such bytes
    // at a time pass untouched.
    if (size >= 16 && std::memcmp(table.data(), kAscii.data(), kAscii.size()) == 0) {
        // A byte of 0x80 or more has its top bit set, so one mask tests eight bytes; memcpy reads
        // them at whatever alignment the text has.
        constexpr uint64_t kHighBits = 0x8080808080808080u;
        for (; at + 8 <= size; at += 8) {
            uint64_t word;
            std::memcpy(&word, bytes + at, 8);
            if ((word & kHighBits) == 0) continue;
            for (size_t i = at; i < at + 8; ++i) bytes[i] = table[bytes[i]];
        }
    }
    // Finishes what the words left, such as the last 4 of 20 bytes, or does the whole text when
    // the fast path was not taken.
    for (; at < size; ++at) bytes[at] = table[bytes[at]];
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
