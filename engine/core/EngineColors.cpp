// Numbered colours, the engine palette 'pltt' 1010 and the colour services.
#include "engine/core/EngineColors.h"

#include <algorithm>
#include <cstring>

#include "platform/toolbox/Resources.h"

namespace {

constexpr int32_t kPaletteHeaderSize = 16;
constexpr int32_t kPaletteEntrySize = 16;

ColorHooks gColorHooks;
Handle gEnginePalette = 0;

}  // namespace

void SetColorHooks(const ColorHooks& hooks) { gColorHooks = hooks; }
const ColorHooks& GetColorHooks() { return gColorHooks; }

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

void ColorNumbersToLongs(int16_t foreground, int16_t background, int32_t* foregroundOut, int32_t* backgroundOut) {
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
        const uint8_t* data =
            gColorHooks.paletteInUse && gColorHooks.paletteInUse() ? PaletteData(WorkingPalette(), &count) : nullptr;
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
