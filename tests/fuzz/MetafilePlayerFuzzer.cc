// The libFuzzer target of the metafile player (configure with clang and
// -DQ7_BUILD_FUZZERS=ON; run build/tests/fuzz/q7_fuzz_metafile_player).
#include "tests/fuzz/MetafilePlayerFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    metafile_fuzz::FeedMetafile(data, size);
    return 0;
}
