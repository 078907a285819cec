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

}  // namespace media
