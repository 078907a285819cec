// Off-screen drawing worlds: a port over a 32-bit pixel map of its own that
// the layer's drawing calls (rectangles, text, pictures) draw into while it
// is current; its pixels read as a pixel map record while locked; pixel
// maps of the toolbox's own (indexed with a colour table, or direct) copied
// into the current port by transfer mode, and the handle flags saved around
// the locking of data a caller does not own.
#pragma once

#include <cstdint>

#include "platform/raster/PixelMap.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/QuickDrawText.h"

namespace mac {

// A pixel map as the layer reads it: `size` bytes readable at baseAddr,
// the row length with bit 15 the pixel-map flag, the bounds, indexed
// (pixelType 0: 1, 2, 4 or 8 bits through the colour table) or direct
// (16: 16 bits of 5-5-5 in host order, or 32 bits as bytes x, r, g, b). The
// colour table is the toolbox's in host order: seed (32 bits), flags, the
// entry count less one, then entries of value, red, green and blue (16 bits
// each), `colorsSize` bytes at colors. A world's own map is 32 bits with its
// pixels as the world holds them (bytes b, g, r, x).
struct PixMap {
    const uint8_t* baseAddr = nullptr;
    uint32_t size = 0;
    int16_t rowBytes = 0;
    Rect bounds;
    int16_t pixelType = 0;
    int16_t pixelSize = 0;
    int16_t cmpCount = 1;
    int16_t cmpSize = 0;
    const uint8_t* colors = nullptr;
    uint32_t colorsSize = 0;
    // A world's own pixels, which CopyPixels reads in their own order.
    bool worldPixels = false;
};

struct OffscreenWorld {
    GrafPort port;
    raster::PixelMap map;
    PixMap pixels;
    int16_t depth = 32;
    int32_t locks = 0;
};

// Transfer modes of CopyPixels.
inline constexpr int16_t kCopySourceMode = 0;
inline constexpr int16_t kCopyOrMode = 1;
inline constexpr int16_t kCopyXorMode = 2;
inline constexpr int16_t kCopyBicMode = 3;
// The conversion of CopyPixelMapBits that leaves 32-bit pixels in blue,
// green, red order, as the device-independent bitmaps hold them.
inline constexpr int16_t kPixelMapBitsToDib = 0x801;

// A world of the bounds, white; depth 0 is the screen's, which with 32 is
// the one depth held (others answer paramErr). An empty or oversize rect
// answers paramErr, no memory memFullErr; *out is null on any error.
OSErr NewOffscreenWorld(OffscreenWorld** out, int16_t depth, const Rect& bounds);
// The world's port stops being current first.
void DisposeOffscreenWorld(OffscreenWorld* world);
// The current port and the one a world replaced, put back in pairs.
void SaveGraphicsWorld(GrafPort** saved);
void RestoreGraphicsWorld(GrafPort* saved);
void SetGraphicsWorld(OffscreenWorld* world);

// The world's pixel map record; its baseAddr is readable only while locked.
PixMap* GetOffscreenPixels(OffscreenWorld* world);
bool LockOffscreenPixels(OffscreenWorld* world);
void UnlockOffscreenPixels(OffscreenWorld* world);

// Copies srcRect of the map into dstRect of the current port (stretching
// by nearest pixel), clipped to the port, by transfer mode; the fore and
// back colours of the port colour a 1-bit source's set and clear bits.
// paramErr for a map whose rows do not fit in its bytes or another mode.
OSErr CopyPixels(const PixMap& source, const Rect& srcRect, const Rect& dstRect, int16_t mode);
// A world's map converted in place for a device-independent bitmap; the
// 32-bit pixels already lie as blue, green, red: the one mode held leaves
// them. paramErr for any other mode or a map that is not a world's.
OSErr CopyPixelMapBits(const PixMap& source, PixMap& destination, const Rect& srcRect, const Rect& dstRect,
                       int16_t mode);

// A handle's state flags, and putting them back after it was locked.
int8_t SaveHandleFlags(Handle h);
void RestoreHandleFlags(Handle h, int8_t flags);

}  // namespace mac
