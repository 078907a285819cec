// The size checks, the setting and the log of the media layer (see
// MediaImage.h).
#include "platform/media/MediaImage.h"

#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

namespace media {

namespace {

int64_t gMaximumPicturePixels = kDefaultMaximumPicturePixels;

MediaLogHook& LogHook() {
    static MediaLogHook hook;
    return hook;
}

}  // namespace

bool Image::HasAlpha() const {
    for (const Argb p : pixels)
        if (AlphaOf(p) != 0xFF) return true;
    return false;
}

void SetMaximumPicturePixels(int64_t pixels) {
    gMaximumPicturePixels = pixels < 1 ? kDefaultMaximumPicturePixels : pixels;
}

int64_t MaximumPicturePixels() { return gMaximumPicturePixels; }

void SetMediaLogHook(MediaLogHook hook) { LogHook() = std::move(hook); }

void LogMediaReason(std::string_view reason) {
    if (LogHook()) {
        LogHook()(reason);
        return;
    }
    std::fprintf(stderr, "q7 media: %.*s\n", int(reason.size()), reason.data());
}

int32_t CheckImageSize(std::string_view what, int64_t width, int64_t height) {
    std::string reason;
    if (width < 1 || height < 1) {
        reason = "has no pixels";
    } else if (width > kMaxImageSide || height > kMaxImageSide) {
        reason = "is over " + std::to_string(kMaxImageSide) + " pixels a side";
    } else if (width * height > gMaximumPicturePixels) {
        reason = "is over the maximum picture pixels (" + std::to_string(gMaximumPicturePixels) + ")";
    } else {
        return kMediaNoError;
    }
    LogMediaReason(std::string(what) + " picture of " + std::to_string(width) + " x " + std::to_string(height) +
                   " refused: it " + reason);
    return kMediaFailure;
}

int32_t AllocateImage(Image* image, int32_t width, int32_t height, Argb fill) {
    try {
        image->pixels.assign(size_t(width) * size_t(height), fill);
    } catch (const std::bad_alloc&) {
        *image = Image{};
        return kMediaOutOfMemory;
    }
    image->width = width;
    image->height = height;
    return kMediaNoError;
}

void* AllocateLargePixels(size_t bytes) {
    constexpr size_t kHugePage = size_t(2) << 20;
    const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* p = std::aligned_alloc(kHugePage, rounded);
    if (!p) throw std::bad_alloc();
    // Advice only: without huge pages the memory is as good.
    ::madvise(p, rounded, MADV_HUGEPAGE);
    return p;
}

void FreeLargePixels(void* p) { std::free(p); }

int32_t AllocateUnfilledImage(Image* image, int32_t width, int32_t height) {
    try {
        image->pixels.resize(size_t(width) * size_t(height));
    } catch (const std::bad_alloc&) {
        *image = Image{};
        return kMediaOutOfMemory;
    }
    image->width = width;
    image->height = height;
    return kMediaNoError;
}

}  // namespace media
