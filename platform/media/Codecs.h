// The codecs of the media layer, each between the bytes of one file format
// and an Image. Decoders take outside input: they check the size a file
// claims before allocating, end every library error through its own
// channel, and answer kMediaFailure (logged) for a truncated or corrupt
// file with *image left empty; kMediaOutOfMemory when the pixels cannot be
// had. Encoders answer the whole file or an error with *out empty.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/media/MediaImage.h"

namespace media {

using Bytes = std::span<const uint8_t>;

int32_t DecodeJpeg(Bytes file, Image* image);
// quality 1 to 100; the alpha of the pixels is dropped.
int32_t EncodeJpeg(const Image& image, int32_t quality, std::vector<uint8_t>* out);

int32_t DecodePng(Bytes file, Image* image);
int32_t EncodePng(const Image& image, std::vector<uint8_t>* out);

// The first image of the file over the logical screen filled with the
// background colour; a transparent index keeps its colour with alpha 0.
int32_t DecodeGif(Bytes file, Image* image);
// Quantised to at most 256 colours; the alpha is dropped.
int32_t EncodeGif(const Image& image, std::vector<uint8_t>* out);

int32_t DecodeTiff(Bytes file, Image* image);
int32_t EncodeTiff(const Image& image, std::vector<uint8_t>* out);

// 1, 4, 8, 24 and 32 bits a pixel, plain or with bit fields; compressed
// rows are refused.
int32_t DecodeBmp(Bytes file, Image* image);
// 24 bits a pixel, bottom-up; the alpha is dropped.
int32_t EncodeBmp(const Image& image, std::vector<uint8_t>* out);

// A PICT picture in big-endian order without the 512-byte file header:
// its pixel opcodes are drawn into its frame over white (other drawing is
// skipped by its length); the scan stops at the end opcode, an unknown
// opcode or a length beyond the data.
int32_t DecodePict(Bytes picture, Image* image);
// A version 2 PICT framed by the image's size holding one packed 32-bit
// direct-bits opcode (0x009A), with alpha when the image has any.
int32_t EncodePict(const Image& image, std::vector<uint8_t>* out);
int32_t EncodePictToBuffer(const Image& image, ByteBuffer* out);

// The same picture written as its rows come, so that a decoder that hands
// rows over as it goes needs no whole image: Begin writes the opcodes up to
// the pixels and takes the room of the longest packing at once (rows then
// never allocate), AddRows packs rows in order, Finish ends the picture.
class PictWriter {
public:
    // kMediaFailure (logged) for a size refused or rows too long for a
    // pixel map, kMediaOutOfMemory without the room; *out is empty then.
    int32_t Begin(int32_t width, int32_t height, bool alpha, ByteBuffer* out);
    // `count` rows of the picture's width, the next in order.
    void AddRows(const Argb* rows, int32_t count) noexcept;
    void Finish() noexcept;

private:
    void PutWord(uint32_t v) noexcept;
    ByteBuffer* fOut = nullptr;
    std::vector<uint8_t> fPlanes;
    int32_t fWidth = 0;
    int32_t fRowsLeft = 0;
    bool fAlpha = false;
};

// Where a decoder that hands rows over as it goes decodes them.
class RowTarget {
public:
    virtual ~RowTarget() = default;
    // The picture's size once it is known and checked; an error word other
    // than kMediaNoError ends the decoding with it.
    virtual int32_t Begin(int32_t width, int32_t height) = 0;
    // Room for `count` whole rows from row y, one after the other.
    virtual Argb* Rows(int32_t y, int32_t count) = 0;
    // The rows Rows gave are decoded.
    virtual void Decoded(int32_t /*y*/, int32_t /*count*/) noexcept {}
};
// Rows a decoder asks room for at most.
inline constexpr int32_t kMostRowsAtOnce = 16;

// DecodeJpeg into a target; the target is left as the error found it.
int32_t DecodeJpegInto(Bytes file, RowTarget& target);

}  // namespace media
