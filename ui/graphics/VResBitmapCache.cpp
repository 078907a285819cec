// The resource bitmap cache (see VResBitmapCache.h).
#include "ui/graphics/VResBitmapCache.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <new>

#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/OffscreenWorlds.h"
#include "platform/toolbox/QuickDrawPorts.h"
#include "platform/toolbox/SystemLayer.h"
#include "platform/toolbox/Resources.h"
#include "ui/graphics/PainterModule.h"
#include "ui/graphics/VIcon.h"

namespace {

// Builds 32-bit bitmaps from pictures and colour icons, draws them through GDI, and shares those
// made from resources by id. A resource travels from GetBitmap through SetFromPicture and
// DrawnIntoWorld to SetFromWorlds, which joins colour and mask pixels into one bitmap; icons reach
// the same last step by way of SetFromColorIcon. Drawing is bracketed by BeginUse and EndUse,
// whose count decides how long the shared memory context stays open. The map holds plain pointers,
// so fCached and the map must agree: a dying bitmap removes itself with Forget, and a dying cache
// clears the flag of the bitmaps it still lists.
constexpr uint32_t kPictureType = 0x50494354;  // 'PICT'
constexpr uint32_t kMaskType = 0x4D41534B;     // 'MASK'

// Null before the first GetResBitmapCache call and again after ReleaseResBitmapCache; the bitmap
// destructor tests it for that reason.
VResBitmapCache* gResBitmapCache = nullptr;
BitmapCachingTest gCachingTest = nullptr;

// The layer's option set while an icon's pixel maps are copied.
constexpr int32_t kIconCopyLayerOption = 1010;

// Joins two bytes, high byte first, and reinterprets them as signed, since frame edges can be
// negative: FF F6 gives -10.
int16_t Big16(const uint8_t* p) { return int16_t(uint16_t(p[0] << 8 | p[1])); }

}  // namespace

namespace {

// A big-endian picture drawn by the layer's player into a new white world
// of the bounds at `depth`; null when the world cannot be made.
mac::OffscreenWorld* DrawnIntoWorld(Handle picture, int16_t depth, const mac::Rect& bounds) {
    // The player reads the size and frame in machine order, as pictures in
    // memory hold them; a resource's are big-endian, so a copy is drawn.
    Handle copy = picture;
    // HandToHand replaces the handle with a duplicate, so the word swap below never touches the
    // caller's picture, which may be a resource other code also reads.
    if (mac::HandToHand(&copy) != mac::noErr || !copy) return nullptr;
    uint8_t* header = mac::HandleData(copy);
    // Rewrites the header word by word in machine order. The caller must already have checked that
    // the handle holds kPictureHeaderSize bytes, as SetFromPicture does for both picture and mask.
    for (int32_t i = 0; i < mac::kPictureHeaderSize; i += 2) {
        const int16_t word = Big16(header + i);
        std::memcpy(header + i, &word, 2);
    }
    mac::OffscreenWorld* world = nullptr;
    if (mac::NewOffscreenWorld(&world, depth, bounds) == mac::noErr) {
        // The current port is saved and put back around the drawing, so the caller's port is
        // unaffected.
        mac::GrafPort* saved = nullptr;
        mac::SaveGraphicsWorld(&saved);
        mac::SetGraphicsWorld(world);
        mac::RGBBackColor(mac::RGBColor{0xFFFF, 0xFFFF, 0xFFFF});
        // Areas the picture leaves unpainted stay white. In a mask world white means alpha 0, so
        // they end up transparent.
        mac::EraseRect(bounds);
        mac::DrawPicture(copy, bounds);
        mac::RestoreGraphicsWorld(saved);
    }
    mac::DisposeHandle(copy);
    return world;
}

// Keeps the high byte of each 16-bit channel and packs red lowest, as COLORREF wants: red 0xFFFF,
// green 0x8000, blue 0 gives 0x000080FF.
gdi::COLORREF ColourOf(const mac::RGBColor& c) {
    return gdi::COLORREF(c.red >> 8) | (gdi::COLORREF(c.green >> 8) << 8) | (gdi::COLORREF(c.blue >> 8) << 16);
}

}  // namespace

// Frees the GDI objects first, then leaves the map. The fCached test keeps a bitmap that outlived
// its cache from reaching into a newer one.
VCachedBitmap::~VCachedBitmap() {
    Clear();
    if (fCached && gResBitmapCache) gResBitmapCache->Forget(this);
}

void VCachedBitmap::CloseContext() {
    if (!fMemDC) return;
    // The original object goes back in before the context is deleted, so fBitmap is no longer
    // selected anywhere and can be deleted or selected again.
    if (fSavedObject) gdi::SelectObject(fMemDC, fSavedObject);
    gdi::DeleteDC(fMemDC);
    fMemDC = 0;
    fSavedObject = 0;
}

// The context must close before DeleteObject, because GDI does not delete a bitmap that is still
// selected into a context. Zeroing the use count drops outstanding uses; an EndUse that arrives
// later finds count 0 and no context, and does nothing.
void VCachedBitmap::Clear() {
    CloseContext();
    fUseCount = 0;
    if (fBitmap) gdi::DeleteObject(fBitmap);
    fBitmap = 0;
    fWidth = fHeight = 0;
}

bool VCachedBitmap::SetFromPicture(Handle picture, Handle mask, int32_t width, int32_t height) {
    Clear();
    if (!picture || mac::GetHandleSize(picture) < mac::kPictureHeaderSize) return false;
    const uint8_t* p = mac::HandleData(picture);
    // The frame follows the size word as top, left, bottom, right at offsets 2, 4, 6 and 8. Only a
    // size passed as 0 is taken from it.
    if (width == 0) width = Big16(p + 8) - Big16(p + 4);
    if (height == 0) height = Big16(p + 6) - Big16(p + 2);
    // The bounds below hold 16-bit edges. A frame from -20000 to 20000 is 40000 wide and is
    // refused here instead of wrapping in the cast.
    if (width <= 0 || height <= 0 || width > INT16_MAX || height > INT16_MAX) return false;
    const mac::Rect bounds{0, 0, int16_t(height), int16_t(width)};
    // The mask is used only when its world was made.
    mac::OffscreenWorld* maskWorld = nullptr;
    // Without the blending function an alpha bitmap could not be drawn, so the mask is ignored and
    // the picture becomes an opaque bitmap.
    if (mask && mac::GetHandleSize(mask) >= mac::kPictureHeaderSize && AlphaBlendFunction())
        maskWorld = DrawnIntoWorld(mask, 32, bounds);
    // With a mask the colour world is forced to 32 bits, to be joined with the mask pixel by
    // pixel; without one it is requested with depth 0.
    mac::OffscreenWorld* colourWorld = DrawnIntoWorld(picture, maskWorld ? 32 : 0, bounds);
    const bool made = colourWorld && SetFromWorlds(colourWorld, maskWorld);
    if (maskWorld) mac::DisposeOffscreenWorld(maskWorld);
    if (colourWorld) mac::DisposeOffscreenWorld(colourWorld);
    return made;
}

// Reads both worlds directly and writes a new DIB section. The members are set only at the end, so
// a failure leaves the bitmap cleared; the worlds stay the caller's to dispose of.
bool VCachedBitmap::SetFromWorlds(mac::OffscreenWorld* colour, mac::OffscreenWorld* mask) {
    Clear();
    if (!colour) return false;
    mac::PixMap* colourPixels = mac::GetOffscreenPixels(colour);
    const int32_t width = colourPixels->bounds.right - colourPixels->bounds.left;
    const int32_t height = colourPixels->bounds.bottom - colourPixels->bounds.top;
    mac::PixMap* maskPixels = mask ? mac::GetOffscreenPixels(mask) : nullptr;
    // The join below uses the colour world's coordinates for the mask too, so a smaller mask would
    // be read past its end. A larger one is accepted and its excess ignored.
    if (maskPixels && (maskPixels->bounds.right - maskPixels->bounds.left < width ||
                       maskPixels->bounds.bottom - maskPixels->bounds.top < height))
        return false;
    if (!mac::LockOffscreenPixels(colour)) return false;
    if (mask && !mac::LockOffscreenPixels(mask)) {
        mac::UnlockOffscreenPixels(colour);
        return false;
    }
    mac::CopyPixelMapBits(*colourPixels, *colourPixels, colourPixels->bounds, colourPixels->bounds,
                          mac::kPixelMapBitsToDib);
    if (maskPixels)
        mac::CopyPixelMapBits(*maskPixels, *maskPixels, maskPixels->bounds, maskPixels->bounds, mac::kPixelMapBitsToDib);
    // GDI may batch drawing calls; flushing completes them before the pixels are read through
    // baseAddr.
    gdi::GdiFlush();
    gdi::BitmapInfo info{};
    info.header.size = 40;
    info.header.width = width;
    // A negative height makes the DIB top-down, so row y of the worlds lands in row y of the bits
    // without flipping.
    info.header.height = -height;
    info.header.planes = 1;
    info.header.bitCount = 32;
    void* bits = nullptr;
    const gdi::HBITMAP bitmap = gdi::CreateDIBSection(0, &info, gdi::kDibRgbColors, &bits);
    if (bitmap && bits) {
        // The top two bits of rowBytes are flags in a pixel map and are masked off to get the
        // stride. The destination needs no padding, as 32-bit rows are always a multiple of four
        // bytes.
        const size_t colourRow = size_t(colourPixels->rowBytes & 0x3FFF);
        const size_t maskRow = maskPixels ? size_t(maskPixels->rowBytes & 0x3FFF) : 0;
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* c = colourPixels->baseAddr + size_t(y) * colourRow;
            const uint8_t* m = maskPixels ? maskPixels->baseAddr + size_t(y) * maskRow : nullptr;
            uint8_t* d = static_cast<uint8_t*>(bits) + size_t(y) * size_t(width) * 4;
            for (int32_t x = 0; x < width; ++x, c += 4, d += 4) {
                if (!m) {
                    std::memcpy(d, c, 3);
                    d[3] = 0;
                    continue;
                }
                // A black mask pixel gives alpha 255 and a white one 0. Colours are premultiplied
                // as the blend expects: mask byte 155 gives alpha 100, and a colour byte of 200
                // becomes 200 * 100 / 255 = 78.
                const uint32_t a = 255u - m[size_t(x) * 4];
                for (int i = 0; i < 3; ++i) d[i] = uint8_t(c[i] * a / 255);
                d[3] = uint8_t(a);
            }
        }
    }
    if (mask) mac::UnlockOffscreenPixels(mask);
    mac::UnlockOffscreenPixels(colour);
    if (!bitmap || !bits) {
        if (bitmap) gdi::DeleteObject(bitmap);
        return false;
    }
    fBitmap = bitmap;
    fWidth = width;
    fHeight = height;
    fHasAlpha = mask != nullptr;
    return true;
}

// Renders the icon's colour pixels and its mask into two worlds of the icon's size and hands both
// to SetFromWorlds. Success needs both copies to work; any failure ends in Clear.
bool VCachedBitmap::SetFromColorIcon(Handle icon) {
    Clear();
    if (!icon || !mac::IsValidHandle(icon)) return false;
    // The icon stays where it is while its parts are read.
    const int8_t flags = mac::SaveHandleFlags(icon);
    // The parts found below are pointers into the handle's block, so it must not move until both
    // copies are done. Restoring the saved flags, instead of simply unlocking, keeps a handle
    // locked that was locked on entry.
    mac::HLock(icon);
    bool made = false;
    ColourIconParts parts;
    if (ColourIconPartsOf(mac::HandleData(icon), size_t(mac::GetHandleSize(icon)), &parts)) {
        const ToolboxPixMap& p = parts.pixels;
        const mac::Rect bounds{0, 0, int16_t(p.bounds.bottom - p.bounds.top), int16_t(p.bounds.right - p.bounds.left)};
        mac::OffscreenWorld* colour = nullptr;
        mac::OffscreenWorld* mask = nullptr;
        if (mac::NewOffscreenWorld(&colour, 32, bounds) == mac::noErr &&
            mac::NewOffscreenWorld(&mask, 32, bounds) == mac::noErr) {
            mac::GrafPort* saved = nullptr;
            mac::SaveGraphicsWorld(&saved);
            // The previous value is read first and put back after the second copy, so the option
            // is changed only while the icon is copied.
            const int32_t option = mac::GetLayerOptionValue(0, kIconCopyLayerOption);
            mac::SetLayerOption(0, kIconCopyLayerOption, 1);
            mac::PixMap source;
            source.baseAddr = p.bits;
            source.size = p.size;
            source.rowBytes = p.rowBytes;
            source.bounds = p.bounds;
            source.pixelType = p.pixelType;
            source.pixelSize = p.pixelSize;
            source.cmpCount = p.cmpCount;
            source.cmpSize = p.cmpSize;
            source.colors = p.colors;
            source.colorsSize = p.colorsSize;
            mac::SetGraphicsWorld(colour);
            // QuickDraw tints a copy with the port's fore and back colours; black on white leaves
            // the icon's colours as they are.
            colour->port.foreColor = mac::RGBColor{0, 0, 0};
            colour->port.backColor = mac::RGBColor{0xFFFF, 0xFFFF, 0xFFFF};
            const bool copied = mac::CopyPixels(source, p.bounds, bounds, mac::kCopySourceMode) == mac::noErr;
            // The mask as a 1-bit map of two colours: clear bits white, set black.
            std::array<uint8_t, 24> table{};
            const auto put = [&](size_t at, uint16_t v) { std::memcpy(table.data() + at, &v, 2); };
            // Only non-zero words are written. The second entry's colour stays 0 from the
            // initialiser, which is its black; set mask bits therefore end as alpha 255 and clear
            // bits as alpha 0.
            put(6, 1);
            put(8, 0);
            put(10, 0xFFFF);
            put(12, 0xFFFF);
            put(14, 0xFFFF);
            put(16, 1);
            mac::PixMap maskMap;
            maskMap.baseAddr = parts.mask.bits;
            maskMap.size = parts.mask.size;
            // The high bit of rowBytes is how QuickDraw tells a pixel map from a plain bitmap, so
            // it is added for the mask to be read with the colour table.
            maskMap.rowBytes = int16_t(parts.mask.rowBytes | 0x8000);
            maskMap.bounds = parts.mask.bounds;
            maskMap.pixelSize = 1;
            maskMap.cmpSize = 1;
            maskMap.colors = table.data();
            maskMap.colorsSize = uint32_t(table.size());
            mac::SetGraphicsWorld(mask);
            const bool masked = mac::CopyPixels(maskMap, parts.mask.bounds, bounds, mac::kCopySourceMode) == mac::noErr;
            mac::SetLayerOption(0, kIconCopyLayerOption, option);
            mac::RestoreGraphicsWorld(saved);
            made = copied && masked && SetFromWorlds(colour, mask);
        }
        mac::DisposeOffscreenWorld(mask);
        mac::DisposeOffscreenWorld(colour);
    }
    mac::RestoreHandleFlags(icon, flags);
    if (!made) Clear();
    return made;
}

// Opens the context on the first use only, since a bitmap can be selected into just one context at
// a time. The reference matters only for that first call. The count rises only when a context
// exists.
void VCachedBitmap::BeginUse(gdi::HDC reference) {
    if (!fBitmap) return;
    if (!fMemDC) {
        fMemDC = gdi::CreateCompatibleDC(reference);
        if (!fMemDC) return;
        fSavedObject = gdi::SelectObject(fMemDC, fBitmap);
    }
    ++fUseCount;
}

// Closes only when the last use ends, so that nested users keep theirs.
void VCachedBitmap::EndUse() {
    if (fUseCount >= 1) --fUseCount;
    if (fUseCount == 0) CloseContext();
}

// Counts as a use: a caller that gets a context must call EndUse. On null nothing was counted.
gdi::HDC VCachedBitmap::GetDC() {
    BeginUse(0);
    return fMemDC;
}

// Needs an open context, so callers go through BeginUse first, as DrawInRect does.
void VCachedBitmap::DrawAlpha(gdi::HDC dst, int32_t x, int32_t y, int32_t w, int32_t h) {
    if (!AlphaBlendFunction() || !fMemDC) return;
    gdi::BlendFunction blend;
    blend.alphaFormat = gdi::kBlendSourceAlpha;
    AlphaBlendFunction()(dst, x, y, w, h, fMemDC, 0, 0, fWidth, fHeight, blend);
}

void VCachedBitmap::DrawTransparent(gdi::HDC dst, const mac::Rect& r, gdi::COLORREF colour) {
    const int32_t w = r.right - r.left, h = r.bottom - r.top;
    if (TransparentBltFunction()) {
        TransparentBltFunction()(dst, r.left, r.top, w, h, fMemDC, 0, 0, fWidth, fHeight, colour);
        return;
    }
    // The mask method: pixels of the colour white in a mask, the others
    // black; the bitmap xored in, the mask anded, the bitmap xored again.
    const gdi::HDC maskDC = gdi::CreateCompatibleDC(fMemDC);
    const gdi::HBITMAP mask = gdi::CreateBitmap(fWidth, fHeight, 1, 1, nullptr);
    if (!maskDC || !mask) {
        if (mask) gdi::DeleteObject(mask);
        if (maskDC) gdi::DeleteDC(maskDC);
        return;
    }
    const gdi::HGDIOBJ old = gdi::SelectObject(maskDC, mask);
    // When copying to a 1-bit bitmap, GDI turns source pixels equal to the source's background
    // colour white and the rest black, which builds the mask in one BitBlt.
    const gdi::COLORREF back = gdi::SetBkColor(fMemDC, colour);
    gdi::BitBlt(maskDC, 0, 0, fWidth, fHeight, fMemDC, 0, 0, gdi::kSrcCopy);
    gdi::SetBkColor(fMemDC, back);
    // Expanding the 1-bit mask uses the target's colours: white bits take the background, black
    // bits the text colour. They must be pure white and 0 for the AND to keep or clear whole
    // pixels.
    const gdi::COLORREF dstBack = gdi::SetBkColor(dst, 0x00FFFFFF);
    const gdi::COLORREF dstText = gdi::SetTextColor(dst, 0);
    // Target 0x0F and source 0x3C xor to 0x33. Under a white mask that stays, and the second xor
    // gives 0x0F back; under a black mask it becomes 0, and the second xor gives 0x3C.
    gdi::StretchBlt(dst, r.left, r.top, w, h, fMemDC, 0, 0, fWidth, fHeight, gdi::kSrcInvert);
    gdi::StretchBlt(dst, r.left, r.top, w, h, maskDC, 0, 0, fWidth, fHeight, gdi::kSrcAnd);
    gdi::StretchBlt(dst, r.left, r.top, w, h, fMemDC, 0, 0, fWidth, fHeight, gdi::kSrcInvert);
    gdi::SetBkColor(dst, dstBack);
    gdi::SetTextColor(dst, dstText);
    gdi::SelectObject(maskDC, old);
    gdi::DeleteObject(mask);
    gdi::DeleteDC(maskDC);
}

// Alpha takes precedence over the transparent colour, which is then ignored. If the memory context
// cannot be opened nothing is drawn, but the port's context is still released.
void VCachedBitmap::DrawInRect(const mac::Rect& r, bool transparent, const mac::RGBColor& colour) {
    if (!fBitmap) return;
    const gdi::HDC dst = gdi::GetPortDeviceContext();
    if (!dst) return;
    BeginUse(0);
    const int32_t w = r.right - r.left, h = r.bottom - r.top;
    if (fMemDC) {
        if (fHasAlpha)
            DrawAlpha(dst, r.left, r.top, w, h);
        else if (transparent)
            DrawTransparent(dst, r, ColourOf(colour));
        else if (w == fWidth && h == fHeight)
            gdi::BitBlt(dst, r.left, r.top, w, h, fMemDC, 0, 0, gdi::kSrcCopy);
        else
            gdi::StretchBlt(dst, r.left, r.top, w, h, fMemDC, 0, 0, fWidth, fHeight, gdi::kSrcCopy);
    }
    EndUse();
    gdi::ReleasePortDeviceContext();
}

// A 30-pixel tile over 0 to 100 is drawn at 0, 30, 60 and 90, the last reaching 120, so callers
// needing a sharp edge must clip. A BeginUse held around the call keeps the context open between
// tiles. Sizes below 1 would never advance the loops.
void VCachedBitmap::DrawTiled(const mac::Rect& area, bool transparent, const mac::RGBColor& colour) {
    if (fWidth < 1 || fHeight < 1) return;
    for (int32_t top = area.top; top < area.bottom; top += fHeight)
        for (int32_t left = area.left; left < area.right; left += fWidth)
            DrawInRect(mac::Rect{int16_t(top), int16_t(left), int16_t(top + fHeight), int16_t(left + fWidth)},
                       transparent, colour);
}

void VCachedBitmap::MakeGray() {
    if (!fBitmap || fHasAlpha) return;
    const gdi::HDC dc = GetDC();
    if (!dc) return;
    for (int32_t y = 0; y < fHeight; ++y)
        for (int32_t x = 0; x < fWidth; ++x) {
            const gdi::COLORREF c = gdi::GetPixel(dc, x, y);
            const uint32_t r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
            // The weighted sum is truncated: red 200, green 100, blue 50 gives 58.7 + 5.7 + 59.8 =
            // 124.2, so 124 in all three channels.
            const uint32_t grey = uint32_t(0.587 * g + 0.114 * b + 0.299 * r);
            if (grey != 0) gdi::SetPixel(dc, x, y, grey | (grey << 8) | (grey << 16));
        }
    EndUse();
}

// May destroy the object, so the caller must not use the pointer afterwards.
void VCachedBitmap::Release() {
    assert(fReferences > 0);
    if (--fReferences == 0) delete this;
}

VResBitmapCache::~VResBitmapCache() {
    for (auto& [id, bitmap] : fBitmaps) bitmap->fCached = false;
    fBitmaps.clear();
}

// The pointer is compared as well as the id, so a bitmap that is not the listed one cannot remove
// another's entry.
void VResBitmapCache::Forget(VCachedBitmap* bitmap) {
    const auto found = fBitmaps.find(bitmap->fResourceId);
    if (found != fBitmaps.end() && found->second == bitmap) fBitmaps.erase(found);
    bitmap->fCached = false;
}

// A hit adds a reference for the caller; a new bitmap already starts with one. The map's entry
// counts for none, so callers must balance each successful call with Release.
VCachedBitmap* VResBitmapCache::GetBitmap(int16_t resId) {
    if (const auto found = fBitmaps.find(resId); found != fBitmaps.end()) {
        found->second->Retain();
        return found->second;
    }
    const Handle picture = mac::GetResource(kPictureType, resId);
    if (!picture) return nullptr;
    // The size is the picture's frame, after its 16-bit size word (stored
    // order); a picture too short to hold it has none.
    int32_t width = 0;
    int32_t height = 0;
    if (mac::GetHandleSize(picture) >= 10) {
        const uint8_t* p = mac::HandleData(picture);
        height = std::max(0, Big16(p + 6) - Big16(p + 2));
        width = std::max(0, Big16(p + 8) - Big16(p + 4));
    }
    auto* bitmap = new (std::nothrow) VCachedBitmap(width, height);
    if (!bitmap) return nullptr;
    // Its pixels, with the mask of the same id when there is one.
    bitmap->SetFromPicture(picture, mac::GetResource(kMaskType, resId), 0, 0);
    // A failed SetFromPicture has zeroed the size, so the frame's is put back. The caller still
    // gets a bitmap to lay out with, though drawing it does nothing.
    if (!bitmap->fBitmap) {
        bitmap->fWidth = width;
        bitmap->fHeight = height;
    }
    // Must be set before the bitmap is listed, as Forget looks the entry up by this id.
    bitmap->fResourceId = resId;
    if (gCachingTest && gCachingTest()) {
        bitmap->fCached = true;
        fBitmaps[resId] = bitmap;
    }
    return bitmap;
}

void SetBitmapCachingTest(BitmapCachingTest test) { gCachingTest = test; }

VResBitmapCache* GetResBitmapCache() {
    if (!gResBitmapCache) gResBitmapCache = new (std::nothrow) VResBitmapCache;
    return gResBitmapCache;
}

VCachedBitmap* GetCachedResBitmap(int16_t resId) {
    VResBitmapCache* cache = GetResBitmapCache();
    return cache ? cache->GetBitmap(resId) : nullptr;
}

void ReleaseResBitmapCache() {
    VResBitmapCache* cache = gResBitmapCache;
    // The global is cleared before the delete, so nothing reached during destruction can find the
    // dying cache.
    gResBitmapCache = nullptr;
    delete cache;
    gCachingTest = nullptr;
}
