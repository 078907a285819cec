// Bitmaps made once from pictures (with an optional mask picture giving
// per-pixel alpha) and drawn many times: plainly, stretched, tiled, with
// one colour transparent or blended by their alpha; and the bitmaps made
// from picture resources, shared by resource id. The program's one cache
// is made on first use and destroyed at quit; the map holds no references,
// so a bitmap lives through its users and leaves the cache when it goes.
#pragma once

#include <cstdint>
#include <map>

#include "platform/gdi/GdiTypes.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/QuickDrawText.h"
#include "toolbox/objects/VObject.h"

class VResBitmapCache;
namespace mac {
struct OffscreenWorld;
}

class VCachedBitmap : public VObject {
public:
    VCachedBitmap() = default;
    VCachedBitmap(int32_t width, int32_t height) : fWidth(width), fHeight(height) {}
    VCachedBitmap(const VCachedBitmap&) = delete;
    VCachedBitmap& operator=(const VCachedBitmap&) = delete;
    // Leaves the cache when it is entered there.
    ~VCachedBitmap() override;

    void Retain() { ++fReferences; }
    // The last release deletes the bitmap.
    void Release();
    int32_t GetReferenceCount() const { return fReferences; }
    int32_t GetWidth() const { return fWidth; }
    int32_t GetHeight() const { return fHeight; }
    bool IsCached() const { return fCached; }
    int16_t GetResourceId() const { return fResourceId; }
    gdi::HBITMAP GetBitmap() const { return fBitmap; }
    bool HasAlpha() const { return fHasAlpha; }

    // The pictures (all big-endian, as resources hold them) drawn over
    // white into width x height (0: the picture's frame). With a mask, and
    // the blending function present, the bitmap carries premultiplied alpha
    // of 255 less the mask's first byte. False, the bitmap empty, when a
    // picture does not play or memory is out.
    bool SetFromPicture(Handle picture, Handle mask, int32_t width, int32_t height);
    // A colour icon's data (a 'cicn', host order) through its mask: its
    // colour pixels copied into one 32-bit world, its mask as a 1-bit map
    // (white, black) into another, then joined as premultiplied alpha.
    // False, the bitmap empty, when the data does not hold its records or a
    // world cannot be made.
    bool SetFromColorIcon(Handle icon);
    // The colour world's pixels; with a mask world, premultiplied by 255
    // less the mask's first byte, as an alpha bitmap. False without a
    // colour world or memory.
    bool SetFromWorlds(mac::OffscreenWorld* colour, mac::OffscreenWorld* mask);
    // Deletes the bitmap and closes its context.
    void Clear();

    // The memory context the bitmap is selected into, opened at the first
    // use; it closes when the last use ends.
    void BeginUse(gdi::HDC reference);
    void EndUse();
    gdi::HDC GetDC();
    int32_t GetUseCount() const { return fUseCount; }

    // Into the current port's context: at natural size when the rectangle
    // has the bitmap's size, stretched otherwise; an alpha bitmap blended;
    // with transparent, the colour left out.
    void DrawInRect(const mac::Rect& r, bool transparent, const mac::RGBColor& colour);
    // Tiles from the area's top-left, the last row and column not cut.
    void DrawTiled(const mac::Rect& area, bool transparent, const mac::RGBColor& colour);
    // Blended by the bitmap's alpha; nothing without the blending function.
    void DrawAlpha(gdi::HDC dst, int32_t x, int32_t y, int32_t w, int32_t h);
    // Grey of every pixel whose grey is not 0; not for an alpha bitmap.
    void MakeGray();

private:
    friend class VResBitmapCache;
    void CloseContext();
    void DrawTransparent(gdi::HDC dst, const mac::Rect& r, gdi::COLORREF colour);

    int32_t fReferences = 1;
    int32_t fWidth = 0;
    int32_t fHeight = 0;
    bool fCached = false;
    int16_t fResourceId = 0;
    gdi::HBITMAP fBitmap = 0;
    gdi::HDC fMemDC = 0;
    gdi::HGDIOBJ fSavedObject = 0;
    int32_t fUseCount = 0;
    bool fHasAlpha = false;
};



class VResBitmapCache : public VObject {
public:
    VResBitmapCache() = default;
    VResBitmapCache(const VResBitmapCache&) = delete;
    VResBitmapCache& operator=(const VResBitmapCache&) = delete;
    // Every bitmap still listed is told it is no longer cached; the bitmaps
    // stay with their users.
    ~VResBitmapCache() override;

    // A bitmap of the 'PICT' resource resId with one reference for the
    // caller; null when there is no such resource. A new one is entered in
    // the cache only while the may-cache test answers true.
    VCachedBitmap* GetBitmap(int16_t resId);
    void Forget(VCachedBitmap* bitmap);
    int32_t CountBitmaps() const { return int32_t(fBitmaps.size()); }

private:
    std::map<int16_t, VCachedBitmap*> fBitmaps;
};

// Whether a new bitmap may be cached now (the current process's form-dialog
// run flags decide, from above); default: never.
using BitmapCachingTest = bool (*)();
void SetBitmapCachingTest(BitmapCachingTest test);

// The program's cache, made on first call (null when it cannot be made).
VResBitmapCache* GetResBitmapCache();
VCachedBitmap* GetCachedResBitmap(int16_t resId);
// Destroys the program's cache when one was made, and forgets it.
void ReleaseResBitmapCache();
