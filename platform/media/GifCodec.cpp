// GIF over giflib, read record by record so that an image's size is
// checked before its rows are allocated (the library's slurp would not).
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "platform/media/Codecs.h"

namespace media {

namespace {

// The input as giflib's UserData sees it. It lives on the stack of DecodeGif, which closes the GIF
// handle before returning. `position` never passes the end, because ReadBytes advances it by no
// more than what is left.
struct Reader {
    Bytes bytes;
    size_t position = 0;
};

// At the end of the data it answers fewer bytes than asked, which giflib takes as a failed read;
// this is how a truncated file is noticed. Nothing is copied for a count of zero, when the
// pointers may be null.
int ReadBytes(GifFileType* gif, GifByteType* buffer, int count) {
    auto* reader = static_cast<Reader*>(gif->UserData);
    const size_t n = std::min(size_t(count < 0 ? 0 : count), reader->bytes.size() - reader->position);
    if (n > 0) std::memcpy(buffer, reader->bytes.data() + reader->position, n);
    reader->position += n;
    return int(n);
}

// An exception must not travel through the C code of giflib, so a failed allocation becomes a
// count of 0, which the library reports as a write error.
int WriteBytes(GifFileType* gif, const GifByteType* buffer, int count) {
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    try {
        out->insert(out->end(), buffer, buffer + count);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return count;
}

// Ends a failed decoding: logs, closes the handle if there is one, and empties the image. The
// error comes by value because callers read it from gif->Error, and closing frees that structure.
int32_t Refuse(GifFileType* gif, Image* image, int error) {
    LogMediaReason(std::string("GIF picture refused: ") + (GifErrorString(error) ? GifErrorString(error) : "?"));
    int closeError = 0;
    if (gif) DGifCloseFile(gif, &closeError);
    *image = Image{};
    return kMediaFailure;
}

// Reads the image's rows (interlaced in four passes) into its place on
// the screen, indices beyond the colour map counting as the background.
int32_t ReadFirstImage(GifFileType* gif, int32_t transparent, Image* image) {
    const GifImageDesc& desc = gif->Image;
    // The image's own colour map goes before that of the screen; with neither, no index is known
    // and the background stays everywhere.
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    // The image's size is independent of the screen's, which the caller checked, and it sets the
    // length of the row buffer below.
    if (CheckImageSize("GIF", desc.Width, desc.Height) != kMediaNoError) return kMediaFailure;
    std::vector<GifPixelType> line;
    try {
        line.resize(size_t(desc.Width));
    } catch (const std::bad_alloc&) {
        return kMediaOutOfMemory;
    }
    // The colour map as pixels, once; indices past it keep the background.
    Argb colours[256];
    bool known[256] = {};
    for (int i = 0; map && i < map->ColorCount && i < 256; ++i) {
        const GifColorType& c = map->Colors[i];
        // `transparent` is -1 when there is none, which matches no index.
        colours[i] = MakeArgb(i == transparent ? 0 : 0xFF, c.Red, c.Green, c.Blue);
        known[i] = true;
    }
    // The columns of the image that fall on the screen.
    const int32_t firstColumn = std::max(0, -desc.Left);
    // On a screen 100 wide, an image 20 wide at left 90 ends at column min(20, 10) = 10, so
    // columns 0 to 9 land on 90 to 99. An image wholly off the screen gives an empty range.
    const int32_t endColumn = std::min(desc.Width, image->width - desc.Left);
    // Each row comes up exactly once over the four passes. For a height of 10 the order is 0, 8,
    // then 4, then 2, 6, then 1, 3, 5, 7, 9.
    static constexpr int kPassStart[] = {0, 4, 2, 1};
    static constexpr int kPassStep[] = {8, 8, 4, 2};
    const int passes = desc.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const int start = desc.Interlace ? kPassStart[pass] : 0;
        const int step = desc.Interlace ? kPassStep[pass] : 1;
        for (int row = start; row < desc.Height; row += step) {
            // A row is decoded even if it falls off the screen, since the compressed data is one
            // stream and the following rows come after it. The test of `y` must therefore stay
            // below this call.
            if (DGifGetLine(gif, line.data(), desc.Width) != GIF_OK) return kMediaFailure;
            const int32_t y = desc.Top + row;
            if (y < 0 || y >= image->height) continue;
            Argb* out = &image->At(0, y);
            for (int32_t col = firstColumn; col < endColumn; ++col) {
                const GifPixelType index = line[size_t(col)];
                // A transparent index is stored too and replaces the opaque background with a
                // pixel of alpha 0.
                if (known[index]) out[desc.Left + col] = colours[index];
            }
        }
    }
    return kMediaNoError;
}

}  // namespace

// Walks the records up to the first image and returns from there, so later images are never read.
// Every exit after a successful open closes the handle, either here or through Refuse.
int32_t DecodeGif(Bytes file, Image* image) {
    *image = Image{};
    Reader reader{file, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, ReadBytes, &error);
    if (!gif) return Refuse(nullptr, image, error);
    // Graphics control extensions come before the image they apply to; if several do, the last one
    // that can be read counts.
    int32_t transparent = -1;
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &record) != GIF_OK) return Refuse(gif, image, gif->Error);
        if (record == TERMINATE_RECORD_TYPE) return Refuse(gif, image, D_GIF_ERR_NO_IMAG_DSCR);
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) != GIF_OK) return Refuse(gif, image, gif->Error);
            // The first byte of a block is its length and the content follows it, hence the length
            // test before the block is parsed and the `block + 1`.
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
                GraphicsControlBlock control;
                if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
                    transparent = control.TransparentColor;
            }
            // The remaining blocks of an extension have to be read up to the null that ends them,
            // or the next record would be looked for in the middle of the extension.
            while (block) {
                if (DGifGetExtensionNext(gif, &block) != GIF_OK) return Refuse(gif, image, gif->Error);
            }
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(gif) != GIF_OK) return Refuse(gif, image, gif->Error);
        int32_t width = gif->SWidth;
        int32_t height = gif->SHeight;
        // Without a usable screen size the screen is made just large enough for the image at its
        // offset: left 10 and width 30 give 40.
        if (width < 1 || height < 1) {
            width = gif->Image.Left + gif->Image.Width;
            height = gif->Image.Top + gif->Image.Height;
        }
        if (CheckImageSize("GIF", width, height) != kMediaNoError) {
            int closeError = 0;
            DGifCloseFile(gif, &closeError);
            return kMediaFailure;
        }
        Argb background = MakeArgb(0xFF, 0, 0, 0);
        // Without a screen colour map, or with an index beyond it, the background stays opaque
        // black.
        if (gif->SColorMap && gif->SBackGroundColor < gif->SColorMap->ColorCount) {
            const GifColorType& c = gif->SColorMap->Colors[gif->SBackGroundColor];
            background = MakeArgb(0xFF, c.Red, c.Green, c.Blue);
        }
        if (AllocateImage(image, width, height, background) != kMediaNoError) {
            int closeError = 0;
            DGifCloseFile(gif, &closeError);
            return kMediaOutOfMemory;
        }
        const int32_t result = ReadFirstImage(gif, transparent, image);
        // ReadFirstImage can also fail without giflib having set an error, as when the image's
        // size is refused; a general read error is logged then.
        if (result == kMediaFailure) return Refuse(gif, image, gif->Error ? gif->Error : D_GIF_ERR_READ_FAILED);
        int closeError = 0;
        DGifCloseFile(gif, &closeError);
        // Running out of memory for the row buffer comes after the screen was allocated, so the
        // image has to be emptied again.
        if (result != kMediaNoError) *image = Image{};
        return result;
    }
}

int32_t EncodeGif(const Image& image, std::vector<uint8_t>* out) {
    out->clear();
    if (image.width < 1 || image.height < 1) return kMediaFailure;
    const size_t count = image.pixels.size();
    // The quantiser takes each colour as a plane of its own and answers one palette index a pixel.
    std::vector<GifByteType> red, green, blue, indices;
    try {
        red.resize(count);
        green.resize(count);
        blue.resize(count);
        indices.resize(count);
    } catch (const std::bad_alloc&) {
        return kMediaOutOfMemory;
    }
    for (size_t i = 0; i < count; ++i) {
        red[i] = RedOf(image.pixels[i]);
        green[i] = GreenOf(image.pixels[i]);
        blue[i] = BlueOf(image.pixels[i]);
    }
    GifColorType palette[256] = {};
    // Goes in as the most colours allowed and comes back as the number the quantiser made.
    int colours = 256;
    if (GifQuantizeBuffer(unsigned(image.width), unsigned(image.height), &colours, red.data(), green.data(),
                          blue.data(), indices.data(), palette) != GIF_OK) {
        LogMediaReason("GIF export failed: the colours could not be quantised");
        return kMediaFailure;
    }
    int error = 0;
    // `out` becomes the UserData that WriteBytes casts back, so the two must agree on its type.
    GifFileType* gif = EGifOpen(out, WriteBytes, &error);
    if (!gif) return kMediaFailure;
    // The map's size must be a power of two.
    int mapSize = 2;
    while (mapSize < colours) mapSize *= 2;
    ColorMapObject* map = GifMakeMapObject(mapSize, palette);
    bool ok = map && EGifPutScreenDesc(gif, image.width, image.height, 8, 0, map) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, image.width, image.height, false, nullptr) == GIF_OK;
    for (int32_t y = 0; ok && y < image.height; ++y)
        ok = EGifPutLine(gif, indices.data() + size_t(y) * size_t(image.width), image.width) == GIF_OK;
    // The library keeps its own copy of the map for the screen, so this one is freed here whether
    // or not the writing went well.
    GifFreeMapObject(map);
    // The close stands first in the condition so that it runs even after a failure, as it releases
    // the handle. It also writes the end of the file, so its own failure counts.
    ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
    if (!ok) {
        LogMediaReason(std::string("GIF export failed: ") + (GifErrorString(error) ? GifErrorString(error) : "?"));
        out->clear();
        return kMediaFailure;
    }
    return kMediaNoError;
}

}  // namespace media
