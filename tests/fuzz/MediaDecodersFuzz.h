// Feeds outside bytes to every decoder of the media layer: the first byte
// chooses the format, the rest is the file. Whatever the bytes, a decoder
// answers a picture or an error with nothing kept. Shared by the
// randomized test and the libFuzzer target.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/media/Codecs.h"
#include "platform/media/MediaLayer.h"

namespace media_fuzz {

using Decoder = int32_t (*)(media::Bytes, media::Image*);
inline constexpr Decoder kDecoders[] = {media::DecodeJpeg, media::DecodePng, media::DecodeGif,
                                        media::DecodeTiff, media::DecodeBmp, media::DecodePict};
inline constexpr size_t kDecoderCount = sizeof kDecoders / sizeof kDecoders[0];

// Answers whether a picture came of the bytes.
inline bool FeedDecoder(const uint8_t* data, size_t size) {
    if (size < 1) return false;
    static const bool quiet = [] {
        media::SetMediaLogHook([](std::string_view) {});
        media::InstallMediaLayer();
        return true;
    }();
    (void)quiet;
    media::Image image;
    const int32_t result = kDecoders[data[0] % kDecoderCount]({data + 1, size - 1}, &image);
    if (result != media::kMediaNoError && (!image.pixels.empty() || image.width != 0)) std::abort();
    if (result == media::kMediaNoError && image.pixels.size() != size_t(image.width) * size_t(image.height))
        std::abort();
    return result == media::kMediaNoError;
}

}  // namespace media_fuzz
