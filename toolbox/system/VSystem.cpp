// The system services: input state, windows and screen, clock and calendar,
// locale settings and the other services of VSystem. The file-kind table is
// in VSystemFileKinds.cpp.
#include "toolbox/system/VSystem.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/os/Clock.h"
#include "platform/os/Locale.h"
#include "platform/os/SerialPorts.h"
#include "platform/toolbox/DebugMessage.h"
#include "toolbox/files/VFile.h"
#include "toolbox/intl/IntlSettings.h"
#include "toolbox/intl/VIntlCodecs.h"
#include "toolbox/intl/VIntlMgr.h"
#include "toolbox/intl/registry/VIntlRegistry.h"
#include "toolbox/resources/VResourceFile.h"
#include "toolbox/system/VFontList.h"
#include "toolbox/system/hooks/EngineCallbacks.h"
#include "toolbox/system/hooks/SystemServiceHooks.h"
#include "toolbox/system/hooks/UiHooks.h"
#include "toolbox/values/LangArrays.h"
#include "toolbox/values/VDate.h"
#include "toolbox/values/VHour.h"

namespace {

// Keeps one process-wide VSystem in gSystem and answers questions about input, screens, clock,
// locale and colours, largely by asking the mac:: and os:: layers. CreateSystem stores the
// instance, installs the locale callbacks and service hooks, then loads file kinds and fonts.
// Those callbacks find the instance through gSystem and give a neutral answer when there is none;
// the destructor takes them out. Locale settings are read in the constructor and kept. Work that
// needs the toolkit goes through UiHooks, whose entries may be unset and are tested before use.
VSystem* gSystem = nullptr;

// The process-wide version code, 0 until asked.
int32_t gSystemVersionCode = 0;

int32_t SystemVersionCode() {
    // A failed query leaves 0, so the next call asks again.
    if (gSystemVersionCode == 0) {
        int32_t answer = 0;
        if (mac::QueryEnvironment(mac::kEnvironmentSystemVersion, &answer) == mac::noErr) gSystemVersionCode = answer;
    }
    return gSystemVersionCode;
}

// The locale as the program's instance read it, for the text conversion
// below the system services (IntlSettings.h); installed while the instance
// exists.
uint16_t LocaleDecimalSeparator() { return gSystem ? gSystem->GetDecimalSeparator() : 0; }
uint16_t LocaleDateSeparator() { return gSystem ? gSystem->GetDateSeparator() : 0; }
uint16_t LocaleTimeSeparator() { return gSystem ? gSystem->GetTimeSeparator() : 0; }
int16_t LocaleDateOrder() { return int16_t(gSystem ? gSystem->GetDateOrder() : 0); }

// A VSystem text as a Pascal string in the Mac set, spaces before it
// dropped (the time parser skips them itself); null when it is empty.
const uint8_t* SystemText(const VString& text, uint8_t* buffer) {
    VStr<255> trimmed(text);
    while (!trimmed.IsEmpty() && trimmed.GetUniCharAt(1) == ' ') trimmed.Remove(1, 1);
    if (trimmed.IsEmpty()) return nullptr;
    // Needs a buffer of 256 bytes: the length byte and up to 255 characters.
    trimmed.ToPString(buffer, 255, kCharSetMac);
    return buffer;
}

const uint8_t* SystemSuffix(bool pm) {
    // One buffer per suffix, so the AM and PM texts can be held at the same time; a text lasts
    // until the same suffix is asked for again.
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

void InstallLocaleSettings() {
    SystemIntlSettings settings;
    // Functions are installed, not values, so an answer follows the instance as it is at the time
    // of the call.
    settings.decimalSeparator = LocaleDecimalSeparator;
    settings.dateSeparator = LocaleDateSeparator;
    settings.timeSeparator = LocaleTimeSeparator;
    settings.amText = [] { return SystemSuffix(false); };
    settings.pmText = [] { return SystemSuffix(true); };
    settings.falseWord = [] { return SystemBooleanWord(false); };
    settings.trueWord = [] { return SystemBooleanWord(true); };
    settings.dateOrder = LocaleDateOrder;
    SetSystemIntlSettings(settings);
}

// Virtual keys.
constexpr uint8_t kKeyLeftButton = 0x01;
constexpr uint8_t kKeyRightButton = 0x02;
constexpr uint8_t kKeyShift = 0x10;
constexpr uint8_t kKeyControl = 0x11;
constexpr uint8_t kKeyAlt = 0x12;
constexpr uint8_t kKeyCapsLock = 0x14;
constexpr uint8_t kKeyNumLock = 0x90;

bool KeyIsDown(uint8_t key) { return (mac::AsyncKeyState(key) & 0x8000) != 0; }

bool KeyIsToggled(uint8_t key) {
    uint8_t state[256];
    mac::GetKeyboardState(state);
    // The lowest bit of a key's entry is its toggle state; 0x80, used in IsAnyKeyDown, is the down
    // state.
    return (state[key] & 0x01) != 0;
}

// The first UTF-16 unit of a UTF-8 text, or def for an empty one.
uint16_t FirstUnit(const std::string& utf8, uint16_t def) {
    if (utf8.empty()) return def;
    // Two units leave room for a surrogate pair. Just the first unit is kept, so a separator of
    // several characters is cut to its first: a comma and a space give 0x2C.
    uint16_t units[2] = {0, 0};
    uint32_t consumed = 0;
    uint32_t produced = 0;
    ConvertUTF8ToUTF16(reinterpret_cast<const uint8_t*>(utf8.data()), uint32_t(utf8.size()), &consumed, units, 2,
                       &produced);
    return produced > 0 ? units[0] : def;
}

void SetFromUtf8(VString& out, const std::string& utf8) {
    out.SetEmpty(false);
    if (!utf8.empty()) out.SetFromChars(utf8.data(), 0, int32_t(utf8.size()), kCharSetUTF8, nullptr);
}

// A designator as a suffix: a space first unless it has one.
void SetSuffix(VString& out, const std::string& designator) {
    // Without this an empty designator would become a lone space. "PM" turns into " PM", while "
    // PM" stays as it is.
    if (designator.empty()) {
        out.SetEmpty(false);
        return;
    }
    SetFromUtf8(out, designator[0] == ' ' ? designator : " " + designator);
}

void SetRect(VRect& r, int32_t x, int32_t y, int32_t width, int32_t height) {
    const UiHooks& hooks = GetUiHooks();
    if (hooks.setRectPosition) hooks.setRectPosition(r, x, y);
    if (hooks.setRectSize) hooks.setRectSize(r, width, height);
}

// Adds seconds to a date and time of day, carrying whole days into the date.
void ShiftDateTime(VDate& date, VHour& time, int64_t seconds) {
    // Date and time become one count of seconds, so a shift carries over days, months and years:
    // 00:30 less 3600 seconds is 23:30 on the day before.
    int64_t total = date.ToSeconds() + time.GetHour(-1) + seconds;
    int64_t days = total / kSecondsPerDay;
    int64_t rest = total % kSecondsPerDay;
    // Division rounds towards zero, so a total before day 0 leaves a negative rest: -1800 gives
    // day 0 and rest -1800, corrected to day -1 and 84600, which is 23:30.
    if (rest < 0) {
        rest += kSecondsPerDay;
        --days;
    }
    date.FromSeconds(days * kSecondsPerDay);
    date.SetNull(false, -1);
    time.FromHour(int32_t(rest), -1);
}

}  // namespace

VSystem* VSystem::Get() { return gSystem; }

VSystem* CreateSystem(VResourceFile* appResFile) {
    // A second call returns the first instance and ignores its argument.
    if (gSystem) return gSystem;
    gSystem = new VSystem;
    if (!gSystem) return nullptr;
    // From here on gSystem must be set, since the callbacks installed below reach the instance
    // through it.
    SetFileKindTable(gSystem);
    InstallLocaleSettings();
    SystemServiceHooks services;
    services.random = [](int32_t a, int32_t b) { return gSystem ? gSystem->Random(a, b) : a; };
    SetSystemServiceHooks(services);
    // LoadFileKinds reads from this file, so it has to be set first.
    gSystem->SetApplicationResFile(appResFile);
    gSystem->LoadFileKinds();
    gSystem->CollectFonts();
    return gSystem;
}

void DisposeSystem() {
    // gSystem still points to the instance while the destructor starts; were it cleared earlier,
    // the destructor would not remove the hooks.
    delete gSystem;
    gSystem = nullptr;
}

void EngineAlertFromStringList(VResourceFile& file, int16_t listId, int16_t index) {
    VStr<255> text;
    file.GetIndString(text, listId, index);
    if (!text.IsEmpty()) EngineAlert(text);
}

// If the version could not be read the code is 0 and the answer false.
bool SystemVersionFlag() { return SystemVersionCode() >= 0x1000; }

VSystem::VSystem()
    : fCustomColours{0x000000, 0xFFFFFF, 0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFFFF00, 0xFF00FF,
                     0x888888, 0x000088, 0x008800, 0x880000, 0x008888, 0x888800, 0x880088, 0xCCCCCC},
      fAllFontNames(NewLangTextArray()),
      fScalableFontNames(NewLangTextArray()) {
    fLastClickTicks = GetTicks();
    ReadLocaleSettings();
    SystemVersionCode();
    // May be null; GetMainWindow and GetLayerInstance test it before use.
    fApplication = mac::SetLayerOption(0, 158, 0);
}

void VSystem::CollectFonts() {
    if (fAllFontNames && fScalableFontNames) CollectFontsInto(*fAllFontNames, *fScalableFontNames);
}

VSystem::~VSystem() {
    FreeFontList();
    // An instance that is not the process-wide one leaves the shared hooks alone. gSystem is
    // cleared first, so a callback that still runs finds no instance.
    if (gSystem == this) {
        gSystem = nullptr;
        SetFileKindTable(nullptr);
        SetSystemIntlSettings(SystemIntlSettings{});
        SetSystemServiceHooks(SystemServiceHooks{});
    }
}

void VSystem::LoadFileKinds() {
    if (fAppResFile) {
        // GetAt takes a 16-bit index counted from 1, so the count is held to 32767.
        const int32_t count = std::min<int32_t>(fAppResFile->Count(kResTypeFileMap), INT16_MAX);
        for (int32_t i = 1; i <= count; ++i) {
            bool isCopy = false;
            const ResHandle h = fAppResFile->GetAt(kResTypeFileMap, int16_t(i), &isCopy);
            if (h == kNoResHandle) continue;
            if (const void* data = fAppResFile->Lock(h)) {
                AppendFileKinds(static_cast<const uint8_t*>(data), fAppResFile->GetSize(h));
                fAppResFile->Unlock(h);
            }
            fAppResFile->Release(h);
        }
    }
    // Comes after the kinds of the resource file, and is added even without one.
    AppendWildcardKind();
}

void VSystem::ReadLocaleSettings() {
    os::LocaleSettings settings;
    os::ReadLocaleSettings(&settings);
    // The field is passed as its own default, here and in the next three lines, so a locale
    // without that separator leaves the field's value standing.
    fDecimalSeparator = FirstUnit(settings.decimalSeparator, fDecimalSeparator);
    fThousandsSeparator = FirstUnit(settings.thousandsSeparator, fThousandsSeparator);
    fDateSeparator = FirstUnit(settings.dateSeparator, fDateSeparator);
    fTimeSeparator = FirstUnit(settings.timeSeparator, fTimeSeparator);
    // A date order outside 0 to 2 is ignored and fDateOrder keeps its value.
    if (settings.dateOrder >= 0 && settings.dateOrder <= 2) fDateOrder = settings.dateOrder;
    SetSuffix(fAMSuffix, settings.amDesignator);
    SetSuffix(fPMSuffix, settings.pmDesignator);
    fFirstDayOfWeek = settings.firstDayOfWeek;
}

// ---- input state

bool VSystem::IsShiftKeyDown() const { return KeyIsDown(kKeyShift); }
bool VSystem::IsControlKeyDown() const { return KeyIsDown(kKeyControl); }
bool VSystem::IsAltKeyDown() const { return KeyIsDown(kKeyAlt); }
bool VSystem::IsCapsLockOn() const { return KeyIsToggled(kKeyCapsLock); }
bool VSystem::IsNumLockOn() const { return KeyIsToggled(kKeyNumLock); }
// Any set bit counts for the mouse buttons, not just 0x8000 as in KeyIsDown.
bool VSystem::IsLeftButtonDown() const { return mac::AsyncKeyState(kKeyLeftButton) != 0; }
bool VSystem::IsRightButtonDown() const { return mac::AsyncKeyState(kKeyRightButton) != 0; }

bool VSystem::IsLeftOrRightButtonDown() const {
    return (mac::AsyncKeyState(kKeyLeftButton) | mac::AsyncKeyState(kKeyRightButton)) != 0;
}

bool VSystem::IsAnyKeyDown(bool excludeModifiers) const {
    struct Range {
        uint8_t first, last;
    };
    // Leaves out 0x10 to 0x12 (Shift, Control, Alt), 0x14 (Caps Lock), 0x90 (Num Lock), 0x5B to
    // 0x5D and 0xA0 to 0xA5. Neither table holds the mouse buttons 0x01 and 0x02.
    static constexpr Range kPlainKeys[] = {{0x03, 0x03}, {0x08, 0x09}, {0x0C, 0x0D}, {0x13, 0x13}, {0x1B, 0x1B},
                                           {0x20, 0x39}, {0x41, 0x5A}, {0x60, 0x87}, {0x91, 0x91}};
    static constexpr Range kAllKeys[] = {{0x03, 0x03}, {0x08, 0x09}, {0x0C, 0x0D}, {0x10, 0x14}, {0x1B, 0x1B},
                                         {0x20, 0x39}, {0x41, 0x5D}, {0x60, 0x87}, {0x90, 0x91}, {0xA0, 0xA5}};
    uint8_t state[256];
    mac::GetKeyboardState(state);
    auto anyDown = [&state](const auto& ranges) {
        for (const Range& r : ranges)
            for (int k = r.first; k <= r.last; ++k)
                if (state[k] & 0x80) return true;
        return false;
    };
    return excludeModifiers ? anyDown(kPlainKeys) : anyDown(kAllKeys);
}

void VSystem::GetMouseScreenPos(int32_t* x, int32_t* y) const { mac::GetMousePosition(x, y); }

// Counts clicks in a row: fClickCount holds the number of repeats, so the answer is one more. With
// a double-click time of 30 ticks, clicks on one spot at ticks 100, 120 and 140 after a pause give
// 1, 2 and 3, and one at 200 gives 1 again.
int32_t VSystem::CountClicks(const VClic& click) {
    const UiHooks& hooks = GetUiHooks();
    if (!hooks.getClick) return 0;
    int32_t x = 0;
    int32_t y = 0;
    uint32_t ticks = 0;
    bool buttonsUp = false;
    hooks.getClick(click, &x, &y, &ticks, &buttonsUp);
    if (buttonsUp) return 0;
    // The same click asked about twice must not count as two, so it gets its former answer.
    if (x == fLastClickX && y == fLastClickY && ticks == fLastClickTicks) return fClickCount + 1;
    const int64_t dx = std::abs(int64_t(x) - fLastClickX);
    const int64_t dy = std::abs(int64_t(y) - fLastClickY);
    // Ticks wrap: the unsigned difference is the time elapsed, and a click
    // stamped before the last one looks far away.
    if (dx >= 3 || dy >= 3) {
        fClickCount = 0;
    } else if (uint32_t(ticks - fLastClickTicks) < uint32_t(std::max(GetDoubleClickTicks(), 0))) {
        // Measured from the previous click, not the first, so a long series goes on as long as no
        // gap is too wide.
        ++fClickCount;
    } else {
        fClickCount = 0;
    }
    fLastClickX = x;
    fLastClickY = y;
    fLastClickTicks = ticks;
    return fClickCount + 1;
}

void VSystem::GetLastClickPosition(int32_t* x, int32_t* y) const {
    if (x) *x = fLastClickX;
    if (y) *y = fLastClickY;
}

int32_t VSystem::GetDoubleClickTicks() const { return mac::DoubleClickTicks(); }

VKeySwitch* VSystem::TakePendingKey(bool plainOnly) {
    // Without the toolkit an event taken from the queue could not be handed
    // on, so it is left there.
    const UiHooks& hooks = GetUiHooks();
    if (!hooks.newKeySwitch) return nullptr;
    UiEventRecord pending{};
    if (!EngineCall362(kEventMaskKeyDown, &pending) || pending.message == 0) return nullptr;
    // Tested before WaitNextEvent is called, so a key with modifiers is refused without being
    // taken there.
    if (plainOnly && (pending.modifiers & 0x1F00) != 0) return nullptr;
    UiEventRecord event{};
    if (!WaitNextEvent(kEventMaskKeyDownOrAutoKey, &event)) return nullptr;
    if (event.what != kEventKeyDown && event.what != kEventAutoKey) return nullptr;
    return hooks.newKeySwitch(event, false);
}

// ---- windows and screen

uint32_t VSystem::GetMainWindow() const {
    if (fApplication) return fApplication->frameWindow;
    // Without an application record the answer is the outermost parent of the foreground window,
    // or 0 when there is no foreground window.
    uint32_t window = mac::ForegroundWindow();
    // Bounded so that a damaged parent chain cannot loop.
    for (int i = 0; window != 0 && i < 1000; ++i) {
        const uint32_t parent = mac::ParentWindow(window);
        if (parent == 0) break;
        window = parent;
    }
    return window;
}

uint32_t VSystem::GetLayerInstance() const { return fApplication ? fApplication->moduleInstance : 0; }

int32_t VSystem::GetMenuBarHeight() const { return mac::MenuBarHeight(); }

bool VSystem::GetScreenRect(VRect& r) const {
    SetRect(r, 0, 0, GetScreenWidth(), GetScreenHeight());
    return true;
}

int32_t VSystem::GetScreenWidth() const {
    int32_t width = 0;
    mac::GetScreenSize(&width, nullptr);
    return width - 1;
}

int32_t VSystem::GetScreenHeight() const {
    int32_t height = 0;
    mac::GetScreenSize(nullptr, &height);
    return height - 1;
}

void VSystem::GetMainClientRect(VRect& r) const {
    int32_t x = 0, y = 0, width = 0, height = 0;
    if (!mac::GetWindowClientArea(GetMainWindow(), &x, &y, &width, &height)) return;
    SetRect(r, x, y, width, height);
}

void VSystem::GetWindowArea(VWindow& window, VRect& r) const {
    int32_t x = 0, y = 0, width = 0, height = 0;
    if (!mac::GetWindowClientArea(GetMainWindow(), &x, &y, &width, &height)) return;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    const UiHooks& hooks = GetUiHooks();
    if (hooks.getFrameBorders) hooks.getFrameBorders(window, &left, &top, &right, &bottom);
    const int32_t menuBar = GetMenuBarHeight();
    // Keeps 5 units free on each side, hence 10 off the size: a client width of 800 with borders
    // of 4 left and right gives x 9 and width 782.
    SetRect(r, left + 5, top + menuBar + 5, width - left - right - 10, height - top - bottom - 10);
}

uint32_t VSystem::GetDeviceOfLargestPart(int32_t left, int32_t top, int32_t right, int32_t bottom) const {
    uint32_t best = 0;
    int64_t bestArea = 0;
    const int32_t count = mac::CountScreenDevices();
    for (int32_t i = 1; i <= count; ++i) {
        mac::ScreenDevice device;
        if (!mac::GetScreenDevice(i, &device)) continue;
        // Width and height of the overlap; zero or less means the rectangles do not meet. The
        // 64-bit arithmetic keeps extreme coordinates from overflowing.
        const int64_t w = int64_t(std::min(right, device.right)) - std::max(left, device.left);
        const int64_t h = int64_t(std::min(bottom, device.bottom)) - std::max(top, device.top);
        if (w <= 0 || h <= 0) continue;
        if (w * h > bestArea) {
            bestArea = w * h;
            best = device.id;
        }
    }
    // A rectangle that overlaps no screen gets the main device, whereas GetDeviceAt answers 0.
    return best != 0 ? best : mac::MainScreenDevice();
}

uint32_t VSystem::GetDeviceAt(int32_t x, int32_t y) const {
    const int32_t count = mac::CountScreenDevices();
    for (int32_t i = 1; i <= count; ++i) {
        mac::ScreenDevice device;
        if (!mac::GetScreenDevice(i, &device)) continue;
        // Right and bottom are exclusive, so a point on the edge between two screens belongs to
        // one: with screens 0 to 800 and 800 to 1600, x 800 is on the second.
        if (x >= device.left && x < device.right && y >= device.top && y < device.bottom) return device.id;
    }
    return 0;
}

// ---- clock and calendar

uint32_t VSystem::GetTicks() { return uint32_t(os::MonotonicTicks()); }

void VSystem::GetLocalDateTime(SystemDateTimeRecord* record) const {
    if (!record) return;
    const os::LocalTime now = os::CurrentLocalTime();
    record->year = int16_t(now.year);
    record->month = int16_t(now.month);
    record->day = int16_t(now.day);
    record->dayOfWeek = int16_t(now.dayOfWeek);
    record->hour = int16_t(now.hour);
    record->minute = int16_t(now.minute);
    record->second = int16_t(now.second);
    record->milliseconds = int16_t(now.millisecond);
}

void VSystem::GetSystemFileTime(uint32_t* high, uint32_t* low) const {
    const uint64_t t = os::UniversalFileTime();
    if (high) *high = uint32_t(t >> 32);
    if (low) *low = uint32_t(t);
}

void VSystem::GetCurrentDateTime(VDate& date, VHour& time) const {
    // One reading for both date and time, so they cannot fall on different sides of midnight.
    const os::LocalTime now = os::CurrentLocalTime();
    date.SetDay(int16_t(now.day));
    date.SetMonth(int16_t(now.month));
    date.SetYear(int16_t(now.year));
    date.SetNull(false, -1);
    time.FromHour(now.hour * 3600 + now.minute * 60 + now.second, -1);
}

void VSystem::GetTimeZoneOffset(VValue& out) const { out.FromLong(os::LocalOffsetFromUniversal(), -1); }

void VSystem::LocalToUniversal(VDate& date, VHour& time, const VValue* offset) const {
    // The offset is in seconds, local minus universal; null means the machine's own. With 7200,
    // 01:00 local becomes 23:00 of the day before.
    const int32_t seconds = offset ? offset->GetLong(-1) : os::LocalOffsetFromUniversal();
    ShiftDateTime(date, time, -int64_t(seconds));
}

void VSystem::UniversalToLocal(VDate& date, VHour& time, const VValue* offset) const {
    const int32_t seconds = offset ? offset->GetLong(-1) : os::LocalOffsetFromUniversal();
    ShiftDateTime(date, time, int64_t(seconds));
}

void VSystem::GetDayName(int32_t day, bool abbreviated, VString& out) const {
    SetFromUtf8(out, os::LocaleDayName(day, abbreviated));
}

void VSystem::GetMonthName(int16_t month, bool abbreviated, VString& out) const {
    SetFromUtf8(out, os::LocaleMonthName(month, abbreviated));
}

void VSystem::GetBooleanText(VString& out, bool value) {
    // An empty fFalseWord marks the words as not loaded yet; both are then read together. Without
    // a resource file they stay as they are.
    if (fFalseWord.IsEmpty() && fAppResFile) {
        fAppResFile->GetIndString(fFalseWord, kBooleanWordsListId, 1);
        fAppResFile->GetIndString(fTrueWord, kBooleanWordsListId, 2);
    }
    out.CopyFrom(value ? static_cast<const VString&>(fTrueWord) : static_cast<const VString&>(fFalseWord));
}

// ---- other services

int32_t VSystem::GetSystemVersionCode() const { return SystemVersionCode(); }

bool VSystem::ChooseColor(uint32_t* colour) {
    if (!colour) return false;
    const UiHooks& hooks = GetUiHooks();
    if (!hooks.chooseColor) {
        // 0x2C is the length byte, 44. It stands in a literal of its own because the C of Colour
        // is a hex digit and would be read as part of the escape.
        static const uint8_t kMessage[] =
            "\x2C"
            "Colour dialog not available: answered Cancel";
        mac::ShowDebugMessage(kMessage);
        return false;
    }
    uint32_t chosen = *colour;
    // Picking the colour already set counts as no choice, the same as Cancel. The hook works on a
    // copy, so *colour changes only when the answer is true.
    if (!hooks.chooseColor(&chosen, fCustomColours) || chosen == *colour) return false;
    *colour = chosen;
    return true;
}

bool VSystem::EnumerateSerialPorts(LangLongArray& numbers, LangTextArray& names) const {
    return EnumerateSerialPorts(numbers, names, "/sys");
}

bool VSystem::EnumerateSerialPorts(LangLongArray& numbers, LangTextArray& names, const char* sysRoot) const {
    numbers.Clear();
    names.Clear();
    for (const os::SerialPort& port : os::ListSerialPorts(sysRoot ? sysRoot : "/sys")) {
        VText* name = new VText;
        if (!name) break;
        name->FromCString(port.name.c_str(), kCharSetAnsi);
        // Numbers and names grow together, so the same index in both is one port.
        numbers.AppendLong(port.number, false);
        names.AppendText(name, false);
    }
    return true;
}

bool VSystem::IsCharOfClass(uint8_t c, uint8_t charClass) {
    const bool digit = c >= '0' && c <= '9';
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    // Letters of the Mac Roman set above 0x7F, which count in classes 1 and 2 but not in 3 and 4:
    // 0x80 is a letter for class 2 and not for class 4.
    const bool macLetter = (c >= 0x80 && c <= 0x9F) || c == 0xAE || c == 0xBE || (c >= 0xCB && c <= 0xCF);
    switch (charClass) {
        case 0: return c == 9 || c == 13 || (c >= 0x20 && c != 0x7F);
        case 1: return digit || letter || macLetter;
        case 2: return letter || macLetter;
        case 3: return digit || letter;
        case 4: return letter;
        case 5: return digit;
        default: return false;
    }
}

int32_t VSystem::Random(int32_t a, int32_t b) const {
    const int64_t r = mac::Random();
    const int64_t span = std::abs(int64_t(b) - int64_t(a));
    // Moves r from -32768..32767 to 0..65535 and scales it by the span. For a 10 and b 20, r 0
    // gives 10 + 5 = 15 and r 32767 gives 19, so b itself is not reached; equal bounds give a.
    return int32_t(a + (((r + 32768) * span) >> 16));
}

VFile* VSystem::GetApplicationFile() const {
    std::string path;
    if (!mac::GetApplicationPath(&path)) return nullptr;
    // A new object on each call, of which nothing is kept here, so the caller has to dispose of
    // it.
    return new VFile(path.c_str(), kCharSetUTF8);
}

void VSystem::SetCurrentLanguage(int32_t language) const {
    // Without a registry the request is dropped.
    if (VIntlManagerRoot* registry = GetIntlRegistry()) registry->SetCurrentLanguage(language, 1);
}

void VSystem::Alert(const VString& text) const { EngineAlert(text); }

void VSystem::AlertFromStringList(VResourceFile& file, int16_t listId, int16_t index) const {
    EngineAlertFromStringList(file, listId, index);
}

int32_t VSystem::GetLayerValue1040() const { return mac::PeriodicIdleTicks(); }

bool VSystem::IsQuickTimeAvailable() const { return mac::MediaLayerVersion() > 0; }
