// The toolkit's window-system routines (see WindowsUtilities.h).
#include "ui/utilities/WindowsUtilities.h"

#include <cstring>

#include "platform/gdi/Gdi.h"
#include "platform/toolbox/SystemLayer.h"
#include "platform/toolbox/Windows.h"
#include "toolbox/system/memory/VMemoryMgr.h"

namespace {

constexpr int32_t kCubeSteps = 6;
constexpr int32_t kCubeStep = 51;
constexpr uint32_t kPaletteHeaderBytes = 4;
constexpr uint32_t kCubeBytes = 216 * 4;

struct KeyRange {
    uint16_t first;
    uint16_t last;
    uint16_t code;  // of the first key; the range counts on
};

// Virtual keys to key codes.
constexpr KeyRange kKeys[] = {
    {3, 3, 156},     {8, 8, 149},     {9, 9, 9},       {12, 12, 150},   {13, 13, 13},    {16, 16, 148},
    {17, 17, 146},   {19, 19, 157},   {27, 27, 153},   {32, 32, 32},    {33, 33, 140},   {34, 34, 141},
    {35, 35, 139},   {36, 36, 138},   {37, 37, 142},   {38, 38, 144},   {39, 39, 143},   {40, 40, 145},
    {42, 42, 155},   {43, 43, 152},   {45, 45, 151},   {46, 46, 150},   {47, 47, 154},   {48, 57, 48},
    {65, 90, 65},    {96, 105, 128},  {106, 106, 42},  {107, 107, 43},  {109, 109, 45},  {110, 110, 46},
    {111, 111, 47},  {112, 123, 158}, {160, 160, 148}, {161, 161, 148}, {162, 162, 146}, {163, 163, 146},
};

}  // namespace

int32_t GetMenuBarHeight(uint32_t window) {
    // Only the application's frame window carries the menu bar.
    const mac::WindowRef w = mac::GetWindowFromSystemHandle(window);
    const mac::ApplicationRecord* app = mac::SetLayerOption(0, 158, 0);
    if (!w || !app || app->frameWindow != w) return 0;
    return mac::MenuBarHeight();
}

gdi::HPALETTE MakeDefaultPalette() {
    const gdi::HPALETTE defaults = gdi::HPALETTE(gdi::GetStockObject(gdi::kDefaultPalette));
    uint16_t n = 0;
    gdi::GetObject(defaults, sizeof n, &n);
    VMemoryMgr* m = DefaultMemoryMgr();
    auto* block = static_cast<uint8_t*>(m->NewPointer(uint32_t(n) * 4 + kPaletteHeaderBytes + kCubeBytes));
    if (!block) return 0;
    gdi::LogPaletteHeader header;
    header.count = uint16_t(n + 216);
    std::memcpy(block, &header, sizeof header);
    auto* entries = reinterpret_cast<gdi::PaletteEntry*>(block + kPaletteHeaderBytes);
    gdi::GetPaletteEntries(defaults, 0, std::span<gdi::PaletteEntry>(entries, n));
    int32_t i = n;
    for (int32_t r = 0; r < kCubeSteps; ++r)
        for (int32_t g = 0; g < kCubeSteps; ++g)
            for (int32_t b = 0; b < kCubeSteps; ++b)
                entries[i++] =
                    gdi::PaletteEntry{uint8_t(r * kCubeStep), uint8_t(g * kCubeStep), uint8_t(b * kCubeStep), 0};
    const gdi::HPALETTE palette = gdi::CreatePalette(header, std::span<const gdi::PaletteEntry>(entries, header.count));
    m->DisposePointer(block);
    return palette;
}

int32_t GetWindowId(uint32_t window) { return mac::GetWindowLong(window, mac::kWindowLongId); }
int32_t GetWindowUserData(uint32_t window) { return mac::GetWindowLong(window, mac::kWindowLongUserData); }
int32_t GetWindowProc(uint32_t window) { return mac::GetWindowLong(window, mac::kWindowLongProcedure); }
int32_t SetWindowProc(uint32_t window, int32_t procedure) {
    return mac::SetWindowLong(window, mac::kWindowLongProcedure, procedure);
}

uint16_t VirtualKeyToKeyCode(uint32_t virtualKey) {
    for (const KeyRange& r : kKeys)
        if (virtualKey >= r.first && virtualKey <= r.last) return uint16_t(r.code + (virtualKey - r.first));
    return 0;
}

void RGBColorFromBytes(uint8_t red, uint8_t green, uint8_t blue, mac::RGBColor* out) {
    out->red = uint16_t(red * 257);
    out->green = uint16_t(green * 257);
    out->blue = uint16_t(blue * 257);
}
