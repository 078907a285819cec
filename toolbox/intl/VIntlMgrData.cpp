// The language resources the program carries itself: the case tables, the
// four Unicode character sets, the script code of each language ('XDLC') and
// the names of the languages offered ('XDLN'). The tables are kept as text
// under resources/intl/ and compiled in; each load hands out a fresh handle
// in this machine's byte order.
#include <cstring>

#include "toolbox/intl/VIntlMgr.h"

namespace {

constexpr uint16_t kLowerNormal[] = {
#include "resources/intl/lower_normal.tbl"
};
constexpr uint16_t kLowerAlternative[] = {
#include "resources/intl/lower_alternative.tbl"
};
constexpr uint16_t kUpperNormal[] = {
#include "resources/intl/upper_normal.tbl"
};
constexpr uint16_t kUpperAlternative[] = {
#include "resources/intl/upper_alternative.tbl"
};
constexpr uint16_t kSet0[] = {
#include "resources/intl/set0_letters.tbl"
};
constexpr uint16_t kSet1[] = {
#include "resources/intl/set1_digits.tbl"
};
constexpr uint16_t kSet2[] = {
#include "resources/intl/set2_break_anywhere.tbl"
};
constexpr uint16_t kSet3[] = {
#include "resources/intl/set3_white_space.tbl"
};

// Script codes: 0 Roman, 1 Japanese, 2 traditional Chinese, 3 Korean,
// 4 Arabic, 5 Hebrew, 6 Greek, 7 Cyrillic, 21 Thai, 25 simplified Chinese,
// 29 central European Roman, 35 Turkish (Roman with its own case).
struct Language {
    int32_t language;
    int16_t script;
    const char* name;  // ASCII, a valid Mac Roman text
};

constexpr Language kLanguages[] = {
    {1025, 4, "Arabic"},
    {1028, 2, "Chinese (Traditional)"},
    {1029, 29, "Czech"},
    {1030, 0, "Danish"},
    {1031, 0, "German"},
    {1032, 6, "Greek"},
    {1033, 0, "English"},
    {1034, 0, "Spanish"},
    {1035, 0, "Finnish"},
    {1036, 0, "French"},
    {1037, 5, "Hebrew"},
    {1038, 29, "Hungarian"},
    {1040, 0, "Italian"},
    {1041, 1, "Japanese"},
    {1042, 3, "Korean"},
    {1043, 0, "Dutch"},
    {1044, 0, "Norwegian"},
    {1045, 29, "Polish"},
    {1046, 0, "Portuguese (Brazil)"},
    {1049, 7, "Russian"},
    {1053, 0, "Swedish"},
    {1054, 21, "Thai"},
    {1055, 35, "Turkish"},
    {2052, 25, "Chinese (Simplified)"},
    {2070, 0, "Portuguese"},
    {3082, 0, "Spanish (Modern)"},
};

constexpr uint32_t kScriptEntrySize = 22;

Handle HandleFromWords(const uint16_t* words, size_t count) {
    Handle h = 0;
    if (mac::PtrToHand(words, &h, int32_t(count * sizeof(uint16_t))) != 0) return 0;
    return h;
}

Handle NewScriptTable() {
    const int16_t count = int16_t(std::size(kLanguages));
    Handle h = mac::NewHandleClear(int32_t(2 + count * kScriptEntrySize));
    if (!h) return 0;
    auto* p = static_cast<uint8_t*>(mac::HandleData(h));
    std::memcpy(p, &count, 2);
    for (int16_t i = 0; i < count; ++i) {
        uint8_t* e = p + 2 + i * kScriptEntrySize;
        std::memcpy(e, &kLanguages[i].language, 4);
        std::memcpy(e + 4, &kLanguages[i].script, 2);
    }
    return h;
}

Handle NewNameTable() {
    const int16_t count = int16_t(std::size(kLanguages));
    int32_t size = 2;
    for (const Language& l : kLanguages) size += 4 + 1 + int32_t(std::strlen(l.name));
    Handle h = mac::NewHandle(size);
    if (!h) return 0;
    auto* p = static_cast<uint8_t*>(mac::HandleData(h));
    std::memcpy(p, &count, 2);
    p += 2;
    for (const Language& l : kLanguages) {
        const size_t n = std::strlen(l.name);
        std::memcpy(p, &l.language, 4);
        p[4] = uint8_t(n);
        std::memcpy(p + 5, l.name, n);
        p += 5 + n;
    }
    return h;
}

}  // namespace

Handle NewBuiltInIntlResource(uint32_t type, int16_t id) {
    switch (type) {
        case kResTypeLowerNormal: return id == 0 ? HandleFromWords(kLowerNormal, std::size(kLowerNormal)) : 0;
        case kResTypeLowerAlternative:
            return id == 0 ? HandleFromWords(kLowerAlternative, std::size(kLowerAlternative)) : 0;
        case kResTypeUpperNormal: return id == 0 ? HandleFromWords(kUpperNormal, std::size(kUpperNormal)) : 0;
        case kResTypeUpperAlternative:
            return id == 0 ? HandleFromWords(kUpperAlternative, std::size(kUpperAlternative)) : 0;
        case kResTypeUnicodeSet:
            switch (id) {
                case 0: return HandleFromWords(kSet0, std::size(kSet0));
                case 1: return HandleFromWords(kSet1, std::size(kSet1));
                case 2: return HandleFromWords(kSet2, std::size(kSet2));
                case 3: return HandleFromWords(kSet3, std::size(kSet3));
                default: return 0;
            }
        case kResTypeLanguageScripts: return id == 128 ? NewScriptTable() : 0;
        case kResTypeLanguageNames: return id == 128 ? NewNameTable() : 0;
        default: return 0;
    }
}
