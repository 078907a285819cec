// The window system's colours, metrics, fonts and language (see
// SystemParameters.h).
#include "platform/gdi/SystemParameters.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace gdi {

namespace {

// The classic scheme, by colour index.
constexpr COLORREF kSchemeColors[25] = {
    Rgb(212, 208, 200), Rgb(58, 110, 165), Rgb(10, 36, 106),   Rgb(128, 128, 128), Rgb(212, 208, 200),
    Rgb(255, 255, 255), Rgb(0, 0, 0),      Rgb(0, 0, 0),       Rgb(0, 0, 0),       Rgb(255, 255, 255),
    Rgb(212, 208, 200), Rgb(212, 208, 200), Rgb(128, 128, 128), Rgb(10, 36, 106),  Rgb(255, 255, 255),
    Rgb(212, 208, 200), Rgb(128, 128, 128), Rgb(128, 128, 128), Rgb(0, 0, 0),      Rgb(212, 208, 200),
    Rgb(255, 255, 255), Rgb(64, 64, 64),    Rgb(212, 208, 200), Rgb(0, 0, 0),      Rgb(255, 255, 225),
};

// Menus, messages and icon titles: the classic eight-point sans serif.
constexpr int32_t kSystemFontHeight = -11;

// The whole record is reset first, so fields not set below keep their LogFont defaults and nothing
// of the caller's earlier contents survives.
void SystemFont(LogFont* font) {
    *font = LogFont{};
    font->height = kSystemFontHeight;
    font->weight = kWeightNormal;
    const char16_t face[] = u"MS Sans Serif";
    // The bound counts the terminating zero: 13 letters and blanks make 14 units copied.
    for (size_t i = 0; i < sizeof face / sizeof face[0]; ++i) font->faceName[i] = face[i];
}

struct Language {
    const char* code;
    uint16_t id;
};

// Searched from the front by exact lower-case code; "no" and "nb" share one id.
constexpr Language kLanguages[] = {
    {"ar", 0x01}, {"bg", 0x02}, {"ca", 0x03}, {"zh", 0x04}, {"cs", 0x05}, {"da", 0x06}, {"de", 0x07},
    {"el", 0x08}, {"en", 0x09}, {"es", 0x0A}, {"fi", 0x0B}, {"fr", 0x0C}, {"he", 0x0D}, {"hu", 0x0E},
    {"is", 0x0F}, {"it", 0x10}, {"ja", 0x11}, {"ko", 0x12}, {"nl", 0x13}, {"no", 0x14}, {"nb", 0x14},
    {"pl", 0x15}, {"pt", 0x16}, {"ro", 0x18}, {"ru", 0x19}, {"hr", 0x1A}, {"sk", 0x1B}, {"sv", 0x1D},
    {"th", 0x1E}, {"tr", 0x1F}, {"uk", 0x22}, {"sl", 0x24}, {"fa", 0x29}, {"vi", 0x2A},
};

}  // namespace

COLORREF GetSysColor(int32_t index) {
    // The index is signed, so both ends are tested; 0 to 24 reach the table.
    if (index < 0 || index >= int32_t(sizeof kSchemeColors / sizeof kSchemeColors[0])) return 0;
    return kSchemeColors[index];
}

int32_t GetSystemMetrics(int32_t index) {
    switch (index) {
        case kMetricVScrollWidth:
        case kMetricHScrollHeight:
        case kMetricHThumbWidth:
        case kMetricHScrollWidth: return 16;
        case kMetricCaptionHeight: return 18;
        case kMetricMenuHeight: return 19;
        default: return 0;
    }
}

// Either pointer may be null when the caller wants only the other font; the result is true even
// when both are.
bool GetNonClientFonts(LogFont* menu, LogFont* message) {
    if (menu) SystemFont(menu);
    if (message) SystemFont(message);
    return true;
}

bool GetIconTitleFont(LogFont* font) {
    if (font) SystemFont(font);
    return font != nullptr;
}

void GetHighlightColorRGB(uint16_t* red, uint16_t* green, uint16_t* blue) {
    const COLORREF c = GetSysColor(kColorHighlight);
    // Multiplying by 257 repeats the byte in both halves, so 255 becomes 65535 exactly. The
    // scheme's highlight (10, 36, 106) comes out as 2570, 9252 and 27242.
    if (red) *red = uint16_t(RedOf(c) * 257);
    if (green) *green = uint16_t(GreenOf(c) * 257);
    if (blue) *blue = uint16_t(BlueOf(c) * 257);
}

uint16_t GetUserDefaultLangID() {
    const char* value = nullptr;
    // The first variable that is set and not empty decides; an empty one counts as unset and the
    // search goes on.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(name);
        if (v && *v) {
            value = v;
            break;
        }
    }
    if (!value) return 0;
    const std::string locale(value);
    // The prefix test takes in forms such as "C.UTF-8".
    if (locale == "C" || locale == "POSIX" || locale.rfind("C.", 0) == 0) return 0x09;
    // "de_DE.UTF-8" is cut to "de", which gives 0x07. Without a separator the whole name is kept.
    const std::string code = locale.substr(0, locale.find_first_of("_.@"));
    for (const Language& l : kLanguages)
        if (code == l.code) return l.id;
    // A locale that is named but not in the table counts as English, unlike an environment that
    // names none, which gave 0 above.
    return 0x09;
}

}  // namespace gdi
