// The web settings loader (see WebSettings.h).
#include "web/WebSettings.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/core/ResourceValues.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "web/WebCharset.h"

namespace web {

namespace {

// A narrow setting that an older save wrote as 4 bytes is read whole; a
// resource of any other size keeps the default (never read past its end,
// nor cut).
int32_t StructureNumber(uint32_t type, int16_t id, int32_t width, int32_t defaultValue) {
    // The copy is fetched only for its size and disposed at once; the value itself is read again
    // below by the reader of the matching width.
    Handle h = 0;
    if (GetResourceCopy(mac::ResType(type), id, &h, true) != 0 || h == 0) return defaultValue;
    const int32_t size = mac::GetHandleSize(h);
    mac::DisposeHandle(h);
    // A 4-byte "sslP" (declared width 2) is thus read as a long, while a 2-byte "tim!" (declared
    // width 4) fails the next test and keeps the default.
    if (size == 4) width = 4;
    if (size != width) return defaultValue;
    switch (width) {
        case 1: return ReadResourceByte(mac::ResType(type), id, uint8_t(defaultValue));
        // The unsigned cast keeps values above 32767 positive: stored bytes C3 50 come back as
        // 50000, not -15536.
        case 2: return uint16_t(ReadResourceWord(mac::ResType(type), id, int16_t(defaultValue)));
        default: return ReadResourceLong(mac::ResType(type), id, defaultValue);
    }
}

// A missing or empty string answers false and leaves *text untouched, so the caller's current
// value stands.
bool StructureText(uint32_t type, int16_t id, std::string* text) {
    // Room for a Pascal string: one length byte and up to 255 characters.
    uint8_t p[256] = {};
    if (ReadResourcePString(mac::ResType(type), id, p) != 0 || p[0] == 0) return false;
    text->assign(reinterpret_cast<const char*>(p + 1), p[0]);
    return true;
}

// Only the structure's handle is a copy to dispose of; the application's one comes from
// GetResource and stays with the resource manager. An empty resource still answers true with no
// bytes, so callers check the size themselves.
bool ResourceBytes(uint32_t type, int16_t id, bool application, std::vector<uint8_t>* bytes) {
    Handle h = 0;
    if (application) {
        h = mac::GetResource(mac::ResType(type), id);
        if (h == 0) return false;
        const int32_t size = mac::GetHandleSize(h);
        const auto* data = reinterpret_cast<const uint8_t*>(mac::HandleData(h));
        bytes->assign(data, data + (size > 0 ? size : 0));
        return true;
    }
    if (GetResourceCopy(mac::ResType(type), id, &h, true) != 0 || h == 0) return false;
    const int32_t size = mac::GetHandleSize(h);
    const auto* data = reinterpret_cast<const uint8_t*>(mac::HandleData(h));
    bytes->assign(data, data + (size > 0 ? size : 0));
    mac::DisposeHandle(h);
    return true;
}

int16_t WriteStructureBytes(uint32_t type, int16_t id, const std::vector<uint8_t>& bytes) {
    return WriteResourceBytes(mac::ResType(type), id, bytes.data(), int32_t(bytes.size()), true);
}

// The translation tables: identity, the application's upper halves, then
// for the character sets that have them the structure's whole tables; set 0
// converts through the application's ISO tables instead.
void LoadTranslationTables(const WebSettingsReader& r, int32_t charset) {
    WebCharsetSettings& t = WebCharset();
    // The whole state is reset first, so no table of an earlier load survives when a resource is
    // missing now; the charset is set after it because the reset would wipe it.
    t = WebCharsetSettings();
    t.charset = charset;
    std::vector<uint8_t> bytes;
    const auto upper = [&](int16_t id, std::array<uint8_t, 256>* table) {
        // Byte 0 of the resource becomes entry 128, byte 5 entry 133; entries 0 to 127 stay
        // identity. A resource shorter than 128 bytes is ignored.
        if (r.readBytes(FourCharCode("MapC"), id, true, &bytes) && bytes.size() >= 128)
            std::copy_n(bytes.begin(), 128, table->begin() + 128);
    };
    upper(kIncomingUpperHalfId, &t.incoming);
    upper(kOutgoingUpperHalfId, &t.outgoing);
    const auto whole = [&](uint32_t type, int16_t id, int16_t fallback, bool application,
                           std::array<uint8_t, 256>* table) {
        // The fallback is tried when the first resource is missing or shorter than 256 bytes; id 0
        // means there is none. If both fail, the table keeps what the earlier steps put there.
        if ((r.readBytes(type, id, application, &bytes) && bytes.size() >= 256) ||
            (fallback != 0 && r.readBytes(type, fallback, application, &bytes) && bytes.size() >= 256))
            std::copy_n(bytes.begin(), 256, table->begin());
    };
    // Set 3, for example, keeps the application's upper halves whatever the structure holds.
    if (charset == 4 || charset >= 12) {
        whole(FourCharCode("Webf"), IncomingTableId(charset), kIncomingTableFallbackId, false, &t.incoming);
        whole(FourCharCode("Webf"), OutgoingTableId(charset), kOutgoingTableFallbackId, false, &t.outgoing);
    }
    whole(FourCharCode("ISO "), kIsoIncomingId, 0, true, &t.isoIncoming);
    whole(FourCharCode("ISO "), kIsoOutgoingId, 0, true, &t.isoOutgoing);
}

// Counterpart of StructureNumber: the value is cut to the given width, and 50000 written as a word
// keeps its 16 bits, so reading it back unsigned gives 50000 again.
int16_t WriteStructureNumber(uint32_t type, int16_t id, int32_t width, int32_t value) {
    switch (width) {
        case 1: return WriteResourceByte(mac::ResType(type), id, uint8_t(value));
        case 2: return WriteResourceWord(mac::ResType(type), id, int16_t(uint16_t(value)));
        default: return WriteResourceLong(mac::ResType(type), id, value);
    }
}

int16_t WriteStructureText(uint32_t type, int16_t id, const std::string& text) {
    uint8_t p[256] = {};
    // The length must fit in one byte, so a text of 300 bytes is stored as its first 255.
    p[0] = uint8_t(std::min<size_t>(text.size(), 255));
    std::memcpy(p + 1, text.data(), p[0]);
    return WriteResourcePString(mac::ResType(type), id, p);
}

// The number settings in the order they are read, each with its resource;
// the clamped ones are read through their setters.
struct NumberSetting {
    const char* type;
    int16_t id;
    int32_t WebSettings::*field;
};

// Only SaveWebSettings walks this table; LoadWebSettings names each setting itself, so a new one
// must be added in both places. "webl" is saved apart because its field is unsigned and needs a
// cast.
constexpr NumberSetting kPlainNumbers[] = {
    {"tim!", -1, &WebSettings::sessionTimeout}, {"cset", -1, &WebSettings::charset},
    {"xchr", -1, &WebSettings::extendedChars},  {"cook", -1, &WebSettings::cookies},
    {"wvar", -1, &WebSettings::tagsInComments}, {"wpgc", -1, &WebSettings::cacheSize},
    {"wpgo", -1, &WebSettings::cacheOn},        {"wsla", -1, &WebSettings::removeLeadingSlash},
    {"wpas", -1, &WebSettings::databasePasswords}, {"wpas", -2, &WebSettings::webPasswords},
    {"wgen", -1, &WebSettings::defaultWebUser}, {"sslP", -1, &WebSettings::sslPort},
    {"keAl", -1, &WebSettings::keepAlive},      {"keMR", -1, &WebSettings::keepAliveMaxRequests},
    {"keTI", -1, &WebSettings::keepAliveTimeout}, {"wePR", -1, &WebSettings::sendYieldRate},
    {"wjsc", -1, &WebSettings::jsFieldChecks},  {"wcgi", -1, &WebSettings::noContextMode},
    {"wlog", -1, &WebSettings::webLog},         {"wprs", -1, &WebSettings::minIdleProcesses},
    {"wprs", -2, &WebSettings::maxIdleProcesses}, {"wprs", -3, &WebSettings::maxProcesses},
    {"rmax", -1, &WebSettings::maxRequestSize}, {"SOOK", -1, &WebSettings::soapOn},
    {"Q7Co", -1, &WebSettings::allowQ7Connect}, {"eSSL", -1, &WebSettings::sslAllowed},
};

struct TextSetting {
    const char* type;
    std::string WebSettings::*field;
};

constexpr TextSetting kTexts[] = {
    {"path", &WebSettings::webFolderPath}, {"hmpg", &WebSettings::homePage},   {"SOse", &WebSettings::soapService},
    {"SOna", &WebSettings::soapNamespace}, {"SOpr", &WebSettings::soapPrefix},
};

// The first character goes into the top byte, so "tim!" gives 0x74696D21. This must equal what
// FourCharCode gives, since settings are loaded with one and saved with the other.
uint32_t TypeOf(const char* type) {
    return uint32_t(uint8_t(type[0])) << 24 | uint32_t(uint8_t(type[1])) << 16 | uint32_t(uint8_t(type[2])) << 8 |
           uint32_t(uint8_t(type[3]));
}

}  // namespace

// Load and save both take the width from here, so a setting is written in the size it is later
// expected in.
int32_t SettingWidth(uint32_t type) {
    for (const char* byteWide : {"wpgo", "wsla", "keAl", "SOOK"})
        if (type == TypeOf(byteWide)) return 1;
    return type == TypeOf("sslP") ? 2 : 4;
}

void WebSettings::SetKeepAliveMaxRequests(int32_t value) {
    // The sign is dropped before the lower limit applies: -20 gives 20, and 0 to 3 all give 3.
    const int32_t v = std::abs(value);
    keepAliveMaxRequests = v < 4 ? 3 : v;
}

void WebSettings::SetSendYieldRate(int32_t value) {
    // The sign is dropped before the upper limit applies: -7 gives 4, while 0 stays 0.
    const int32_t v = std::abs(value);
    sendYieldRate = v > 4 ? 4 : v;
}

void WebSettings::ClampProcessCounts() {
    // maxProcesses is brought into 10 to 32000 first because the idle counts are measured against
    // it: 5 processes with idle counts 15 and 20 become 10, 10 and 10.
    if (maxProcesses < 10) maxProcesses = 10;
    if (maxProcesses > 32000) maxProcesses = 32000;
    if (maxIdleProcesses > maxProcesses) {
        maxIdleProcesses = maxProcesses;
        if (minIdleProcesses > maxProcesses) minIdleProcesses = maxProcesses;
    }
}

WebSettings& TheWebSettings() {
    static WebSettings settings;
    return settings;
}

// Assigns in place, so references obtained from TheWebSettings stay valid and see the defaults.
void ResetWebSettings() { TheWebSettings() = WebSettings(); }

// The current values serve as defaults and nothing is reset here: with the standard readers, a
// setting whose resource is missing keeps what an earlier load or a setter left. Call
// ResetWebSettings first to start from the built-in values.
void LoadWebSettings(const WebSettingsReader& given) {
    WebSettingsReader r = given;
    if (!r.readNumber) r.readNumber = &StructureNumber;
    if (!r.readText) r.readText = &StructureText;
    if (!r.readBytes) r.readBytes = &ResourceBytes;
    WebSettings& s = TheWebSettings();
    const auto number = [&](const char (&type)[5], int16_t id, int32_t* into) {
        const uint32_t code = FourCharCode(type);
        *into = r.readNumber(code, id, SettingWidth(code), *into);
    };
    number("tim!", -1, &s.sessionTimeout);
    number("cset", -1, &s.charset);
    // Must come after "cset" and before "xchr": the default depends on the set just read (set 2
    // gives 1, set 0 gives 0) and replaces any earlier value.
    s.extendedChars = s.charset > 0 ? 1 : 0;
    number("xchr", -1, &s.extendedChars);
    number("cook", -1, &s.cookies);
    r.readText(FourCharCode("path"), -1, &s.webFolderPath);
    number("wvar", -1, &s.tagsInComments);
    number("wpgc", -1, &s.cacheSize);
    number("wpgo", -1, &s.cacheOn);
    number("wsla", -1, &s.removeLeadingSlash);
    r.readText(FourCharCode("hmpg"), -1, &s.homePage);
    number("wpas", -1, &s.databasePasswords);
    number("wpas", -2, &s.webPasswords);
    number("wgen", -1, &s.defaultWebUser);
    // Read into a local so that the raw number reaches the field only through its setter; "keMR"
    // and "wePR" below do the same.
    int32_t v = s.sslPort;
    number("sslP", -1, &v);
    s.SetSslPort(v);
    number("keAl", -1, &s.keepAlive);
    v = s.keepAliveMaxRequests;
    number("keMR", -1, &v);
    s.SetKeepAliveMaxRequests(v);
    number("keTI", -1, &s.keepAliveTimeout);
    v = s.sendYieldRate;
    number("wePR", -1, &v);
    s.SetSendYieldRate(v);
    number("wjsc", -1, &s.jsFieldChecks);
    number("wcgi", -1, &s.noContextMode);
    number("wlog", -1, &s.webLog);
    // The address travels as a signed number with its bits unchanged: 0xFFFFFFFF goes in as -1 and
    // comes back the same.
    v = int32_t(s.listenAddress);
    number("webl", -1, &v);
    s.listenAddress = uint32_t(v);
    number("wprs", -1, &s.minIdleProcesses);
    number("wprs", -2, &s.maxIdleProcesses);
    number("wprs", -3, &s.maxProcesses);
    // Waits until all three counts are read, as clamping sooner would compare against an old
    // maximum.
    s.ClampProcessCounts();
    number("rmax", -1, &s.maxRequestSize);
    if (s.maxRequestSize < 0) s.maxRequestSize = 0;
    number("SOOK", -1, &s.soapOn);
    r.readText(FourCharCode("SOse"), -1, &s.soapService);
    r.readText(FourCharCode("SOna"), -1, &s.soapNamespace);
    r.readText(FourCharCode("SOpr"), -1, &s.soapPrefix);
    number("Q7Co", -1, &s.allowQ7Connect);
    number("eSSL", -1, &s.sslAllowed);
    // Needs the charset read above, and r rather than given, because the table loader calls
    // readBytes without checking that it is set.
    LoadTranslationTables(r, s.charset);
}

int16_t SaveWebSettings(const WebSettingsWriter& given) {
    WebSettingsWriter w = given;
    if (!w.writeNumber) w.writeNumber = &WriteStructureNumber;
    if (!w.writeText) w.writeText = &WriteStructureText;
    if (!w.writeBytes) w.writeBytes = &WriteStructureBytes;
    WebSettings& s = TheWebSettings();
    // This changes the live settings too, so memory and the saved resources agree.
    s.ClampProcessCounts();
    int16_t first = 0;
    // Keeps the first non-zero result and drops later ones: 0, -61, -34 answers -61. An error does
    // not stop the remaining writes.
    const auto keep = [&first](int16_t e) {
        if (first == 0) first = e;
    };
    for (const NumberSetting& n : kPlainNumbers)
        keep(w.writeNumber(TypeOf(n.type), n.id, SettingWidth(TypeOf(n.type)), s.*n.field));
    keep(w.writeNumber(FourCharCode("webl"), -1, 4, int32_t(s.listenAddress)));
    for (const TextSetting& t : kTexts) keep(w.writeText(TypeOf(t.type), -1, s.*t.field));
    const WebCharsetSettings& tables = WebCharset();
    // The id follows s.charset while the bytes are those LoadTranslationTables last put in
    // WebCharset, so both must belong to the same set. The ISO tables are not written; they are
    // read from the application.
    keep(w.writeBytes(FourCharCode("Webf"), IncomingTableId(s.charset),
                      std::vector<uint8_t>(tables.incoming.begin(), tables.incoming.end())));
    keep(w.writeBytes(FourCharCode("Webf"), OutgoingTableId(s.charset),
                      std::vector<uint8_t>(tables.outgoing.begin(), tables.outgoing.end())));
    return first;
}

}  // namespace web
