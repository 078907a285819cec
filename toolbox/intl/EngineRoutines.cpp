// Engine routines and the installed table of engine services.
#include "toolbox/intl/EngineRoutines.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <ctime>
#include <cstdio>
#include <cstring>

#include "platform/toolbox/BitOrder.h"
#include "platform/toolbox/FileManager.h"
#include "platform/toolbox/HandleLock.h"
#include "platform/toolbox/QuickDrawText.h"
#include "platform/toolbox/Resources.h"
#include "toolbox/intl/PascalStrings.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/system/VSystem.h"

namespace {

// Answers the toolbox's questions about the running engine by calling through one table of
// function pointers, a static that is set up on first use. SetEngineDataHooks overwrites that
// table, and the routines that depend on the engine look up their entry at each call, so a new
// table takes effect at once. Where an entry is null, the settings fall back on VSystem's locale
// and then on constants, and the formatters build their text from those settings. The file,
// resource and icon routines work on the toolbox layer directly and leave the table alone.
EngineDataHooks& Hooks() {
    static EngineDataHooks hooks;
    return hooks;
}

// Decimal text of a number as a Pascal string, "-" first for negatives.
void PStringOfNumber(uint8_t* out, int32_t value) {
    // The longest case, "-2147483648", has 11 characters, so 16 bytes hold it with its terminator.
    // The terminator is not copied: out gets the length byte and the digits, 12 bytes at most.
    char text[16];
    int n = std::snprintf(text, sizeof text, "%d", int(value));
    out[0] = uint8_t(n);
    std::memcpy(out + 1, text, size_t(n));
}

}  // namespace

void SetEngineDataHooks(const EngineDataHooks& hooks) { Hooks() = hooks; }
// The reference is to the live table, so a caller that keeps it sees later installs too.
const EngineDataHooks& GetEngineDataHooks() { return Hooks(); }

int16_t StructureTableCount() {
    return Hooks().structureTableCount ? Hooks().structureTableCount() : 0;
}

int16_t StructureFieldCount(int16_t table) {
    return Hooks().structureFieldCount ? Hooks().structureFieldCount(table) : 0;
}

void SelectionFileName(int16_t a, int16_t b, uint8_t* dest) {
    static const uint8_t kSuffix[] = {4, '.', 's', 'e', 'l'};
    uint8_t first[16];
    uint8_t second[16];
    PStringOfNumber(first, a);
    PStringOfNumber(second, b);
    ConcatPStringList(dest, 64, {first, '$', second, kSuffix});
}

void ExpandPathMarker(uint8_t* path) {
    // A path that is the marker alone has length 1 and stays as it is.
    if (!path || path[0] < 2 || path[1] != kBasePathMarker) return;
    const uint8_t* base = Hooks().engineBasePath ? Hooks().engineBasePath() : nullptr;
    const int32_t baseLength = base ? base[0] : 0;
    const int32_t restLength = path[0] - 1;
    // Built aside because path is both source and destination. With base "/db/" and a path of the
    // marker and "abc" (length 4), restLength is 3 and the result is "/db/abc", length 7.
    uint8_t result[256];
    std::memcpy(result + 1, base ? base + 1 : result, size_t(baseLength));
    // The base is kept whole and the end of the path gives way: a base of 250 characters leaves
    // room for 5 more. With no base the path merely loses its marker.
    const int32_t take = std::min<int32_t>(restLength, 255 - baseLength);
    std::memcpy(result + 1 + baseLength, path + 2, size_t(take));
    result[0] = uint8_t(baseLength + take);
    // The result can be longer than the path was, so the caller's buffer needs room for 256 bytes.
    std::memcpy(path, result, size_t(result[0]) + 1);
}

bool UseSystemAppearance() {
    const EngineDataHooks& hooks = Hooks();
    const bool shellFlag = hooks.shellVersionFlag && hooks.shellVersionFlag();
    Handle look = hooks.lookSetting ? hooks.lookSetting() : 0;
    // Without a resource the version flag alone decides, and the process is not asked.
    if (look == 0) return shellFlag;
    // An appearance resource too short to hold its kind byte counts as an
    // unknown kind.
    if (mac::GetHandleSize(look) < 1) return false;
    const uint8_t kind = mac::HandleData(look)[0];
    // Kinds 2 and 3 pass whatever the version flag says, 255 passes only with the flag set, and
    // other values end here.
    if (!(kind == 2 || kind == 3 || (kind == 255 && shellFlag))) return false;
    const int16_t process = hooks.currentProcessNumber ? hooks.currentProcessNumber() : 0;
    if (process != 0 && hooks.currentProcessDeclinesAppearance &&
        hooks.currentProcessDeclinesAppearance())
        return false;
    return true;
}

int16_t OpenOrCreateLogFile(int32_t argument) {
    if (!Hooks().openLogFile) return kNoLogService;
    return Hooks().openLogFile(argument, false);
}

// ---- international settings and formatters ----

namespace {

// The first byte of each constant is its length and has to change with the text.
const uint8_t kDefaultAM[] = {2, 'A', 'M'};
const uint8_t kDefaultPM[] = {2, 'P', 'M'};
const uint8_t kDefaultFalse[] = {5, 'F', 'a', 'l', 's', 'e'};
const uint8_t kDefaultTrue[] = {4, 'T', 'r', 'u', 'e'};

// A separator as one byte of the Mac set; wider ones fall back on def.
uint8_t SeparatorByte(uint16_t c, uint8_t def) { return c != 0 && c < 0x80 ? uint8_t(c) : def; }

// Appends the decimal text of v, at least width digits, to a Pascal string.
void AppendDigits(uint8_t* out, int32_t v, int width) {
    char text[16];
    // The width is a minimum: with width 2, 7 gives "07" and 123 stays "123".
    int n = std::snprintf(text, sizeof text, "%0*d", width, int(v));
    // out[0] is both the length and the index of the last character, so raising it first gives the
    // next free place. It must hold a valid length before the first call.
    for (int i = 0; i < n && out[0] < 255; ++i) out[++out[0]] = uint8_t(text[i]);
}

void AppendByte(uint8_t* out, uint8_t c) {
    if (out[0] < 255) out[++out[0]] = c;
}

}  // namespace

// Without the engine's settings, the user's locale as VSystem read it
// serves once VSystem exists.
namespace {

uint16_t SystemSetting(uint16_t (VSystem::*get)() const, uint16_t def) {
    // A missing VSystem and a separator of 0 both end in def.
    const VSystem* system = VSystem::Get();
    const uint16_t c = system ? (system->*get)() : 0;
    return c != 0 ? c : def;
}

// A VSystem text as a Pascal string in the Mac set, spaces before it
// dropped (the time parser skips them itself); null when it is empty.
const uint8_t* SystemText(const VString& text, uint8_t* buffer) {
    // Trimming works on a copy. A text of spaces alone becomes empty and gives null, which sends
    // the caller on to its constant.
    VStr<255> trimmed(text);
    while (!trimmed.IsEmpty() && trimmed.GetUniCharAt(1) == ' ') trimmed.Remove(1, 1);
    if (trimmed.IsEmpty()) return nullptr;
    trimmed.ToPString(buffer, 255, kCharSetMac);
    return buffer;
}

const uint8_t* SystemSuffix(bool pm) {
    // One static buffer for each suffix, so the AM and PM pointers can be held together; the next
    // call for the same suffix writes over its buffer.
    static uint8_t buffers[2][256];
    const VSystem* system = VSystem::Get();
    if (!system) return nullptr;
    return SystemText(pm ? system->GetPMSuffix() : system->GetAMSuffix(), buffers[pm]);
}

const uint8_t* SystemBooleanWord(bool value) {
    static uint8_t buffers[2][256];
    VSystem* system = VSystem::Get();
    if (!system) return nullptr;
    VStr<255> word;
    system->GetBooleanText(word, value);
    return SystemText(word, buffers[value]);
}

}  // namespace

uint16_t IntlDecimalSeparator() {
    // An installed service has the last word even when it answers 0; the locale is asked only when
    // there is no service.
    return Hooks().decimalSeparator ? Hooks().decimalSeparator()
                                    : SystemSetting(&VSystem::GetDecimalSeparator, '.');
}

uint16_t IntlDateSeparator() {
    return Hooks().dateSeparator ? Hooks().dateSeparator() : SystemSetting(&VSystem::GetDateSeparator, '/');
}

uint16_t IntlTimeSeparator() {
    return Hooks().timeSeparator ? Hooks().timeSeparator() : SystemSetting(&VSystem::GetTimeSeparator, ':');
}

const uint8_t* IntlAMText() {
    // Unlike a separator of 0, a null from the service is replaced, and by the constant directly:
    // VSystem is not tried then.
    const uint8_t* t = Hooks().amText ? Hooks().amText() : SystemSuffix(false);
    return t ? t : kDefaultAM;
}

const uint8_t* IntlPMText() {
    const uint8_t* t = Hooks().pmText ? Hooks().pmText() : SystemSuffix(true);
    return t ? t : kDefaultPM;
}

const uint8_t* IntlFalseWord() {
    const uint8_t* t = Hooks().falseWord ? Hooks().falseWord() : SystemBooleanWord(false);
    return t ? t : kDefaultFalse;
}

const uint8_t* IntlTrueWord() {
    const uint8_t* t = Hooks().trueWord ? Hooks().trueWord() : SystemBooleanWord(true);
    return t ? t : kDefaultTrue;
}

int16_t IntlDateOrder() {
    // The service's code is passed on as it is; EngineDateToText turns one outside 0..5 into
    // day-month-year.
    if (Hooks().dateOrder) return Hooks().dateOrder();
    const VSystem* system = VSystem::Get();
    return system ? int16_t(system->GetDateOrder()) : kDateOrderDayMonthYear;
}

void EngineCenturyInfo(int32_t* pivot, int32_t* century) {
    *pivot = 0;
    // Both results get their defaults before the service runs, so it may set just one of them. A
    // clock in 2024 gives (124 + 1900) / 100 = 20.
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    *century = localtime_r(&now, &parts) ? (parts.tm_year + 1900) / 100 : 20;
    if (Hooks().centuryInfo) Hooks().centuryInfo(pivot, century);
}

void EngineFormatReal(double value, uint8_t* out) {
    // Makes out a valid empty string first, since the appending below counts on its length byte.
    out[0] = 0;
    if (Hooks().formatReal) {
        Hooks().formatReal(value, out);
        return;
    }
    char text[64];
    // to_chars ignores the C locale, so the point is a '.' that the loop can replace. It writes no
    // terminator, which is why the loop stops at end.
    auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    if (ec != std::errc()) return;
    const uint8_t separator = SeparatorByte(IntlDecimalSeparator(), '.');
    for (char* p = text; p < end; ++p) AppendByte(out, *p == '.' ? separator : uint8_t(*p));
}

void EngineDateToText(int16_t day, int16_t month, int16_t year, int16_t format, uint8_t* out) {
    out[0] = 0;
    if (Hooks().dateToText) {
        Hooks().dateToText(day, month, year, format, out);
        return;
    }
    const uint8_t separator = SeparatorByte(IntlDateSeparator(), '/');
    // Written order of day (d), month (m) and year (y) for each order code.
    static const char* const kOrders[] = {"mdy", "dmy", "ymd", "myd", "dym", "ydm"};
    const int16_t order = IntlDateOrder();
    // For 5 March 2024 with '/', order 1 gives "05/03/2024" and order 2 "2024/03/05". The format
    // argument matters only to an installed formatter.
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
    if (Hooks().timeToText) {
        Hooks().timeToText(seconds, format, out);
        return;
    }
    // Has to come before the sign change below: this value has no positive counterpart in 32 bits,
    // so negating it would overflow.
    if (seconds == INT32_MIN) return;
    const uint8_t separator = SeparatorByte(IntlTimeSeparator(), ':');
    if (seconds < 0) {
        AppendByte(out, '-');
        seconds = -seconds;
    }
    // Hours are not wrapped at 24: 90061 seconds give "25:01:01".
    AppendDigits(out, seconds / 3600, 2);
    AppendByte(out, separator);
    AppendDigits(out, seconds / 60 % 60, 2);
    AppendByte(out, separator);
    AppendDigits(out, seconds % 60, 2);
}

void EngineApplyTextFormat(uint8_t* text, const uint8_t* format) {
    if (Hooks().applyTextFormat) Hooks().applyTextFormat(text, format);
}

void EngineApplyNumberFormat(uint8_t* text, const uint8_t* format) {
    if (Hooks().applyNumberFormat) Hooks().applyNumberFormat(text, format);
}

int16_t GetFileEOF(int16_t refNum, int32_t* length) {
    int64_t size = 0;
    OSErr err = mac::GetEOF(refNum, &size);
    if (err == mac::noErr && size > INT32_MAX) err = -1;  // never a cut length
    // A caller that wants only the error may pass null.
    if (length) *length = err == mac::noErr ? int32_t(size) : 0;
    return err;
}

int16_t SetFileLength(int16_t refNum, int32_t length) { return mac::SetEOF(refNum, length); }

int16_t GetFileMark(int16_t refNum, int32_t* position) {
    int64_t mark = 0;
    OSErr err = mac::GetFPos(refNum, &mark);
    if (err == mac::noErr && mark > INT32_MAX) err = -1;
    if (position) *position = err == mac::noErr ? int32_t(mark) : 0;
    return err;
}

int16_t SetFileMark(int16_t refNum, int16_t mode, int32_t offset) { return mac::SetFPos(refNum, mode, offset); }

Handle GetPluginPicture(int16_t lowerCase, int16_t id) {
    constexpr mac::ResType kLower = 0x51377078;  // 'Q7px'
    constexpr mac::ResType kUpper = 0x51375058;  // 'Q7PX'
    return mac::GetResource(lowerCase ? kLower : kUpper, id);
}

void DrawSmallIcon(int16_t resourceId, uint16_t index, int16_t v, int16_t h, bool whereIsTopLeft) {
    constexpr mac::ResType kSmallIcons = 0x5349434E;  // 'SICN'
    constexpr int32_t kIconBytes = 32;
    Handle icons = mac::GetResource(kSmallIcons, resourceId);
    if (!icons) return;
    const int32_t at = int32_t(index) * kIconBytes;
    // A 64-byte resource holds icons 0 and 1; index 2 would end at byte 96 and draws nothing.
    if (at + kIconBytes > mac::GetHandleSize(icons)) return;  // no such icon
    const mac::BitMap& bits = mac::GetPort()->portBits;
    // Each row must have bits for the full width of the bounds, or the writes below could leave
    // the row: a width of 100 needs at least 13 bytes.
    if (!bits.baseAddr || bits.rowBytes <= 0 ||
        int32_t(bits.rowBytes) * 8 < int32_t(bits.bounds.right) - bits.bounds.left)
        return;
    const int32_t top = whereIsTopLeft ? v : v - 16;
    const int32_t left = whereIsTopLeft ? h : h - 16;
    // Keeps the block in place while icon points into it.
    mac::HandleLock lock(icons);
    const uint8_t* icon = lock.Data() + at;
    for (int32_t row = 0; row < 16; ++row) {
        const int32_t y = top + row;
        // Clipping goes pixel by pixel, so an icon partly outside still shows the rest.
        if (y < bits.bounds.top || y >= bits.bounds.bottom) continue;
        for (int32_t col = 0; col < 16; ++col) {
            const int32_t x = left + col;
            if (x < bits.bounds.left || x >= bits.bounds.right) continue;
            // An icon row is two bytes with the leftmost pixel in the highest bit. Clear bits are
            // skipped, leaving what the port already shows there.
            if (!mac::TestBitMsbFirst(icon + row * 2, uint32_t(col))) continue;
            const int32_t px = x - bits.bounds.left;
            // px counts bits from the start of the row and may pass 7: with bounds.left 10, x = 25
            // gives bit 15, the last of the second byte.
            mac::SetBitMsbFirst(bits.baseAddr + (y - bits.bounds.top) * bits.rowBytes, uint32_t(px));
        }
    }
}

