// Small engine routines that many subsystems share: mouse-button and key
// tests, Pascal-string operations that respect two-byte characters, tests on
// reals, dates and limits, the engine's busy level, its numbered colours and
// palette, file-reference paths, the default entry-format record of form
// objects, the options record of one language command, and the preset
// tables of the scheduler settings.
#pragma once

#include <cstdint>
#include <span>

#include "platform/toolbox/Events.h"
#include "platform/toolbox/FileManager.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Regions.h"
#include "platform/toolbox/Windows.h"

// --- mouse and keys
bool MouseButtonDown();
bool ControlKeyDown();
bool CapsLockOn();
// A mouse-down with the control-key modifier (bit 12).
bool IsControlClick(const mac::EventRecord& event);

// The button test; a port given becomes the current port, and a point given
// receives the mouse location in that port's coordinates.
bool MouseButtonIsDownAt(mac::GrafPort* port, mac::Point* where);
inline bool MouseButtonIsDown(mac::GrafPort* port, mac::Point* where) { return MouseButtonIsDownAt(port, where); }

// What the menu and cursor helpers ask of the interface layer. Missing
// entries answer 0 or do nothing.
struct MenuCursorHooks {
    // The menu choice of a mouse-down in the menu bar: the one a toolbar
    // event ('Tool') carries, otherwise the menu tracking at its location.
    int32_t (*menuChoice)(const mac::EventRecord& event) = nullptr;
    // Sets the cursor (68-byte record; null: the engine's standard arrow).
    void (*setCursor)(const uint8_t* cursor) = nullptr;
    // Installs the menu bar recorded for the process, when there is one.
    void (*installProcessMenuBar)(int16_t process) = nullptr;
    // Lets the engine re-evaluate the current menu bar.
    void (*reevaluateMenuBar)() = nullptr;
};
void SetMenuCursorHooks(const MenuCursorHooks& hooks);
// A mouse-down in the menu bar; *choice the menu choice (0 otherwise).
bool IsMenuBarClick(const mac::EventRecord& event, int32_t* choice);
// Leaves the cursor alone when window is given and the mouse is over another,
// active window; otherwise sets it.
void SetCursorForWindow(const uint8_t* cursor, mac::WindowRef window);

// Tells the plug-in windows of the switch (area events 41, then 40) around
// the installation of the process's menu bar.
void SwitchToProcessMenuBar(int16_t process);

// Mark an area of a port's window for redrawing; the current port stays. 0.
int32_t InvalRectInPort(mac::GrafPort* port, const mac::Rect& rect);
int32_t InvalRgnInPort(mac::GrafPort* port, mac::RgnHandle region);

// --- Pascal strings (two-byte aware when the engine's double-byte switch is on)
// Kind of the byte at a 0-based offset of the text's characters: -1 first
// byte of a two-byte character, 1 its second byte, 0 a single byte.
int16_t ByteKindAtOffset(const uint8_t* text, int32_t offset);
// True when the double-byte switch is on and p starts a two-byte character:
// the engine's current script, as the platform layer's text calls get it.
bool IsDoubleByteLead(const uint8_t* p);
// mac::TruncatePString on the engine's double-byte switch; a lead byte that
// ends the text stands alone.
void TruncatePString(uint8_t* text, uint8_t maxLength);
// 1-based position of pattern in text; 0 when absent or the pattern is empty.
int16_t PStringPosition(const uint8_t* pattern, const uint8_t* text);
// out (256 bytes): the template with its first "^" replaced.
void ReplaceCaretInPString(uint8_t* out, const uint8_t* templateText, const uint8_t* replacement);

// What the string helpers ask of the international layer. Missing: the
// default language manager's converter decides.
struct TextHooks {
    bool (*isLeadByte)(const uint8_t* p) = nullptr;
};
void SetTextHooks(const TextHooks& hooks);

// --- numbers, dates and limits
bool IsFiniteReal(const double* value);
bool IsNaNReal(const double* value);
double MaxReal(const double* a, const double* b);
double MinReal(const double* a, const double* b);
bool IsMaxShort(int16_t value);
bool IsMaxLong(int32_t value);
bool IsNegativeLong(const int32_t* value);
// A date of three 16-bit numbers (day, month, year).
bool DateIsEmpty(const int16_t date[3]);
bool DateIsComplete(const int16_t date[3]);

// --- busy level and window metrics
void IncrementBusyLevel();
void DecrementBusyLevel();
uint16_t BusyLevel();
// Measured once at start-up on a window of the engine.
void SetWindowTitleHeight(int16_t height);
int16_t GetWindowTitleHeight();
inline constexpr int16_t kWindowFrameMargin = 20;
int16_t GetWindowFrameMargin();
// The activity statistics' depth is 1: the scheduler is between activities.
bool IsBetweenTimedActivities();

// --- colours
struct RGBColor {
    uint16_t red = 0;
    uint16_t green = 0;
    uint16_t blue = 0;
};
static_assert(sizeof(RGBColor) == 6);

inline constexpr int16_t kDefaultForegroundColor = 1000;
inline constexpr int16_t kDefaultBackgroundColor = 1001;
inline constexpr int16_t kFirstPaletteColor = 256;
inline constexpr int16_t kLastPaletteColor = 511;
inline constexpr int16_t kEnginePaletteId = 1010;
inline constexpr uint32_t kPaletteType = 0x706C7474;  // 'pltt'

// The eight basic colours as 0xRRGGBB, and their classic colour constants.
inline constexpr int32_t kBasicColors[8] = {0x000000, 0xFFFFFF, 0xDD0806, 0x008011,
                                            0x0000D4, 0x02ABEA, 0xF20884, 0xFCF305};
inline constexpr int32_t kClassicColorConstants[8] = {33, 30, 205, 341, 409, 273, 137, 69};

// How the colours reach the current port, and the colour settings of the
// interface. Missing entries do nothing or answer false.
struct ColorHooks {
    void (*setForeColorRGB)(const RGBColor& colour) = nullptr;
    void (*setBackColorRGB)(const RGBColor& colour) = nullptr;
    void (*setForeColorClassic)(int32_t constant) = nullptr;
    void (*setBackColorClassic)(int32_t constant) = nullptr;
    void (*setForeColorIndex)(int16_t index) = nullptr;
    void (*setBackColorIndex)(int16_t index) = nullptr;
    // The default colours 1000 and 1001 use their alternate values.
    bool (*usesAlternateColors)() = nullptr;
    // The engine works with a palette, and that working palette.
    bool (*paletteInUse)() = nullptr;
    Handle (*workingPalette)() = nullptr;
};
void SetColorHooks(const ColorHooks& hooks);

void RestoreDefaultColors();
void LongToRGB(int32_t rgb, RGBColor* out);
int32_t RGBToLong(const RGBColor& colour);
// Loads 'pltt' 1010 when not yet loaded (loaded again if it was purged).
void LoadEnginePalette();
int32_t PaletteEntryToLong(int16_t index);
// -1 for the default colours (foreground 1000), -2 (background 1001).
void ColorNumbersToLongs(int16_t foreground, int16_t background, int32_t* foregroundOut,
                         int32_t* backgroundOut);
void SetColorByNumber(int16_t foreground, int16_t background);
int16_t FindPaletteEntry(int32_t rgb);

// --- file-reference paths (out: 256-byte Pascal strings; empty when the
// path cannot be built or is 255 characters or longer)
void FileSpecToPathName(uint8_t* out, const mac::FSSpec& file);
void RelativePathOfFileSpec(uint8_t* out, int16_t baseVolume, int32_t baseDirectory, const mac::FSSpec& file);
void DirectoryToPathName(int32_t directory, uint8_t* out);
void DirectoryAndNameToPathName(uint8_t* out, const uint8_t* name, int32_t directory);

// --- entry-format records
#pragma pack(push, 1)
struct EntryFormatRecord {
    int16_t word0 = -1;
    uint8_t byte2 = 0;
    uint8_t byte3 = 0;
    int16_t word4 = -1;
    uint8_t byte6 = 0;
    uint8_t byte7 = 0;
    int16_t word8 = -1;
    uint8_t byte10 = 5;
    uint8_t unused11[11] = {};
    uint8_t byte22 = 5;
    uint8_t unused23[11] = {};
    uint8_t byte34 = 1;
    uint8_t byte35 = 0;
    uint8_t text36[32] = {};  // Pascal string, up to 31 characters
    uint8_t byte68 = 0;
    uint8_t byte69 = 0;
    uint8_t length70 = 0;     // an empty Pascal string
};
#pragma pack(pop)
static_assert(sizeof(EntryFormatRecord) == 71);

Handle NewEntryFormatRecord();
void DisposeEntryFormatIfDefault(Handle* record);
// The options record of one language command (at least 51 bytes); a
// shorter record is left alone.
void InitOptionsRecord(std::span<uint8_t> record);

// --- scheduler settings (times in 1/256 tick)
inline constexpr int16_t kCustomSchedulerPreset = 3;
int16_t SchedulerPresetCount();
void SchedulerPresetValues(int16_t preset, int32_t* ticks, int32_t* minTime, int32_t* maxTime);
void OldSchedulerPresetValues(int16_t preset, int32_t* ticks, int32_t* minTime, int32_t* maxTime);
int16_t SchedulerPresetOf(int32_t ticks, int32_t minTime, int32_t maxTime);
int16_t OldSchedulerPresetOf(int32_t ticks, int32_t minTime, int32_t maxTime);
