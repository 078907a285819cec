// The engine's numbered colours and palette: the eight basic colours, the
// default foreground and background, the palette entries from 256, and how
// they reach the current port through the installed colour services.
#pragma once

#include <cstdint>

#include "platform/toolbox/Memory.h"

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
const ColorHooks& GetColorHooks();

void RestoreDefaultColors();
void LongToRGB(int32_t rgb, RGBColor* out);
int32_t RGBToLong(const RGBColor& colour);
// Loads 'pltt' 1010 when not yet loaded (loaded again if it was purged).
void LoadEnginePalette();
int32_t PaletteEntryToLong(int16_t index);
// -1 for the default colours (foreground 1000), -2 (background 1001).
void ColorNumbersToLongs(int16_t foreground, int16_t background, int32_t* foregroundOut, int32_t* backgroundOut);
void SetColorByNumber(int16_t foreground, int16_t background);
int16_t FindPaletteEntry(int32_t rgb);
