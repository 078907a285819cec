// JPEG over libjpeg-turbo. Library errors, and the warnings that mean the
// data is cut or damaged, leave through the error manager's jump buffer.
#include <jerror.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/media/Codecs.h"

// jpeglib.h wants FILE and size_t declared before it.
#include <jpeglib.h>

namespace media {

namespace {

// `manager` must stay the first member: libjpeg knows only a pointer to it, and ExitOnError casts
// that pointer back to the whole structure.
struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that its error exit does not return. The text is formatted before the jump,
// while the library's state is still there, and is logged at the setjmp of the function that was
// running.
[[noreturn]] void ExitOnError(j_common_ptr info) {
    auto* error = reinterpret_cast<JpegError*>(info->err);
    (*info->err->format_message)(info, error->message);
    std::longjmp(error->jump, 1);
}

// Extraneous bytes before a marker are harmless; any other warning means
// the picture would come out partly grey.
void OnMessage(j_common_ptr info, int level) {
    // Level -1 marks a warning; levels from 0 up are trace messages and are ignored.
    if (level == -1 && info->err->msg_code != JWRN_EXTRANEOUS_DATA) ExitOnError(info);
}

// Has to run before the library object is created, because creating it can already report an error
// through info->err.
void InstallErrors(JpegError* error, j_common_ptr info) {
    info->err = jpeg_std_error(&error->manager);
    error->manager.error_exit = ExitOnError;
    error->manager.emit_message = OnMessage;
    error->message[0] = 0;
}

}  // namespace

// Calls the target in a fixed order: Begin once, then Rows and Decoded in turn down the picture.
// An error from Begin is returned unchanged.
int32_t DecodeJpegInto(Bytes file, RowTarget& target) {
    jpeg_decompress_struct info;
    JpegError error;
    InstallErrors(&error, reinterpret_cast<j_common_ptr>(&info));
    if (setjmp(error.jump) != 0) {
        jpeg_destroy_decompress(&info);
        LogMediaReason(std::string("JPEG picture refused: ") + error.message);
        return kMediaFailure;
    }
    jpeg_create_decompress(&info);
    if (file.empty()) {
        jpeg_destroy_decompress(&info);
        LogMediaReason("JPEG picture refused: no bytes");
        return kMediaFailure;
    }
    // The source reads straight from the caller's bytes without copying them, so they must stay in
    // place until the object is destroyed.
    jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&info, TRUE);
    // Checked between the header and the start of decompression, before the library takes its
    // working memory for this size and before the target hears of it.
    if (CheckImageSize("JPEG", info.image_width, info.image_height) != kMediaNoError) {
        jpeg_destroy_decompress(&info);
        return kMediaFailure;
    }
    // libjpeg does not convert CMYK to RGB, so such files are taken as CMYK and converted below.
    // Both output formats have four bytes a pixel, which lets either be decoded directly into Argb
    // storage.
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    jpeg_start_decompress(&info);
    const int32_t width = int32_t(info.output_width);
    const int32_t height = int32_t(info.output_height);
    const int32_t begun = target.Begin(width, height);
    if (begun != kMediaNoError) {
        jpeg_destroy_decompress(&info);
        return begun;
    }
    // Nothing with a destructor may live between here and a jump; CMYK
    // rows are decoded into the row they end in. Rows go straight into the
    // target, as many a call as the decoder makes at once, so that it
    // copies none through a row of its own.
    while (info.output_scanline < info.output_height) {
        const int32_t y = int32_t(info.output_scanline);
        JSAMPROW rows[kMostRowsAtOnce];
        // The last request is cut to what remains: a picture of 20 rows asks for at most 16 and
        // then no more than is left.
        const int32_t want = std::min<int32_t>(kMostRowsAtOnce, height - y);
        Argb* room = target.Rows(y, want);
        for (int32_t i = 0; i < want; ++i) rows[i] = reinterpret_cast<JSAMPROW>(room + size_t(i) * size_t(width));
        // May deliver fewer rows than asked for. The next round starts from output_scanline and
        // asks the target again for the rest.
        const int32_t got = int32_t(jpeg_read_scanlines(&info, rows, JDIMENSION(want)));
        // Without this a call that yields nothing would repeat forever; the test after the loop
        // then refuses the picture.
        if (got <= 0) break;
        if (cmyk) {
            // Adobe writes the inks inverted.
            for (int32_t i = 0; i < got; ++i)
                for (int32_t x = 0; x < width; ++x) {
                    const uint8_t* p = rows[i] + size_t(x) * 4;
                    // With the inks inverted, 255 means no ink, so a colour is ink times black
                    // over 255: 200 with a black of 128 gives 25600 / 255 = 100. All four bytes
                    // are read before the pixel that overlays them is stored.
                    const uint32_t k = p[3];
                    room[size_t(i) * size_t(width) + size_t(x)] =
                        MakeArgb(0xFF, uint8_t(p[0] * k / 255), uint8_t(p[1] * k / 255), uint8_t(p[2] * k / 255));
                }
        }
        target.Decoded(y, got);
    }
    if (info.output_scanline < info.output_height) {
        jpeg_destroy_decompress(&info);
        LogMediaReason("JPEG picture refused: rows missing");
        return kMediaFailure;
    }
    // Reads on to the end marker and can still jump out with an error, so a target may have
    // received every row of a picture that is then refused.
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return kMediaNoError;
}

namespace {

// Lets the decoder write directly into an Image it does not own. The pixels start unfilled since
// decoding sets them all; DecodeJpeg empties the image if it stops early.
class ImageTarget : public RowTarget {
public:
    explicit ImageTarget(Image* image) : fImage(image) {}
    int32_t Begin(int32_t width, int32_t height) override { return AllocateUnfilledImage(fImage, width, height); }
    // Rows lie in the image without gaps, so the address of the first one serves for any count.
    Argb* Rows(int32_t y, int32_t) override { return &fImage->At(0, y); }

private:
    Image* fImage;
};

}  // namespace

int32_t DecodeJpeg(Bytes file, Image* image) {
    *image = Image{};
    ImageTarget target(image);
    const int32_t result = DecodeJpegInto(file, target);
    if (result != kMediaNoError) *image = Image{};
    return result;
}

int32_t EncodeJpeg(const Image& image, int32_t quality, std::vector<uint8_t>* out) {
    out->clear();
    if (image.width < 1 || image.height < 1) return kMediaFailure;
    jpeg_compress_struct info;
    JpegError error;
    InstallErrors(&error, reinterpret_cast<j_common_ptr>(&info));
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (setjmp(error.jump) != 0) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        out->clear();
        LogMediaReason(std::string("JPEG export failed: ") + error.message);
        return kMediaFailure;
    }
    jpeg_create_compress(&info);
    // The library allocates the buffer with malloc and replaces it as the file grows. It stays the
    // caller's to free, on the error path as well.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(image.width);
    info.image_height = JDIMENSION(image.height);
    info.input_components = 4;
    // The fourth byte of each pixel is declared as filler, which is how the alpha is dropped. The
    // colour space has to be set before jpeg_set_defaults, which derives the file's settings from
    // it.
    info.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&info);
    // Must follow jpeg_set_defaults, which would put the standard quality back.
    jpeg_set_quality(&info, quality < 1 ? 1 : quality > 100 ? 100 : quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // The cast only satisfies the library's non-const row type; the pixels are read, not
        // changed.
        JSAMPROW row =
            reinterpret_cast<JSAMPROW>(const_cast<Argb*>(image.pixels.data() + size_t(info.next_scanline) * size_t(image.width)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // `buffer` and `size` are final only after jpeg_finish_compress, and destroying the object
    // does not free the buffer, so it can still be copied here.
    out->assign(buffer, buffer + size);
    std::free(buffer);
    return kMediaNoError;
}

}  // namespace media
