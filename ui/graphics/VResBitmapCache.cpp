// The resource bitmap cache (see VResBitmapCache.h).
#include "ui/graphics/VResBitmapCache.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>

#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

namespace {

constexpr uint32_t kPictureType = 0x50494354;  // 'PICT'

VResBitmapCache* gResBitmapCache = nullptr;
BitmapCachingTest gCachingTest = nullptr;

int16_t Big16(const uint8_t* p) { return int16_t(uint16_t(p[0] << 8 | p[1])); }

}  // namespace

VCachedBitmap::~VCachedBitmap() {
    if (fCached && gResBitmapCache) gResBitmapCache->Forget(this);
}

void VCachedBitmap::Release() {
    assert(fReferences > 0);
    if (--fReferences == 0) delete this;
}

VResBitmapCache::~VResBitmapCache() {
    for (auto& [id, bitmap] : fBitmaps) bitmap->fCached = false;
    fBitmaps.clear();
}

void VResBitmapCache::Forget(VCachedBitmap* bitmap) {
    const auto found = fBitmaps.find(bitmap->fResourceId);
    if (found != fBitmaps.end() && found->second == bitmap) fBitmaps.erase(found);
    bitmap->fCached = false;
}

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
    gResBitmapCache = nullptr;
    delete cache;
    gCachingTest = nullptr;
}
