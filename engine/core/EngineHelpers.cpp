// The engine's small shared routines: keys, strings, limits, colours, paths,
// entry-format records and the scheduler presets.
#include "engine/core/EngineHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/core/NumberText.h"
#include "engine/core/PluginWindows.h"
#include "engine/process/ActivityStats.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/ScriptManager.h"
#include "platform/toolbox/SystemLayer.h"
#include "platform/toolbox/Windows.h"
#include "toolbox/intl/VIntlConverterData.h"
#include "toolbox/intl/VIntlMgr.h"
#include "toolbox/system/memory/CheckedMemory.h"

namespace {

constexpr uint8_t kLeftButton = 1;
constexpr uint8_t kRightButton = 2;
constexpr uint8_t kControlKey = 0x11;
constexpr uint8_t kCapsLockKey = 0x14;
constexpr uint16_t kControlKeyModifier = 1u << 12;
constexpr int32_t kPaletteHeaderSize = 16;
constexpr int32_t kPaletteEntrySize = 16;
constexpr int32_t kPathLimit = 255;
constexpr size_t kOptionsRecordSize = 51;
// Area events around a menu bar switch.
constexpr uint16_t kAreaMenuBarLeaving = 41;
constexpr uint16_t kAreaMenuBarChanged = 40;

TextHooks gTextHooks;
ColorHooks gColorHooks;
uint16_t gBusyLevel = 0;
int16_t gWindowTitleHeight = mac::kTitleBarHeight;
Handle gEnginePalette = 0;

bool DoubleByte() { return NumberTextState().doubleByteSystem; }

bool IsLead(const uint8_t* p) {
    if (gTextHooks.isLeadByte) return gTextHooks.isLeadByte(p);
    VIntlMgr* manager = GetDefaultIntlMgr();
    const VIntlConverterData* converter = manager ? manager->GetConverter() : nullptr;
    return converter && converter->IsLeadByte(p, false);
}

void StorePascal(uint8_t* out, const std::string& text) {
    out[0] = uint8_t(text.size());
    std::memcpy(out + 1, text.data(), text.size());
}

}  // namespace

// --- mouse and keys

bool MouseButtonDown() {
    return (mac::AsyncKeyState(kLeftButton) & 0x8000) != 0 || (mac::AsyncKeyState(kRightButton) & 0x8000) != 0;
}

bool ControlKeyDown() { return (mac::AsyncKeyState(kControlKey) & 0x8000) != 0; }

bool CapsLockOn() {
    uint8_t state[256];
    mac::GetKeyboardState(state);
    return (state[kCapsLockKey] & 1) != 0;
}

bool IsControlClick(const mac::EventRecord& event) {
    return event.what == mac::kMouseDown && (event.modifiers & kControlKeyModifier) != 0;
}

namespace {
MenuCursorHooks gMenuCursorHooks;

mac::Point GlobalMouse() {
    int32_t x = 0, y = 0;
    mac::GetMousePosition(&x, &y);
    return mac::Point{int16_t(y), int16_t(x)};
}
}  // namespace

bool MouseButtonIsDownAt(mac::GrafPort* port, mac::Point* where) {
    if (port) mac::SetPort(port);
    if (where) {
        const mac::Point global = GlobalMouse();
        const mac::WindowRef window = mac::GetWindowFromPort(port ? port : mac::GetPort());
        *where = window ? mac::GlobalToLocalInWindow(window, global) : global;
    }
    return MouseButtonDown();
}

void SetMenuCursorHooks(const MenuCursorHooks& hooks) { gMenuCursorHooks = hooks; }

bool IsMenuBarClick(const mac::EventRecord& event, int32_t* choice) {
    if (choice) *choice = 0;
    if (event.what != mac::kMouseDown) return false;
    mac::WindowRef window = 0;
    if (mac::FindWindow(mac::Point{event.whereV, event.whereH}, &window) != mac::kInMenuBar) return false;
    const int32_t menu = gMenuCursorHooks.menuChoice ? gMenuCursorHooks.menuChoice(event) : 0;
    if (choice) *choice = menu;
    return true;
}

void SetCursorForWindow(const uint8_t* cursor, mac::WindowRef window) {
    mac::WindowRef under = 0;
    mac::FindWindow(GlobalMouse(), &under);
    if (window && under && under != window && mac::IsWindowHilited(under)) return;
    if (gMenuCursorHooks.setCursor) gMenuCursorHooks.setCursor(cursor);
}

void SwitchToProcessMenuBar(int16_t process) {
    gAreaEvent.what = kAreaMenuBarLeaving;
    HandlePluginWindowEvent(&gAreaEvent);
    if (gMenuCursorHooks.installProcessMenuBar) gMenuCursorHooks.installProcessMenuBar(process);
    if (gMenuCursorHooks.reevaluateMenuBar) gMenuCursorHooks.reevaluateMenuBar();
    gAreaEvent.what = kAreaMenuBarChanged;
    HandlePluginWindowEvent(&gAreaEvent);
}

int32_t InvalRectInPort(mac::GrafPort* port, const mac::Rect& rect) {
    mac::GrafPort* former = mac::GetPort();
    if (port) mac::SetPort(port);
    if (const mac::WindowRef window = mac::GetWindowFromPort(port)) mac::InvalRect(window, rect);
    mac::SetPort(former);
    return 0;
}

int32_t InvalRgnInPort(mac::GrafPort* port, mac::RgnHandle region) {
    mac::GrafPort* former = mac::GetPort();
    if (port) mac::SetPort(port);
    if (const mac::WindowRef window = mac::GetWindowFromPort(port)) mac::InvalRgn(window, region);
    mac::SetPort(former);
    return 0;
}

// --- Pascal strings

void SetTextHooks(const TextHooks& hooks) { gTextHooks = hooks; }

bool IsDoubleByteLead(const uint8_t* p) { return DoubleByte() && IsLead(p); }

int16_t ByteKindAtOffset(const uint8_t* text, int32_t offset) {
    if (!DoubleByte()) return 0;
    return mac::ByteKindInText(text + 1, text[0], offset, &IsLead);
}

void TruncatePString(uint8_t* text, uint8_t maxLength) {
    if (text[0] < maxLength) return;
    uint8_t length = maxLength;
    if (length > 0 && DoubleByte() && ByteKindAtOffset(text, length - 1) == -1) --length;
    text[0] = length;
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
        if (doubleByte && ByteKindAtOffset(t, start - 1) != firstKind) continue;
        if (std::memcmp(p + 1, t + start, size_t(pn)) == 0) return int16_t(start);
    }
    return 0;
}

void ReplaceCaretInPString(uint8_t* out, const uint8_t* templateText, const uint8_t* replacement) {
    std::string text(reinterpret_cast<const char*>(templateText + 1), templateText[0]);
    const size_t caret = text.find('^');
    if (caret != std::string::npos)
        text.replace(caret, 1, reinterpret_cast<const char*>(replacement + 1), replacement[0]);
    if (text.size() > 255) text.resize(255);
    StorePascal(out, text);
}

// --- numbers, dates and limits

bool IsFiniteReal(const double* value) {
    uint64_t bits = 0;
    std::memcpy(&bits, value, sizeof bits);
    return ((bits >> 52) & 0x7FF) != 0x7FF;
}

bool IsNaNReal(const double* value) { return std::isnan(*value); }

double MaxReal(const double* a, const double* b) {
    if (std::isnan(*a)) return *b;
    if (std::isnan(*b)) return *a;
    return *a > *b ? *a : *b;
}

double MinReal(const double* a, const double* b) {
    if (std::isnan(*a)) return *b;
    if (std::isnan(*b)) return *a;
    return *a < *b ? *a : *b;
}

bool IsMaxShort(int16_t value) { return value == 32767; }
bool IsMaxLong(int32_t value) { return value == 2147483647; }
bool IsNegativeLong(const int32_t* value) { return *value < 0; }
bool DateIsEmpty(const int16_t date[3]) { return date[0] == 0 && date[1] == 0 && date[2] == 0; }
bool DateIsComplete(const int16_t date[3]) { return date[0] != 0 && date[1] != 0 && date[2] != 0; }

// --- busy level and window metrics

void IncrementBusyLevel() { ++gBusyLevel; }
// An unmatched decrement leaves the level at 0 rather than wrapping it.
void DecrementBusyLevel() {
    if (gBusyLevel > 0) --gBusyLevel;
}
uint16_t BusyLevel() { return gBusyLevel; }
void SetWindowTitleHeight(int16_t height) { gWindowTitleHeight = height; }
int16_t GetWindowTitleHeight() { return gWindowTitleHeight; }
int16_t GetWindowFrameMargin() { return kWindowFrameMargin; }
bool IsBetweenTimedActivities() { return GetActivityDepth() == 1; }

// --- colours

void SetColorHooks(const ColorHooks& hooks) { gColorHooks = hooks; }

namespace {

RGBColor Gray(uint16_t level) { return RGBColor{level, level, level}; }

RGBColor DefaultForeground() { return Gray(0); }

RGBColor DefaultBackground(bool alternate) { return Gray(alternate ? 0xC000 : 0xFFFF); }

bool Alternate() { return gColorHooks.usesAlternateColors && gColorHooks.usesAlternateColors(); }

// A palette's data, checked: null when there is none or it is too short.
const uint8_t* PaletteData(Handle palette, int32_t* count) {
    const uint8_t* data = mac::HandleData(palette);
    const int32_t size = mac::GetHandleSize(palette);
    if (!data || size < kPaletteHeaderSize) return nullptr;
    int16_t stored = 0;
    std::memcpy(&stored, data, sizeof stored);
    *count = std::min<int32_t>(stored, (size - kPaletteHeaderSize) / kPaletteEntrySize);
    return *count > 0 ? data : nullptr;
}

RGBColor EntryColor(const uint8_t* data, int32_t index) {
    RGBColor c;
    std::memcpy(&c, data + kPaletteHeaderSize + index * kPaletteEntrySize, sizeof c);
    return c;
}

Handle WorkingPalette() { return gColorHooks.workingPalette ? gColorHooks.workingPalette() : 0; }

}  // namespace

void RestoreDefaultColors() {
    if (gColorHooks.setForeColorRGB) gColorHooks.setForeColorRGB(DefaultForeground());
    if (gColorHooks.setBackColorRGB) gColorHooks.setBackColorRGB(DefaultBackground(false));
}

void LongToRGB(int32_t rgb, RGBColor* out) {
    const auto spread = [](uint32_t byte) { return uint16_t(byte << 8 | byte); };
    out->red = spread((uint32_t(rgb) >> 16) & 0xFF);
    out->green = spread((uint32_t(rgb) >> 8) & 0xFF);
    out->blue = spread(uint32_t(rgb) & 0xFF);
}

int32_t RGBToLong(const RGBColor& colour) {
    return int32_t((uint32_t(colour.red >> 8) << 16) | (uint32_t(colour.green >> 8) << 8) | (colour.blue >> 8));
}

void LoadEnginePalette() {
    // Kept, not owned: the resource layer may have released or emptied it.
    if (gEnginePalette && mac::IsValidHandle(gEnginePalette) && !mac::IsEmptyHandle(gEnginePalette)) {
        int16_t id = 0;
        mac::ResType type = 0;
        uint8_t name[256];
        mac::GetResourceInfo(gEnginePalette, &id, &type, name);
        if (mac::ResError() == mac::noErr && type == kPaletteType && id == kEnginePaletteId) return;
    }
    gEnginePalette = mac::GetResource(kPaletteType, kEnginePaletteId);
    if (gEnginePalette && mac::IsEmptyHandle(gEnginePalette)) mac::LoadResourceData(gEnginePalette);
}

int32_t PaletteEntryToLong(int16_t index) {
    LoadEnginePalette();
    int32_t count = 0;
    const uint8_t* data = PaletteData(gEnginePalette, &count);
    if (!data) return 0;
    const int32_t entry = index < 0 || index >= count ? count - 1 : index;
    return RGBToLong(EntryColor(data, entry));
}

void ColorNumbersToLongs(int16_t foreground, int16_t background, int32_t* foregroundOut,
                         int32_t* backgroundOut) {
    if (foregroundOut) {
        if (foreground >= 0 && foreground <= 7)
            *foregroundOut = kBasicColors[foreground];
        else if (foreground == kDefaultForegroundColor)
            *foregroundOut = -1;
        else
            *foregroundOut = PaletteEntryToLong(int16_t(foreground - kFirstPaletteColor));
    }
    if (backgroundOut) {
        if (background == 0 || background == 1)
            *backgroundOut = kBasicColors[1 - background];
        else if (background >= 2 && background <= 7)
            *backgroundOut = kBasicColors[background];
        else if (background == kDefaultBackgroundColor)
            *backgroundOut = -2;
        else
            *backgroundOut = PaletteEntryToLong(int16_t(background - kFirstPaletteColor));
    }
}

namespace {

// One side of SetColorByNumber; basic numbers already swapped for the background.
void SetOneColor(int16_t number, int16_t basic, bool foreground) {
    void (*setRGB)(const RGBColor&) = foreground ? gColorHooks.setForeColorRGB : gColorHooks.setBackColorRGB;
    void (*setClassic)(int32_t) = foreground ? gColorHooks.setForeColorClassic : gColorHooks.setBackColorClassic;
    void (*setIndex)(int16_t) = foreground ? gColorHooks.setForeColorIndex : gColorHooks.setBackColorIndex;
    const int16_t defaultNumber = foreground ? kDefaultForegroundColor : kDefaultBackgroundColor;
    if (number >= 0 && number <= 7) {
        if (setClassic) setClassic(kClassicColorConstants[basic]);
    } else if (number >= kFirstPaletteColor) {
        if (number == defaultNumber) {
            const RGBColor c = foreground ? DefaultForeground() : DefaultBackground(Alternate());
            if (setRGB) setRGB(c);
            return;
        }
        const int16_t entry = int16_t(std::min<int16_t>(number, kLastPaletteColor) - kFirstPaletteColor);
        int32_t count = 0;
        const uint8_t* data = gColorHooks.paletteInUse && gColorHooks.paletteInUse()
                                  ? PaletteData(WorkingPalette(), &count)
                                  : nullptr;
        if (data) {
            if (setRGB) setRGB(EntryColor(data, std::min<int32_t>(entry, count - 1)));
        } else if (setIndex) {
            setIndex(entry);
        }
    } else if (setClassic) {
        setClassic(number);
    }
}

}  // namespace

void SetColorByNumber(int16_t foreground, int16_t background) {
    SetOneColor(foreground, foreground, true);
    const int16_t swapped = background == 0 ? 1 : background == 1 ? 0 : background;
    SetOneColor(background, swapped, false);
}

int16_t FindPaletteEntry(int32_t rgb) {
    if (rgb < 0) return -1;
    int32_t count = 0;
    const uint8_t* data = PaletteData(WorkingPalette(), &count);
    if (!data) return -1;
    for (int32_t k = 0; k < count; ++k)
        if (RGBToLong(EntryColor(data, k)) == rgb) return int16_t(k);
    return -1;
}

// --- file-reference paths

namespace {

void StorePath(uint8_t* out, const std::string& path) {
    out[0] = 0;
    if (int32_t(path.size()) < kPathLimit) StorePascal(out, path);
}

bool FullPath(const mac::FSSpec& file, std::string* path) {
    return mac::GetPathFromToolboxSpec(file, path) == mac::noErr;
}

}  // namespace

void FileSpecToPathName(uint8_t* out, const mac::FSSpec& file) {
    out[0] = 0;
    std::string path;
    if (FullPath(file, &path)) StorePath(out, path);
}

void RelativePathOfFileSpec(uint8_t* out, int16_t baseVolume, int32_t baseDirectory, const mac::FSSpec& file) {
    out[0] = 0;
    std::string path, base;
    if (!FullPath(file, &path)) return;
    if (mac::GetDirectoryPath(baseVolume, baseDirectory, &base) == mac::noErr && base.size() < path.size() &&
        path.compare(0, base.size(), base) == 0)
        path.erase(0, base.size());
    StorePath(out, path);
}

void DirectoryToPathName(int32_t directory, uint8_t* out) {
    out[0] = 0;
    std::string path;
    const OSErr err = mac::GetDirectoryPath(mac::kOnlyVolume, directory, &path);
    SetLastToolboxError(uint16_t(err));
    if (err == mac::noErr) StorePath(out, path);
}

void DirectoryAndNameToPathName(uint8_t* out, const uint8_t* name, int32_t directory) {
    out[0] = 0;
    std::string path;
    const OSErr err = mac::GetDirectoryPath(mac::kOnlyVolume, directory, &path);
    SetLastToolboxError(uint16_t(err));
    if (err != mac::noErr) return;
    if (name) path.append(reinterpret_cast<const char*>(name + 1), name[0]);
    StorePath(out, path);
}

// --- entry-format records

Handle NewEntryFormatRecord() {
    Handle h = NewHandleChecked(int32_t(sizeof(EntryFormatRecord)));
    if (!h) return 0;
    const EntryFormatRecord defaults;
    std::memcpy(mac::HandleData(h), &defaults, sizeof defaults);
    return h;
}

void DisposeEntryFormatIfDefault(Handle* record) {
    if (!record || !*record || mac::GetHandleSize(*record) < int32_t(sizeof(EntryFormatRecord))) return;
    EntryFormatRecord r;
    std::memcpy(&r, mac::HandleData(*record), sizeof r);
    const EntryFormatRecord d;
    // Bytes 3, 35 and 69 do not count.
    const bool isDefault = r.word0 == d.word0 && r.byte2 == d.byte2 && r.word4 == d.word4 && r.byte6 == d.byte6 &&
                           r.byte7 == d.byte7 && r.word8 == d.word8 && r.byte10 == d.byte10 &&
                           r.byte22 == d.byte22 && r.byte34 == d.byte34 && r.text36[0] == 0 &&
                           r.byte68 == d.byte68 && r.length70 == 0;
    if (!isDefault || r.byte34 == 0) return;
    DisposeHandleChecked(*record);
    *record = 0;
}

void InitOptionsRecord(std::span<uint8_t> record) {
    if (record.size() < kOptionsRecordSize) return;
    for (size_t k : {4u, 5u, 7u, 8u, 9u}) record[k] = 1;
    record[6] = 0;
    record[50] = 0;
    for (size_t k : {10u, 14u, 20u, 24u, 30u, 34u, 40u, 44u}) std::memset(record.data() + k, 0, 4);
}

// --- scheduler settings

namespace {

struct PresetTriple {
    int32_t ticks, minTime, maxTime;
};
constexpr PresetTriple kSchedulerPresets[3] = {{0, 256, 4096}, {0, 0, 256}, {5, 0, 256}};
constexpr PresetTriple kOldPresets[3] = {{0, 256, 4096}, {0, 0, 2048}, {5, 0, 256}};

void PresetValues(const PresetTriple (&table)[3], int16_t preset, int32_t* ticks, int32_t* minTime,
                  int32_t* maxTime) {
    *ticks = *minTime = *maxTime = 0;
    if (preset < 0 || preset > 2) return;
    *ticks = table[preset].ticks;
    *minTime = table[preset].minTime;
    *maxTime = table[preset].maxTime;
}

int16_t PresetOf(const PresetTriple (&table)[3], int32_t ticks, int32_t minTime, int32_t maxTime) {
    for (int16_t k = 0; k < 3; ++k)
        if (table[k].ticks == ticks && table[k].minTime == minTime && table[k].maxTime == maxTime) return k;
    return kCustomSchedulerPreset;
}

}  // namespace

int16_t SchedulerPresetCount() { return 2; }

void SchedulerPresetValues(int16_t preset, int32_t* ticks, int32_t* minTime, int32_t* maxTime) {
    PresetValues(kSchedulerPresets, preset, ticks, minTime, maxTime);
}

void OldSchedulerPresetValues(int16_t preset, int32_t* ticks, int32_t* minTime, int32_t* maxTime) {
    PresetValues(kOldPresets, preset, ticks, minTime, maxTime);
}

int16_t SchedulerPresetOf(int32_t ticks, int32_t minTime, int32_t maxTime) {
    return PresetOf(kSchedulerPresets, ticks, minTime, maxTime);
}

int16_t OldSchedulerPresetOf(int32_t ticks, int32_t minTime, int32_t maxTime) {
    return PresetOf(kOldPresets, ticks, minTime, maxTime);
}

int32_t IdentityLong(int32_t value) { return value; }
bool FalseStub() { return false; }
int32_t ZeroStub() { return 0; }
