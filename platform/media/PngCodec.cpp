// PNG over libpng's simplified interface, whose errors end inside the
// library through its own jump buffer and come back as a failed call.
#include <png.h>

#include <new>
#include <string>

#include "platform/media/Codecs.h"

namespace media {

int32_t DecodePng(Bytes file, Image* image) {
    *image = Image{};
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, file.data(), file.size())) {
        LogMediaReason(std::string("PNG picture refused: ") + png.message);
        png_image_free(&png);
        return kMediaFailure;
    }
    if (CheckImageSize("PNG", png.width, png.height) != kMediaNoError) {
        png_image_free(&png);
        return kMediaFailure;
    }
    // B, G, R, A bytes are the little-endian 0xAARRGGBB of the image.
    png.format = PNG_FORMAT_BGRA;
    if (AllocateUnfilledImage(image, int32_t(png.width), int32_t(png.height)) != kMediaNoError) {
        png_image_free(&png);
        return kMediaOutOfMemory;
    }
    if (!png_image_finish_read(&png, nullptr, image->pixels.data(), 0, nullptr)) {
        LogMediaReason(std::string("PNG picture refused: ") + png.message);
        png_image_free(&png);
        *image = Image{};
        return kMediaFailure;
    }
    return kMediaNoError;
}

int32_t EncodePng(const Image& image, std::vector<uint8_t>* out) {
    out->clear();
    if (image.width < 1 || image.height < 1) return kMediaFailure;
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = png_uint_32(image.width);
    png.height = png_uint_32(image.height);
    std::vector<uint8_t> rgb;
    const void* pixels = image.pixels.data();
    try {
        if (image.HasAlpha()) {
            png.format = PNG_FORMAT_BGRA;
        } else {
            png.format = PNG_FORMAT_BGR;
            rgb.resize(image.pixels.size() * 3);
            for (size_t i = 0; i < image.pixels.size(); ++i) {
                rgb[i * 3] = BlueOf(image.pixels[i]);
                rgb[i * 3 + 1] = GreenOf(image.pixels[i]);
                rgb[i * 3 + 2] = RedOf(image.pixels[i]);
            }
            pixels = rgb.data();
        }
        png_alloc_size_t size = 0;
        if (!png_image_write_to_memory(&png, nullptr, &size, 0, pixels, 0, nullptr)) {
            LogMediaReason(std::string("PNG export failed: ") + png.message);
            return kMediaFailure;
        }
        out->resize(size);
        if (!png_image_write_to_memory(&png, out->data(), &size, 0, pixels, 0, nullptr)) {
            LogMediaReason(std::string("PNG export failed: ") + png.message);
            out->clear();
            return kMediaFailure;
        }
        out->resize(size);
    } catch (const std::bad_alloc&) {
        out->clear();
        return kMediaOutOfMemory;
    }
    return kMediaNoError;
}

}  // namespace media
