// Off-screen worlds and pixel copies (see OffscreenWorlds.h).
#include "platform/toolbox/OffscreenWorlds.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/toolbox/FileManager.h"
#include "platform/toolbox/QuickDrawPorts.h"

namespace mac {

namespace {

// Builds white 32-bit drawing worlds on the heap and copies pixel maps into the current port. A
// world's port, pixel store and readable record live in one object: the port draws into the store,
// and locking shows the same bytes through the record, so a world must be locked before it can be
// a copy's source. CopyPixels checks the source once through WorldSourceReader, then walks the
// clipped destination, maps each place back to a source pixel and applies the transfer mode.
constexpr int16_t kWorldRowBytesMask = 0x3FFF;
constexpr int16_t kWorldDirectPixels = 16;
constexpr size_t kWorldTableHeader = 8;
constexpr size_t kWorldTableEntry = 8;

int16_t WorldLoad16(const uint8_t* p) {
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

raster::Pixel WorldWhite() { return raster::MakePixel(0xFF, 0xFF, 0xFF); }

raster::Pixel WorldPixelOf(const RGBColor& c) { return raster::MakePixel(uint8_t(c.red >> 8), uint8_t(c.green >> 8), uint8_t(c.blue >> 8)); }

// The source's pixel (x, y) from its bounds' corner, through its colour
// table when indexed; false when the map cannot be read there.
class WorldSourceReader {
public:
    WorldSourceReader(const PixMap& map, const GrafPort& port) : fMap(map), fPort(port) {}

    // At and Paints read without tests of their own, so this must answer true first, and the
    // caller must keep x and y within Width and Height.
    bool Sound() const {
        if (!fMap.baseAddr || Width() <= 0 || Height() <= 0) return false;
        const int32_t depth = fMap.pixelSize;
        const bool indexed = fMap.pixelType != kWorldDirectPixels;
        if (indexed ? (depth != 1 && depth != 2 && depth != 4 && depth != 8) : (depth != 16 && depth != 32)) return false;
        const int64_t rowBytes = RowBytes();
        // Compared in bits: 10 pixels of 1 bit pass with 2 bytes a row and fail with 1.
        if (rowBytes * 8 < int64_t(Width()) * depth) return false;
        if (rowBytes * Height() > int64_t(fMap.size)) return false;
        // A 1-bit map without a table is drawn in the port's colours.
        if (indexed && !(depth == 1 && !fMap.colors)) {
            if (!fMap.colors || fMap.colorsSize < kWorldTableHeader) return false;
            // The stored number is the count less one: 255 means 256 entries, needing 8 + 256 * 8
            // = 2056 bytes, and -1 means an empty table, which passes.
            const int64_t entries = int64_t(WorldLoad16(fMap.colors + 6)) + 1;
            if (entries < 0 || kWorldTableHeader + uint64_t(entries) * kWorldTableEntry > fMap.colorsSize) return false;
        }
        return true;
    }
    int32_t Width() const { return int32_t(fMap.bounds.right) - fMap.bounds.left; }
    int32_t Height() const { return int32_t(fMap.bounds.bottom) - fMap.bounds.top; }

    raster::Pixel At(int32_t x, int32_t y) const {
        const uint8_t* row = fMap.baseAddr + size_t(y) * size_t(RowBytes());
        if (fMap.pixelType == kWorldDirectPixels) {
            if (fMap.pixelSize == 32) {
                const uint8_t* p = row + size_t(x) * 4;
                return fMap.worldPixels ? raster::MakePixel(p[2], p[1], p[0]) : raster::MakePixel(p[1], p[2], p[3]);
            }
            const uint16_t v = uint16_t(WorldLoad16(row + size_t(x) * 2));
            // Repeats the top three bits below the five, so the range keeps its ends: 0 stays 0,
            // 16 becomes 132 and 31 becomes 255.
            const auto five = [](uint32_t c) { return uint8_t((c << 3) | (c >> 2)); };
            return raster::MakePixel(five((v >> 10) & 31), five((v >> 5) & 31), five(v & 31));
        }
        const int32_t depth = fMap.pixelSize;
        const int32_t bit = x * depth;
        // Pixels fill a byte from its high bits down. At depth 4, x = 3 starts at bit 12: byte 1,
        // shift 8 - 4 - 4 = 0, the low four bits.
        const uint32_t index = (uint32_t(row[bit / 8]) >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
        if (depth == 1 && !fMap.colors) return index ? WorldPixelOf(fPort.foreColor) : WorldPixelOf(fPort.backColor);
        return Colour(index);
    }
    // Whether the pixel paints in the modes other than copy: a set bit of a
    // 1-bit map, any pixel of another map that is not white.
    bool Paints(int32_t x, int32_t y, raster::Pixel colour) const {
        // The bit decides, not its colour, so a set bit still paints when the fore colour or table
        // entry is white.
        if (fMap.pixelType != kWorldDirectPixels && fMap.pixelSize == 1) {
            const uint8_t* row = fMap.baseAddr + size_t(y) * size_t(RowBytes());
            return (row[x / 8] >> (7 - x % 8)) & 1;
        }
        return (colour & 0xFFFFFF) != WorldWhite();
    }

private:
    int32_t RowBytes() const { return fMap.rowBytes & kWorldRowBytesMask; }
    // The entry of that value, else the entry at that place, else black.
    raster::Pixel Colour(uint32_t index) const {
        const int32_t count = int32_t(WorldLoad16(fMap.colors + 6)) + 1;
        const uint8_t* entries = fMap.colors + kWorldTableHeader;
        const auto colour = [&](int32_t i) {
            const uint8_t* e = entries + size_t(i) * kWorldTableEntry;
            return raster::MakePixel(uint8_t(uint16_t(WorldLoad16(e + 2)) >> 8), uint8_t(uint16_t(WorldLoad16(e + 4)) >> 8),
                                     uint8_t(uint16_t(WorldLoad16(e + 6)) >> 8));
        };
        // The first entry with the value wins, wherever it stands. In a table of three entries all
        // valued 0, index 2 matches none and takes the third by place; index 3 is past the end and
        // gives black.
        for (int32_t i = 0; i < count; ++i)
            if (uint32_t(uint16_t(WorldLoad16(entries + size_t(i) * kWorldTableEntry))) == index) return colour(i);
        return int32_t(index) < count ? colour(int32_t(index)) : raster::MakePixel(0, 0, 0);
    }

    const PixMap& fMap;
    const GrafPort& fPort;
};

}  // namespace

OSErr NewOffscreenWorld(OffscreenWorld** out, int16_t depth, const Rect& bounds) {
    if (!out) return paramErr;
    *out = nullptr;
    const int32_t width = int32_t(bounds.right) - bounds.left, height = int32_t(bounds.bottom) - bounds.top;
    if ((depth != 0 && depth != 32) || width <= 0 || height <= 0) return paramErr;
    auto* world = new (std::nothrow) OffscreenWorld;
    if (!world) return memFullErr;
    if (!world->map.Allocate(width, height, WorldWhite())) {
        delete world;
        return memFullErr;
    }
    // The port current before is set again after OpenPort, so making a world does not redirect the
    // caller's drawing.
    GrafPort* saved = GetPort();
    OpenPort(&world->port);
    SetPort(saved);
    // The bounds give only a size. The port starts at (0, 0), as CopyPixels uses port coordinates
    // directly as the map's rows and columns.
    world->port.portRect = Rect{0, 0, int16_t(height), int16_t(width)};
    world->port.pixels = &world->map;
    world->depth = 32;
    world->pixels.rowBytes = int16_t(0x8000 | (world->map.RowBytes() & kWorldRowBytesMask));
    world->pixels.bounds = world->port.portRect;
    world->pixels.pixelType = kWorldDirectPixels;
    world->pixels.pixelSize = 32;
    world->pixels.cmpCount = 3;
    world->pixels.cmpSize = 8;
    world->pixels.worldPixels = true;
    world->pixels.size = uint32_t(world->map.Bytes().size());
    *out = world;
    return noErr;
}

void DisposeOffscreenWorld(OffscreenWorld* world) {
    if (!world) return;
    ClosePort(&world->port);
    delete world;
}

void SaveGraphicsWorld(GrafPort** saved) {
    if (saved) *saved = GetPort();
}

void RestoreGraphicsWorld(GrafPort* saved) { SetPort(saved); }

void SetGraphicsWorld(OffscreenWorld* world) { SetPort(world ? &world->port : nullptr); }

PixMap* GetOffscreenPixels(OffscreenWorld* world) { return world ? &world->pixels : nullptr; }

// Locks nest. A call that answers false has counted nothing and needs no unlock. Without a lock
// baseAddr is null, so Sound refuses the map and CopyPixels answers paramErr.
bool LockOffscreenPixels(OffscreenWorld* world) {
    if (!world || !world->map.Data()) return false;
    ++world->locks;
    world->pixels.baseAddr = world->map.Data();
    return true;
}

void UnlockOffscreenPixels(OffscreenWorld* world) {
    if (!world || world->locks == 0) return;
    if (--world->locks == 0) world->pixels.baseAddr = nullptr;
}

OSErr CopyPixels(const PixMap& source, const Rect& srcRect, const Rect& dstRect, int16_t mode) {
    GrafPort* port = GetPort();
    if (mode < kCopySourceMode || mode > kCopyBicMode) return paramErr;
    const WorldSourceReader reader(source, *port);
    if (!reader.Sound()) return paramErr;
    raster::PixelMap* map = port->pixels;
    if (!map || !map->Data()) return noErr;
    const int32_t sw = int32_t(srcRect.right) - srcRect.left, sh = int32_t(srcRect.bottom) - srcRect.top;
    const int32_t dw = int32_t(dstRect.right) - dstRect.left, dh = int32_t(dstRect.bottom) - dstRect.top;
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return noErr;
    const int32_t top = std::max<int32_t>({dstRect.top, port->portRect.top, 0});
    const int32_t left = std::max<int32_t>({dstRect.left, port->portRect.left, 0});
    const int32_t bottom = std::min<int32_t>({dstRect.bottom, port->portRect.bottom, map->Height()});
    const int32_t right = std::min<int32_t>({dstRect.right, port->portRect.right, map->Width()});
    const raster::Pixel back = WorldPixelOf(port->backColor);
    for (int32_t y = top; y < bottom; ++y) {
        // The offset runs from the unclipped edge, so clipping neither shifts nor rescales the
        // picture. With sh 2 and dh 4, offsets 0 to 3 read source rows 0, 0, 1, 1. The product is
        // 64-bit since two rectangle heights can multiply past 32 bits.
        const int32_t sy = srcRect.top + int32_t(int64_t(y - dstRect.top) * sh / dh) - source.bounds.top;
        if (sy < 0 || sy >= reader.Height()) continue;
        raster::Pixel* row = map->Row(y);
        for (int32_t x = left; x < right; ++x) {
            const int32_t sx = srcRect.left + int32_t(int64_t(x - dstRect.left) * sw / dw) - source.bounds.left;
            if (sx < 0 || sx >= reader.Width()) continue;
            const raster::Pixel s = reader.At(sx, sy) & 0xFFFFFF;
            raster::Pixel& d = row[x];
            if (mode == kCopySourceMode) {
                d = s;
                continue;
            }
            // A source pixel that does not paint leaves the destination as it was. Xor ignores the
            // source's colour and inverts what is there: 0xFFFFFF becomes 0.
            if (!reader.Paints(sx, sy, s)) continue;
            if (mode == kCopyOrMode) d = s;
            else if (mode == kCopyXorMode) d = ~d & 0xFFFFFF;
            else d = back;
        }
    }
    return noErr;
}

// Only the mode and both maps' worldPixels are tested; the rectangles play no part and neither map
// is written.
OSErr CopyPixelMapBits(const PixMap& source, PixMap& destination, const Rect&, const Rect&, int16_t mode) {
    if (mode != kPixelMapBitsToDib || !source.worldPixels || !destination.worldPixels) return paramErr;
    return noErr;
}

int8_t SaveHandleFlags(Handle h) { return HGetState(h); }

void RestoreHandleFlags(Handle h, int8_t flags) { HSetState(h, flags); }

}  // namespace mac
