// The bitmaps made from picture resources, shared by resource id, in least
// form: a cached bitmap carries its reference count, its picture's size and
// its entry in the cache, but no pixels yet (the drawing paths come with the
// painters). The program's one cache is made on first use and destroyed at
// quit; the map holds no references, so a bitmap lives through its users
// and leaves the cache when it goes.
#pragma once

#include <cstdint>
#include <map>

#include "toolbox/objects/VObject.h"

class VResBitmapCache;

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

private:
    friend class VResBitmapCache;
    int32_t fReferences = 1;
    int32_t fWidth = 0;
    int32_t fHeight = 0;
    bool fCached = false;
    int16_t fResourceId = 0;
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
