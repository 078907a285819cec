// TIFF over libtiff, on memory through the client procedures; the
// library's errors reach the log through the open options' handler.
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "platform/media/Codecs.h"

namespace media {

namespace {

struct Memory {
    Bytes input;
    std::vector<uint8_t>* output = nullptr;
    toff_t position = 0;
};

tsize_t ReadProc(thandle_t handle, tdata_t buffer, tsize_t size) {
    auto* m = static_cast<Memory*>(handle);
    const toff_t length = m->output ? m->output->size() : m->input.size();
    const uint8_t* data = m->output ? m->output->data() : m->input.data();
    if (size < 0 || m->position >= length) return 0;
    const size_t n = std::min<size_t>(size_t(size), size_t(length - m->position));
    std::memcpy(buffer, data + m->position, n);
    m->position += n;
    return tsize_t(n);
}

tsize_t WriteProc(thandle_t handle, tdata_t buffer, tsize_t size) {
    auto* m = static_cast<Memory*>(handle);
    if (!m->output || size < 0) return -1;
    try {
        if (m->position + toff_t(size) > m->output->size()) m->output->resize(size_t(m->position) + size_t(size));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    if (size > 0) std::memcpy(m->output->data() + m->position, buffer, size_t(size));
    m->position += toff_t(size);
    return size;
}

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
    auto* m = static_cast<Memory*>(handle);
    const toff_t length = m->output ? m->output->size() : m->input.size();
    toff_t base = whence == SEEK_CUR ? m->position : whence == SEEK_END ? length : 0;
    m->position = base + offset;
    return m->position;
}

int CloseProc(thandle_t) { return 0; }

toff_t SizeProc(thandle_t handle) {
    auto* m = static_cast<Memory*>(handle);
    return m->output ? m->output->size() : m->input.size();
}

int MapProc(thandle_t, tdata_t*, toff_t*) { return 0; }
void UnmapProc(thandle_t, tdata_t, toff_t) {}

int OnError(TIFF*, void*, const char* module, const char* format, va_list arguments) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    LogMediaReason(std::string("TIFF: ") + (module ? module : "") + ": " + text);
    return 1;
}

// Warnings (unknown tags and the like) are not the picture's fault.
int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

TIFF* OpenOnMemory(Memory* memory, const char* mode) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options, OnError, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, OnWarning, nullptr);
    // No strip or tile a file claims may take more than the largest picture.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(MaximumPicturePixels() * 8));
    TIFF* tiff = TIFFClientOpenExt("picture", mode, memory, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc,
                                   MapProc, UnmapProc, options);
    TIFFOpenOptionsFree(options);
    return tiff;
}

}  // namespace

int32_t DecodeTiff(Bytes file, Image* image) {
    *image = Image{};
    Memory memory{file, nullptr, 0};
    TIFF* tiff = OpenOnMemory(&memory, "rm");
    if (!tiff) {
        LogMediaReason("TIFF picture refused: not a TIFF file");
        return kMediaFailure;
    }
    uint32_t width = 0;
    uint32_t height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    if (CheckImageSize("TIFF", width, height) != kMediaNoError) {
        TIFFClose(tiff);
        return kMediaFailure;
    }
    if (AllocateUnfilledImage(image, int32_t(width), int32_t(height)) != kMediaNoError) {
        TIFFClose(tiff);
        return kMediaOutOfMemory;
    }
    // The library's pixels are R, G, B, A bytes.
    if (!TIFFReadRGBAImageOriented(tiff, width, height, reinterpret_cast<uint32_t*>(image->pixels.data()),
                                   ORIENTATION_TOPLEFT, 1)) {
        TIFFClose(tiff);
        *image = Image{};
        LogMediaReason("TIFF picture refused: its pixels could not be read");
        return kMediaFailure;
    }
    TIFFClose(tiff);
    for (Argb& p : image->pixels) p = MakeArgb(uint8_t(TIFFGetA(p)), uint8_t(TIFFGetR(p)), uint8_t(TIFFGetG(p)),
                                                 uint8_t(TIFFGetB(p)));
    return kMediaNoError;
}

int32_t EncodeTiff(const Image& image, std::vector<uint8_t>* out) {
    out->clear();
    if (image.width < 1 || image.height < 1) return kMediaFailure;
    Memory memory{{}, out, 0};
    TIFF* tiff = OpenOnMemory(&memory, "w");
    if (!tiff) return kMediaFailure;
    const bool alpha = image.HasAlpha();
    const uint16_t samples = alpha ? 4 : 3;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(image.width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(image.height));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB));
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_NONE));
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, uint16_t(ORIENTATION_TOPLEFT));
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, uint32_t(1));
    if (alpha) {
        const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, uint16_t(1), extra);
    }
    std::vector<uint8_t> row(size_t(image.width) * samples);
    bool ok = true;
    for (int32_t y = 0; ok && y < image.height; ++y) {
        for (int32_t x = 0; x < image.width; ++x) {
            const Argb p = image.At(x, y);
            uint8_t* s = &row[size_t(x) * samples];
            s[0] = RedOf(p);
            s[1] = GreenOf(p);
            s[2] = BlueOf(p);
            if (alpha) s[3] = AlphaOf(p);
        }
        ok = TIFFWriteScanline(tiff, row.data(), uint32_t(y), 0) == 1;
    }
    TIFFClose(tiff);
    if (!ok) {
        out->clear();
        return kMediaFailure;
    }
    return kMediaNoError;
}

}  // namespace media
