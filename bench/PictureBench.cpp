// Pictures of 4000 x 3000 through the media layer beside the libraries'
// own decoders: JPEG decoded into the picture's pixels and imported to a
// PICT beside libjpeg-turbo's decompression (tjbench's yardstick), PNG
// beside libpng's simplified read (its manual's example), GIF beside
// giflib's slurp (gif2rgb's reading); a packed 32-bit PICT of the same
// picture played beside libpng decoding it as PNG; the JPEG import as a
// user's method makes it too, into a picture value; the PICT scans over 50
// and 100 MB pictures, which must stay linear. Items per second are pixels
// (or bytes for the scans).
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>

#include "platform/media/Codecs.h"
#include "platform/media/MediaLayer.h"
#include "platform/toolbox/Memory.h"
#include "ui/pictures/PictParser.h"
#include "ui/pictures/PictureConversion.h"
#include "ui/pictures/VImageData.h"

namespace {

constexpr int32_t kWidth = 4000;
constexpr int32_t kHeight = 3000;

const media::Image& Fixture() {
    static const media::Image image = [] {
        media::Image i;
        media::AllocateImage(&i, kWidth, kHeight, 0);
        uint32_t noise = 12345;
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x) {
                noise = noise * 1103515245u + 12345u;
                const uint8_t n = uint8_t((noise >> 24) & 7);
                i.At(x, y) = media::MakeArgb(0xFF, uint8_t(x * 255 / kWidth + n), uint8_t(y * 255 / kHeight),
                                             uint8_t(((x / 50 + y / 50) & 1) ? 200 : 40));
            }
        return i;
    }();
    return image;
}

const std::vector<uint8_t>& Encoded(uint32_t subtype) {
    static std::vector<uint8_t> jpeg, png, gif, pict;
    std::vector<uint8_t>& out = subtype == media::kSubtypeJpeg ? jpeg
                                : subtype == media::kSubtypePng ? png
                                : subtype == media::kSubtypeGif ? gif
                                                                : pict;
    if (out.empty()) {
        if (subtype == media::kSubtypeJpeg) media::EncodeJpeg(Fixture(), 90, &out);
        if (subtype == media::kSubtypePng) media::EncodePng(Fixture(), &out);
        if (subtype == media::kSubtypeGif) media::EncodeGif(Fixture(), &out);
        if (subtype == media::kSubtypePict) media::EncodePict(Fixture(), &out);
    }
    return out;
}

void Pixels(benchmark::State& state) { state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight); }

void BM_JpegDecodeToPixels(benchmark::State& state) {
    Encoded(media::kSubtypeJpeg);  // made before the timing
    for (auto _ : state) {
        media::Image image;
        benchmark::DoNotOptimize(media::DecodeJpeg(Encoded(media::kSubtypeJpeg), &image));
    }
    Pixels(state);
}

void BM_JpegImportToPict(benchmark::State& state) {
    Encoded(media::kSubtypeJpeg);  // made before the timing
    for (auto _ : state) {
        media::ByteBuffer pict;
        benchmark::DoNotOptimize(media::ImportPictureBytes(media::kSubtypeJpeg, Encoded(media::kSubtypeJpeg), &pict));
    }
    Pixels(state);
}

// The user's path: a picture value made from the file's bytes, the PICT in
// its handle.
void BM_JpegImportToPictureValue(benchmark::State& state) {
    const std::vector<uint8_t>& file = Encoded(media::kSubtypeJpeg);
    for (auto _ : state) {
        VPictData picture;
        picture.ImportFromBytes(file.data(), int32_t(file.size()), kImageFormatJpeg);
        benchmark::DoNotOptimize(picture.HasData());
    }
    Pixels(state);
}

// libjpeg-turbo's own decompression into one buffer, as tjbench measures it.
void BM_JpegLibraryDecode(benchmark::State& state) {
    const std::vector<uint8_t>& file = Encoded(media::kSubtypeJpeg);
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
    for (auto _ : state) {
        jpeg_decompress_struct info;
        jpeg_error_mgr error;
        info.err = jpeg_std_error(&error);
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
        jpeg_read_header(&info, TRUE);
        info.out_color_space = JCS_EXT_BGRA;
        jpeg_start_decompress(&info);
        while (info.output_scanline < info.output_height) {
            JSAMPROW row = &pixels[size_t(info.output_scanline) * kWidth * 4];
            jpeg_read_scanlines(&info, &row, 1);
        }
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
        benchmark::DoNotOptimize(pixels.data());
    }
    Pixels(state);
}

void BM_PngDecodeToPixels(benchmark::State& state) {
    Encoded(media::kSubtypePng);  // made before the timing
    for (auto _ : state) {
        media::Image image;
        benchmark::DoNotOptimize(media::DecodePng(Encoded(media::kSubtypePng), &image));
    }
    Pixels(state);
}

void BM_PngImportToPict(benchmark::State& state) {
    Encoded(media::kSubtypePng);  // made before the timing
    for (auto _ : state) {
        media::ByteBuffer pict;
        benchmark::DoNotOptimize(media::ImportPictureBytes(media::kSubtypePng, Encoded(media::kSubtypePng), &pict));
    }
    Pixels(state);
}

// The simplified read of libpng's manual: begin, set the format, allocate,
// finish.
void BM_PngLibraryDecode(benchmark::State& state) {
    const std::vector<uint8_t>& file = Encoded(media::kSubtypePng);
    for (auto _ : state) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        png_image_begin_read_from_memory(&image, file.data(), file.size());
        image.format = PNG_FORMAT_RGBA;
        std::vector<uint8_t> buffer(PNG_IMAGE_SIZE(image));
        png_image_finish_read(&image, nullptr, buffer.data(), 0, nullptr);
        benchmark::DoNotOptimize(buffer.data());
    }
    Pixels(state);
}

void BM_GifDecodeToPixels(benchmark::State& state) {
    Encoded(media::kSubtypeGif);  // made before the timing
    for (auto _ : state) {
        media::Image image;
        benchmark::DoNotOptimize(media::DecodeGif(Encoded(media::kSubtypeGif), &image));
    }
    Pixels(state);
}

void BM_GifImportToPict(benchmark::State& state) {
    Encoded(media::kSubtypeGif);  // made before the timing
    for (auto _ : state) {
        media::ByteBuffer pict;
        benchmark::DoNotOptimize(media::ImportPictureBytes(media::kSubtypeGif, Encoded(media::kSubtypeGif), &pict));
    }
    Pixels(state);
}

struct GifMemory {
    const std::vector<uint8_t>* bytes;
    size_t at;
};

int ReadGif(GifFileType* gif, GifByteType* out, int n) {
    auto* m = static_cast<GifMemory*>(gif->UserData);
    const size_t k = std::min(size_t(n), m->bytes->size() - m->at);
    std::memcpy(out, m->bytes->data() + m->at, k);
    m->at += k;
    return int(k);
}

// giflib's slurp and the colour map look-up into RGB, as gif2rgb reads.
void BM_GifLibraryDecode(benchmark::State& state) {
    const std::vector<uint8_t>& file = Encoded(media::kSubtypeGif);
    std::vector<uint8_t> rgb(size_t(kWidth) * kHeight * 3);
    for (auto _ : state) {
        GifMemory memory{&file, 0};
        int error = 0;
        GifFileType* gif = DGifOpen(&memory, ReadGif, &error);
        DGifSlurp(gif);
        const SavedImage& image = gif->SavedImages[0];
        const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
        const size_t count = size_t(image.ImageDesc.Width) * size_t(image.ImageDesc.Height);
        for (size_t i = 0; i < count; ++i) {
            const GifColorType& c = map->Colors[image.RasterBits[i]];
            rgb[i * 3] = c.Red;
            rgb[i * 3 + 1] = c.Green;
            rgb[i * 3 + 2] = c.Blue;
        }
        DGifCloseFile(gif, &error);
        benchmark::DoNotOptimize(rgb.data());
    }
    Pixels(state);
}

void BM_PictPlayToPixels(benchmark::State& state) {
    Encoded(media::kSubtypePict);  // made before the timing
    for (auto _ : state) {
        media::Image image;
        benchmark::DoNotOptimize(media::DecodePict(Encoded(media::kSubtypePict), &image));
    }
    Pixels(state);
}

// A PICT of many pixel maps of at least `megabytes` MB, header in host
// order, component size 16 in each so that the repair has work.
Handle BigPict(int32_t megabytes) {
    const std::vector<uint8_t>& one = Encoded(media::kSubtypePict);
    // The opcodes between the header (and the first 44 bytes of version
    // and clip) and the end.
    const size_t bodyStart = 54, bodyEnd = one.size() - 2;
    std::vector<uint8_t> pict(one.begin(), one.begin() + bodyStart);
    while (pict.size() < size_t(megabytes) << 20) {
        const size_t at = pict.size();
        pict.insert(pict.end(), one.begin() + bodyStart, one.begin() + bodyEnd);
        pict[at + 38] = 0;
        pict[at + 39] = 16;
    }
    pict.insert(pict.end(), {0x00, 0xFF});
    return MediaPictToPict(pict.data(), int32_t(pict.size()));
}

// The caches emptied, as when a picture has just come from a file or a
// record, which is how the scans meet one. A scan skips from row count to
// row count, one cache line and one page a row, so what it costs is memory
// latency: on small pages the page tables' lines of 100 MB outgrew the
// caches where those of 50 MB did not (2.5 times the time), hence large
// handles on huge pages (platform/toolbox/Memory.cpp).
void EmptyCaches() {
    static std::vector<uint8_t> scratch(size_t(128) << 20, 1);  // four times the third level
    uint64_t sum = 0;
    for (size_t i = 0; i < scratch.size(); i += 64) sum += scratch[i];
    benchmark::DoNotOptimize(sum);
}

void BM_LimitPictComponentSize(benchmark::State& state) {
    const Handle picture = BigPict(int32_t(state.range(0)));
    std::vector<uint8_t> original(mac::HandleData(picture), mac::HandleData(picture) + mac::GetHandleSize(picture));
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(mac::HandleData(picture), original.data(), original.size());
        EmptyCaches();
        state.ResumeTiming();
        bool ok = false;
        benchmark::DoNotOptimize(LimitPictComponentSize(picture, &ok));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(original.size()));
    mac::DisposeHandle(picture);
}

void BM_FindOpcode(benchmark::State& state) {
    const Handle picture = BigPict(int32_t(state.range(0)));
    VPictData data(picture, true);
    for (auto _ : state) {
        state.PauseTiming();
        EmptyCaches();
        state.ResumeTiming();
        benchmark::DoNotOptimize(data.HasOwnComment());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * mac::GetHandleSize(picture));
}

// The same scan again and again over a picture left in the caches (see
// EmptyCaches), linear as well.
void BM_FindOpcodeInCache(benchmark::State& state) {
    const Handle picture = BigPict(int32_t(state.range(0)));
    VPictData data(picture, true);
    for (auto _ : state) benchmark::DoNotOptimize(data.HasOwnComment());
    state.SetBytesProcessed(int64_t(state.iterations()) * mac::GetHandleSize(picture));
}

}  // namespace

BENCHMARK(BM_JpegDecodeToPixels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegImportToPict)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegImportToPictureValue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegLibraryDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngDecodeToPixels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngImportToPict)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngLibraryDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GifDecodeToPixels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GifImportToPict)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GifLibraryDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PictPlayToPixels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LimitPictComponentSize)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindOpcode)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindOpcodeInCache)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);
