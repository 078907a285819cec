// The size checks, the setting and the log of the media layer (see
// MediaImage.h).
#include "platform/media/MediaImage.h"

#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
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
    // Without an early exit the loop is a vector AND: faster over an opaque
    // picture, the usual case, than stopping at the first clear pixel.
    Argb all = 0xFFFFFFFFu;
    for (const Argb p : pixels) all &= p;
    return AlphaOf(all) != 0xFF;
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

namespace {

constexpr size_t kHugePage = size_t(2) << 20;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

size_t RoundedToHugePages(size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

// The one block kept for the next large picture.
struct SpareBlock {
    std::mutex lock;
    void* block = nullptr;
    size_t bytes = 0;
};

SpareBlock& Spare() {
    static SpareBlock spare;
    return spare;
}

}  // namespace

void* AllocateLargePixels(size_t bytes) {
    const size_t rounded = RoundedToHugePages(bytes);
    void* stale = nullptr;
    {
        SpareBlock& spare = Spare();
        const std::lock_guard<std::mutex> hold(spare.lock);
        // Taken when it fits without wasting more than half of it.
        if (spare.block && spare.bytes >= rounded && spare.bytes / 2 <= rounded) {
            void* p = spare.block;
            spare.block = nullptr;
            return p;
        }
        if (spare.block && spare.bytes < rounded) {
            stale = spare.block;
            spare.block = nullptr;
        }
    }
    std::free(stale);
    void* p = std::aligned_alloc(kHugePage, rounded);
    if (!p) throw std::bad_alloc();
    // Advice only: without huge pages the memory is as good.
    ::madvise(p, rounded, MADV_HUGEPAGE);
    return p;
}

void FreeLargePixels(void* p, size_t bytes) {
    const size_t rounded = RoundedToHugePages(bytes);
    // Under the address sanitizer every block goes back, so that a read of
    // a freed picture is still caught.
    if (rounded <= kMostSpareBlock && !kSanitized) {
        SpareBlock& spare = Spare();
        const std::lock_guard<std::mutex> hold(spare.lock);
        std::swap(p, spare.block);
        spare.bytes = rounded;
    }
    std::free(p);
}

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
