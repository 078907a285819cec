// The libFuzzer target of the request reader and dispatcher (configure with
// clang and -DQ7_BUILD_FUZZERS=ON; run build/tests/fuzz/q7_fuzz_request_reader).
#include "tests/fuzz/RequestReaderFuzz.h"
#include "tests/support/ProcessHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static request_fuzz::EntriesEndWithProcesses* entries = new request_fuzz::EntriesEndWithProcesses();
    static ProcessHarness* harness = new ProcessHarness();
    (void)entries;
    bool done = false;
    harness->Launch([&] {
        request_fuzz::FeedRequest(data, size);
        request_fuzz::CancelOpenTransaction();
        done = true;
    });
    harness->RunUntil([&] { return done; }, 1000);
    return 0;
}
