// The web's character set and its two translation tables (incoming:
// browser to database; outgoing: database to browser), the settings every
// process shares once the web settings are loaded, and the conversions of
// text between the database's characters and the web's. Set 0 goes through
// the system's ISO tables, sets 1 to 3 are double-byte sets whose bytes
// pass unchanged, any other set through the loaded tables. Until the
// settings are loaded every table is the identity.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace web {

struct WebCharsetSettings {
    int32_t charset = 0;
    std::array<uint8_t, 256> incoming{};
    std::array<uint8_t, 256> outgoing{};
    std::array<uint8_t, 256> isoIncoming{};
    std::array<uint8_t, 256> isoOutgoing{};
    WebCharsetSettings();
};

// The shared settings; the loader fills them.
WebCharsetSettings& WebCharset();
void ResetWebCharset();

// In place, byte by byte.
void ConvertTextToWebCharset(std::span<uint8_t> text);
// The table ConvertTextToWebCharset maps each byte through; none when
// bytes pass unchanged.
const std::array<uint8_t, 256>* OutgoingWebTable();
void ConvertTextFromWebCharset(std::span<uint8_t> text);

}  // namespace web
