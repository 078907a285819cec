// The libFuzzer target of the DOM parse command (configure with clang and
// -DQ7_BUILD_FUZZERS=ON; run build/tests/fuzz/q7_fuzz_xml_parse).
#include "tests/fuzz/XmlParseFuzz.h"
#include "tests/support/ProcessHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ProcessHarness* harness = new ProcessHarness();
    bool done = false;
    harness->Launch([&] {
        xml_fuzz::FeedDocument(data, size);
        done = true;
    });
    harness->RunUntil([&] { return done; }, 1000);
    return 0;
}
