// The pixels every codec of the media layer decodes into and encodes from:
// 32-bit 0xAARRGGBB, rows top-down without padding; and the check every
// decoder makes on the size a file claims before it allocates anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

namespace media {

// Error words of the layer: success, out of memory, any other failure.
inline constexpr int32_t kMediaNoError = 0;
inline constexpr int32_t kMediaOutOfMemory = 100;
inline constexpr int32_t kMediaFailure = 600;

// A picture frame is 16-bit, so no side may exceed this.
inline constexpr int32_t kMaxImageSide = 32767;
// The default of the setting "maximum picture pixels".
inline constexpr int64_t kDefaultMaximumPicturePixels = 64'000'000;

using Argb = uint32_t;
inline constexpr Argb MakeArgb(uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
    return (Argb(a) << 24) | (Argb(r) << 16) | (Argb(g) << 8) | Argb(b);
}
inline constexpr uint8_t AlphaOf(Argb p) { return uint8_t(p >> 24); }
inline constexpr uint8_t RedOf(Argb p) { return uint8_t(p >> 16); }
inline constexpr uint8_t GreenOf(Argb p) { return uint8_t(p >> 8); }
inline constexpr uint8_t BlueOf(Argb p) { return uint8_t(p); }

// Memory of a large picture: on huge pages where the system offers them,
// so that the first touch of a 48 MB picture takes tens of faults rather
// than twelve thousand. Throws std::bad_alloc as operator new does. The
// last block freed, up to kMostSpareBlock, is kept for the next picture of
// about its size: the system clears every page it hands out, which costs a
// quarter of a fast decode.
inline constexpr size_t kLargePixelBlock = size_t(4) << 20;
inline constexpr size_t kMostSpareBlock = size_t(64) << 20;
void* AllocateLargePixels(size_t bytes);
void FreeLargePixels(void* p, size_t bytes);

// Pixels are written by the decoder before they are read, so a picture's
// memory is not cleared first (that pass costs as much as a fast decode).
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
    T* allocate(size_t n) {
        if (n * sizeof(T) >= kLargePixelBlock && n <= SIZE_MAX / sizeof(T))
            return static_cast<T*>(AllocateLargePixels(n * sizeof(T)));
        return std::allocator<T>::allocate(n);
    }
    void deallocate(T* p, size_t n) {
        if (n * sizeof(T) >= kLargePixelBlock)
            FreeLargePixels(p, n * sizeof(T));
        else
            std::allocator<T>::deallocate(p, n);
    }
    template <typename U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <typename U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) {}
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
using PixelVector = std::vector<Argb, UninitialisedAllocator<Argb>>;
// Bytes the same way: a large PICT written by the layer neither clears its
// room first nor, when a block is spare, waits for the system to.
using ByteBuffer = std::vector<uint8_t, UninitialisedAllocator<uint8_t>>;

struct Image {
    int32_t width = 0;
    int32_t height = 0;
    PixelVector pixels;
    Argb At(int32_t x, int32_t y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    Argb& At(int32_t x, int32_t y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    bool HasAlpha() const;
};

// The setting "maximum picture pixels"; a value below 1 restores the default.
void SetMaximumPicturePixels(int64_t pixels);
int64_t MaximumPicturePixels();

// Where the layer's reasons for refusing a picture go (standard error
// unless replaced; null restores it).
using MediaLogHook = std::function<void(std::string_view)>;
void SetMediaLogHook(MediaLogHook hook);
void LogMediaReason(std::string_view reason);

// kMediaNoError when a width x height picture may be allocated; otherwise
// logs why (naming `what`) and answers kMediaFailure.
int32_t CheckImageSize(std::string_view what, int64_t width, int64_t height);

// Sizes *image after CheckImageSize passed: kMediaOutOfMemory (image empty)
// when the pixels cannot be had. Every pixel is `fill`, or left as the
// memory had it with AllocateUnfilledImage, for a decoder that writes
// every one.
int32_t AllocateImage(Image* image, int32_t width, int32_t height, Argb fill);
int32_t AllocateUnfilledImage(Image* image, int32_t width, int32_t height);

}  // namespace media
