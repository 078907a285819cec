// The libFuzzer target of the network readers (configure with clang and
// -DQ7_BUILD_FUZZERS=ON; run build/tests/fuzz/q7_fuzz_network_readers).
#include "tests/fuzz/NetworkReadersFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static network_fuzz::Server server;
    network_fuzz::FeedNetworkReaders(data, size, &server);
    return 0;
}
