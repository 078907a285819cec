// Plug-in pictures and small icons from the resource chain.
#include "toolbox/intl/ResourcePictures.h"

#include "platform/toolbox/BitOrder.h"
#include "platform/toolbox/HandleLock.h"
#include "platform/toolbox/QuickDrawText.h"
#include "platform/toolbox/Resources.h"

// Fetches plug-in pictures by id, with lowerCase choosing between two resource types, and draws 16
// by 16 one-bit icons straight into the current port's bitmap. Both start from a resource lookup.
// The drawing ends silently when the icon or a usable bitmap is absent, and otherwise clips each
// pixel to the bitmap's bounds.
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
    // The index counts from 0: icon 2 occupies bytes 64 to 95.
    const int32_t at = int32_t(index) * kIconBytes;
    if (at + kIconBytes > mac::GetHandleSize(icons)) return;  // no such icon
    const mac::BitMap& bits = mac::GetPort()->portBits;
    // A row must hold the full width, or pixels near the right edge would land in the next row.
    if (!bits.baseAddr || bits.rowBytes <= 0 ||
        int32_t(bits.rowBytes) * 8 < int32_t(bits.bounds.right) - bits.bounds.left)
        return;
    // Otherwise the point is the corner just past the bottom right: v 100 covers rows 84 to 99.
    const int32_t top = whereIsTopLeft ? v : v - 16;
    const int32_t left = whereIsTopLeft ? h : h - 16;
    mac::HandleLock lock(icons);
    const uint8_t* icon = lock.Data() + at;
    for (int32_t row = 0; row < 16; ++row) {
        const int32_t y = top + row;
        if (y < bits.bounds.top || y >= bits.bounds.bottom) continue;
        for (int32_t col = 0; col < 16; ++col) {
            const int32_t x = left + col;
            if (x < bits.bounds.left || x >= bits.bounds.right) continue;
            // Clear icon bits are skipped, so the background shows through.
            if (!mac::TestBitMsbFirst(icon + row * 2, uint32_t(col))) continue;
            const int32_t px = x - bits.bounds.left;
            mac::SetBitMsbFirst(bits.baseAddr + (y - bits.bounds.top) * bits.rowBytes, uint32_t(px));
        }
    }
}
