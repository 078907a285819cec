// The international settings and the engine's formatters, over the engine's
// installed services, the system's locale and the fixed defaults.
#include "toolbox/intl/IntlSettings.h"

#include <charconv>
#include <climits>
#include <cstdio>
#include <ctime>

#include "toolbox/intl/EngineDataHooks.h"

namespace {

// Finds each international setting in up to three steps: the engine's installed service, then the
// system's locale, then a constant. The locale comes as a second table of function pointers, held
// in the static below and replaced whole by SetSystemIntlSettings. The formatters hand over to the
// engine's formatter when there is one; otherwise they compose a Pascal string from these
// settings. Both tables are read at each call, so installing either one affects the next call.
SystemIntlSettings& SystemSettings() {
    static SystemIntlSettings settings;
    return settings;
}

// A separator of the system's locale; 0, or none installed, gives def.
uint16_t LocaleSeparator(uint16_t (*get)(), uint16_t def) {
    // A null entry and an answer of 0 are treated alike, so a locale table may be filled in part.
    const uint16_t c = get ? get() : 0;
    return c != 0 ? c : def;
}

// A text of the system's locale; null when it has none.
const uint8_t* LocaleText(const uint8_t* (*get)()) { return get ? get() : nullptr; }

// Pascal strings: the leading number counts the characters after it.
const uint8_t kDefaultAM[] = {2, 'A', 'M'};
const uint8_t kDefaultPM[] = {2, 'P', 'M'};
const uint8_t kDefaultFalse[] = {5, 'F', 'a', 'l', 's', 'e'};
const uint8_t kDefaultTrue[] = {4, 'T', 'r', 'u', 'e'};

// A separator as one byte of the Mac set; wider ones fall back on def.
uint8_t SeparatorByte(uint16_t c, uint8_t def) { return c != 0 && c < 0x80 ? uint8_t(c) : def; }

// Appends the decimal text of v, at least width digits, to a Pascal string.
void AppendDigits(uint8_t* out, int32_t v, int width) {
    char text[16];
    int n = std::snprintf(text, sizeof text, "%0*d", width, int(v));
    // Stops at 255 characters, the most a length byte can count, and drops the rest.
    for (int i = 0; i < n && out[0] < 255; ++i) out[++out[0]] = uint8_t(text[i]);
}

void AppendByte(uint8_t* out, uint8_t c) {
    if (out[0] < 255) out[++out[0]] = c;
}

}  // namespace

void SetSystemIntlSettings(const SystemIntlSettings& settings) { SystemSettings() = settings; }

uint16_t IntlDecimalSeparator() {
    // The locale is consulted only when the engine has no service; a 0 from the engine's service
    // is returned unchanged.
    return GetEngineDataHooks().decimalSeparator ? GetEngineDataHooks().decimalSeparator()
                                                 : LocaleSeparator(SystemSettings().decimalSeparator, '.');
}

uint16_t IntlDateSeparator() {
    return GetEngineDataHooks().dateSeparator ? GetEngineDataHooks().dateSeparator()
                                              : LocaleSeparator(SystemSettings().dateSeparator, '/');
}

uint16_t IntlTimeSeparator() {
    return GetEngineDataHooks().timeSeparator ? GetEngineDataHooks().timeSeparator()
                                              : LocaleSeparator(SystemSettings().timeSeparator, ':');
}

const uint8_t* IntlAMText() {
    const uint8_t* t =
        GetEngineDataHooks().amText ? GetEngineDataHooks().amText() : LocaleText(SystemSettings().amText);
    // Catches a null from whichever source was asked, so callers get a usable text in every case.
    return t ? t : kDefaultAM;
}

const uint8_t* IntlPMText() {
    const uint8_t* t =
        GetEngineDataHooks().pmText ? GetEngineDataHooks().pmText() : LocaleText(SystemSettings().pmText);
    return t ? t : kDefaultPM;
}

const uint8_t* IntlFalseWord() {
    const uint8_t* t =
        GetEngineDataHooks().falseWord ? GetEngineDataHooks().falseWord() : LocaleText(SystemSettings().falseWord);
    return t ? t : kDefaultFalse;
}

const uint8_t* IntlTrueWord() {
    const uint8_t* t =
        GetEngineDataHooks().trueWord ? GetEngineDataHooks().trueWord() : LocaleText(SystemSettings().trueWord);
    return t ? t : kDefaultTrue;
}

int16_t IntlDateOrder() {
    if (GetEngineDataHooks().dateOrder) return GetEngineDataHooks().dateOrder();
    // No range check is made on either source; EngineDateToText does its own before using the code
    // as an index.
    return SystemSettings().dateOrder ? SystemSettings().dateOrder() : kDateOrderDayMonthYear;
}

void EngineCenturyInfo(int32_t* pivot, int32_t* century) {
    *pivot = 0;
    // The current century stands unless the service changes it, and 20 serves if the local time
    // cannot be had. Neither pointer may be null.
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    *century = localtime_r(&now, &parts) ? (parts.tm_year + 1900) / 100 : 20;
    if (GetEngineDataHooks().centuryInfo) GetEngineDataHooks().centuryInfo(pivot, century);
}

void EngineFormatReal(double value, uint8_t* out) {
    // Leaves an empty text if the conversion fails, and gives AppendByte a length to start from.
    out[0] = 0;
    if (GetEngineDataHooks().formatReal) {
        GetEngineDataHooks().formatReal(value, out);
        return;
    }
    char text[64];
    auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    if (ec != std::errc()) return;
    const uint8_t separator = SeparatorByte(IntlDecimalSeparator(), '.');
    // Only the point is exchanged: with a comma as separator 1.5 becomes "1,5", while an exponent
    // as in "1e+20" passes through.
    for (char* p = text; p < end; ++p) AppendByte(out, *p == '.' ? separator : uint8_t(*p));
}

void EngineDateToText(int16_t day, int16_t month, int16_t year, int16_t format, uint8_t* out) {
    out[0] = 0;
    if (GetEngineDataHooks().dateToText) {
        GetEngineDataHooks().dateToText(day, month, year, format, out);
        return;
    }
    // Text is appended a byte at a time, so a separator that is 0 or outside ASCII becomes '/'
    // here.
    const uint8_t separator = SeparatorByte(IntlDateSeparator(), '/');
    // Written order of day (d), month (m) and year (y) for each order code.
    static const char* const kOrders[] = {"mdy", "dmy", "ymd", "myd", "dym", "ydm"};
    const int16_t order = IntlDateOrder();
    // The check keeps the index inside the six entries: code 7 is written as "dmy".
    const char* fields = kOrders[order >= 0 && order <= 5 ? order : kDateOrderDayMonthYear];
    for (int i = 0; i < 3; ++i) {
        if (i > 0) AppendByte(out, separator);
        switch (fields[i]) {
            case 'd': AppendDigits(out, day, 2); break;
            case 'm': AppendDigits(out, month, 2); break;
            default: AppendDigits(out, year, 4); break;
        }
    }
}

void EngineTimeToText(int32_t seconds, int16_t format, uint8_t* out) {
    out[0] = 0;
    if (GetEngineDataHooks().timeToText) {
        GetEngineDataHooks().timeToText(seconds, format, out);
        return;
    }
    // Tested before negating, because the negative of INT32_MIN does not fit in 32 bits.
    if (seconds == INT32_MIN) return;
    const uint8_t separator = SeparatorByte(IntlTimeSeparator(), ':');
    if (seconds < 0) {
        AppendByte(out, '-');
        // From here the fields are taken from a positive number, so the sign appears once: -3725
        // gives "-01:02:05".
        seconds = -seconds;
    }
    // Hours have no upper limit, so 360000 seconds give "100:00:00".
    AppendDigits(out, seconds / 3600, 2);
    AppendByte(out, separator);
    AppendDigits(out, seconds / 60 % 60, 2);
    AppendByte(out, separator);
    AppendDigits(out, seconds % 60, 2);
}

void EngineApplyTextFormat(uint8_t* text, const uint8_t* format) {
    if (GetEngineDataHooks().applyTextFormat) GetEngineDataHooks().applyTextFormat(text, format);
}

void EngineApplyNumberFormat(uint8_t* text, const uint8_t* format) {
    if (GetEngineDataHooks().applyNumberFormat) GetEngineDataHooks().applyNumberFormat(text, format);
}
