// The web server's settings, read from the structure's setting resources
// (a four-character type and a negative id each; a missing resource keeps
// the default) with their clamps, shared by every web process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace web {

struct WebSettings {
    int32_t sessionTimeout = 18000;
    int32_t charset = 0;
    int32_t extendedChars = 0;
    int32_t cookies = 1;
    std::string webFolderPath = "WebFolder";
    int32_t tagsInComments = 1;
    int32_t cacheSize = 524288;
    int32_t cacheOn = 0;
    int32_t removeLeadingSlash = 0;
    std::string homePage = "index.html";
    int32_t databasePasswords = 0;
    int32_t webPasswords = 0;
    int32_t defaultWebUser = 1;
    int32_t sslPort = 443;
    int32_t keepAlive = 1;
    int32_t keepAliveMaxRequests = 100;
    int32_t keepAliveTimeout = 15;
    int32_t sendYieldRate = 4;
    int32_t jsFieldChecks = 0;
    int32_t noContextMode = 1;
    int32_t webLog = 0;
    uint32_t listenAddress = 0;
    int32_t minIdleProcesses = 0;
    int32_t maxIdleProcesses = 10;
    int32_t maxProcesses = 100;
    int32_t maxRequestSize = 2147483647;
    int32_t soapOn = 1;
    std::string soapService = "A_WebService";
    std::string soapNamespace = "http://www.q7.example/namespace/default";
    std::string soapPrefix = "proxy_";
    int32_t allowQ7Connect = 0;
    int32_t sslAllowed = 1;

    void SetKeepAliveMaxRequests(int32_t value);
    void SetSendYieldRate(int32_t value);
    void SetKeepAliveTimeout(int32_t value) { keepAliveTimeout = value; }
    void SetSslPort(int32_t port) { sslPort = port & 0xFFFF; }
    // Maximum 10..32000; the idle maximum within it, then the minimum.
    void ClampProcessCounts();
};

// How the settings are read; the default reads the open structure. A
// number is stored in width bytes (4, 2 or 1): a resource of another size
// keeps the default.
struct WebSettingsReader {
    int32_t (*readNumber)(uint32_t type, int16_t id, int32_t width, int32_t defaultValue) = nullptr;
    // False when the resource is missing (text keeps its value).
    bool (*readText)(uint32_t type, int16_t id, std::string* text) = nullptr;
    // A whole resource of the structure, or of the application (the
    // translation tables it ships); false when missing.
    bool (*readBytes)(uint32_t type, int16_t id, bool application, std::vector<uint8_t>* bytes) = nullptr;
};

constexpr uint32_t FourCharCode(const char (&c)[5]) {
    return uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8 |
           uint32_t(uint8_t(c[3]));
}

// How the settings are written back; the default writes the open structure.
struct WebSettingsWriter {
    int16_t (*writeNumber)(uint32_t type, int16_t id, int32_t width, int32_t value) = nullptr;
    int16_t (*writeText)(uint32_t type, int16_t id, const std::string& text) = nullptr;
    int16_t (*writeBytes)(uint32_t type, int16_t id, const std::vector<uint8_t>& bytes) = nullptr;
};

// The structure's translation tables of character set c ('Webf'): read for
// c = 4 and c from 12 on, each with a fallback id.
constexpr int16_t IncomingTableId(int32_t c) { return int16_t(-8 - 2 * c); }
constexpr int16_t OutgoingTableId(int32_t c) { return int16_t(-9 - 2 * c); }
inline constexpr int16_t kIncomingTableFallbackId = -1;
inline constexpr int16_t kOutgoingTableFallbackId = -2;
// The application's upper halves ('MapC') and ISO tables ('ISO ').
inline constexpr int16_t kIncomingUpperHalfId = 128;
inline constexpr int16_t kOutgoingUpperHalfId = 129;
inline constexpr int16_t kIsoIncomingId = 1;
inline constexpr int16_t kIsoOutgoingId = 0;

// The stored width of a number setting: the switches are bytes, the secure
// port a 16-bit word, every other number 4 bytes.
int32_t SettingWidth(uint32_t type);

WebSettings& TheWebSettings();
// Reads every setting (the reader's empty members: the structure's own).
void LoadWebSettings(const WebSettingsReader& reader = {});
// Writes every setting back, clamped as the loader clamps, in the form the
// loader reads; 0 or the first write error (the others are still written).
int16_t SaveWebSettings(const WebSettingsWriter& writer = {});
void ResetWebSettings();

}  // namespace web
