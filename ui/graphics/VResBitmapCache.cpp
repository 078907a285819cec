// The resource bitmap cache (see VResBitmapCache.h).
#include "ui/graphics/VResBitmapCache.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>

#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/media/Codecs.h"
#include "platform/toolbox/HandleLock.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "ui/graphics/PainterModule.h"

namespace {

constexpr uint32_t kPictureType = 0x50494354;  // 'PICT'
constexpr uint32_t kMaskType = 0x4D41534B;     // 'MASK'

VResBitmapCache* gResBitmapCache = nullptr;
BitmapCachingTest gCachingTest = nullptr;

int16_t Big16(const uint8_t* p) { return int16_t(uint16_t(p[0] << 8 | p[1])); }

}  // namespace

namespace {

// A big-endian picture played over white into width x height (nearest
// pixel from its frame); empty when it does not play.
media::Image PlayedInto(Handle picture, int32_t width, int32_t height) {
    media::Image played, out;
    {
        mac::HandleLock lock(picture);
        if (!lock.Data()) return out;
        media::DecodePict({lock.Data(), size_t(mac::GetHandleSize(picture))}, &played);
    }
    if (played.pixels.empty()) return out;
    if (width == played.width && height == played.height) return played;
    if (media::AllocateImage(&out, width, height, 0) != 0) return out;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            out.At(x, y) = played.At(int32_t(int64_t(x) * played.width / width), int32_t(int64_t(y) * played.height / height));
    return out;
}

gdi::COLORREF ColourOf(const mac::RGBColor& c) {
    return gdi::COLORREF(c.red >> 8) | (gdi::COLORREF(c.green >> 8) << 8) | (gdi::COLORREF(c.blue >> 8) << 16);
}

}  // namespace

VCachedBitmap::~VCachedBitmap() {
    Clear();
    if (fCached && gResBitmapCache) gResBitmapCache->Forget(this);
}

void VCachedBitmap::CloseContext() {
    if (!fMemDC) return;
    if (fSavedObject) gdi::SelectObject(fMemDC, fSavedObject);
    gdi::DeleteDC(fMemDC);
    fMemDC = 0;
    fSavedObject = 0;
}

void VCachedBitmap::Clear() {
    CloseContext();
    fUseCount = 0;
    if (fBitmap) gdi::DeleteObject(fBitmap);
    fBitmap = 0;
    fWidth = fHeight = 0;
}

bool VCachedBitmap::SetFromPicture(Handle picture, Handle mask, int32_t width, int32_t height) {
    Clear();
    if (!picture || mac::GetHandleSize(picture) < 10) return false;
    const uint8_t* p = mac::HandleData(picture);
    if (width == 0) width = Big16(p + 8) - Big16(p + 4);
    if (height == 0) height = Big16(p + 6) - Big16(p + 2);
    if (width <= 0 || height <= 0) return false;
    const bool useMask = mask && AlphaBlendFunction();
    const media::Image colour = PlayedInto(picture, width, height);
    if (colour.pixels.empty()) return false;
    media::Image maskPixels;
    if (useMask) maskPixels = PlayedInto(mask, width, height);
    const bool alpha = !maskPixels.pixels.empty();
    gdi::BitmapInfo info{};
    info.header.size = 40;
    info.header.width = width;
    info.header.height = -height;  // rows from the top
    info.header.planes = 1;
    info.header.bitCount = 32;
    void* bits = nullptr;
    const gdi::HBITMAP bitmap = gdi::CreateDIBSection(0, &info, gdi::kDibRgbColors, &bits);
    if (!bitmap || !bits) return false;
    auto* d = static_cast<uint8_t*>(bits);
    for (size_t i = 0; i < colour.pixels.size(); ++i) {
        const media::Argb c = colour.pixels[i];
        uint8_t* q = d + i * 4;
        if (alpha) {
            // The mask's first byte: white is transparent, black opaque.
            const uint32_t a = 255u - media::BlueOf(maskPixels.pixels[i]);
            q[0] = uint8_t(media::BlueOf(c) * a / 255);
            q[1] = uint8_t(media::GreenOf(c) * a / 255);
            q[2] = uint8_t(media::RedOf(c) * a / 255);
            q[3] = uint8_t(a);
        } else {
            q[0] = media::BlueOf(c);
            q[1] = media::GreenOf(c);
            q[2] = media::RedOf(c);
            q[3] = 0;
        }
    }
    fBitmap = bitmap;
    fWidth = width;
    fHeight = height;
    fHasAlpha = alpha;
    return true;
}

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

gdi::HDC VCachedBitmap::GetDC() {
    BeginUse(0);
    return fMemDC;
}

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
    const gdi::COLORREF back = gdi::SetBkColor(fMemDC, colour);
    gdi::BitBlt(maskDC, 0, 0, fWidth, fHeight, fMemDC, 0, 0, gdi::kSrcCopy);
    gdi::SetBkColor(fMemDC, back);
    const gdi::COLORREF dstBack = gdi::SetBkColor(dst, 0x00FFFFFF);
    const gdi::COLORREF dstText = gdi::SetTextColor(dst, 0);
    gdi::StretchBlt(dst, r.left, r.top, w, h, fMemDC, 0, 0, fWidth, fHeight, gdi::kSrcInvert);
    gdi::StretchBlt(dst, r.left, r.top, w, h, maskDC, 0, 0, fWidth, fHeight, gdi::kSrcAnd);
    gdi::StretchBlt(dst, r.left, r.top, w, h, fMemDC, 0, 0, fWidth, fHeight, gdi::kSrcInvert);
    gdi::SetBkColor(dst, dstBack);
    gdi::SetTextColor(dst, dstText);
    gdi::SelectObject(maskDC, old);
    gdi::DeleteObject(mask);
    gdi::DeleteDC(maskDC);
}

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
            const uint32_t grey = uint32_t(0.587 * g + 0.114 * b + 0.299 * r);
            if (grey != 0) gdi::SetPixel(dc, x, y, grey | (grey << 8) | (grey << 16));
        }
    EndUse();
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
    // Its pixels, with the mask of the same id when there is one.
    bitmap->SetFromPicture(picture, mac::GetResource(kMaskType, resId), 0, 0);
    if (!bitmap->fBitmap) {
        bitmap->fWidth = width;
        bitmap->fHeight = height;
    }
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
