// The libFuzzer target of the media layer's decoders (configure with clang
// and -DQ7_BUILD_FUZZERS=ON; run build/tests/fuzz/q7_fuzz_media_decoders).
#include "tests/fuzz/MediaDecodersFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    media_fuzz::FeedDecoder(data, size);
    return 0;
}
