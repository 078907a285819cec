// The libFuzzer target of the data file's opening and record loads over
// damaged bytes (configure with clang and -DQ7_BUILD_FUZZERS=ON; run
// build/tests/fuzz/q7_fuzz_data_file_loads -rss_limit_mb=512
// -malloc_limit_mb=64: a damaged size must not make a read allocate past
// what its segment holds).
#include <cstdlib>

#include "tests/fuzz/DataFileLoadsFuzz.h"

namespace {

using namespace data_file_loads_fuzz;

// Made before the inputs run, so that what they keep is not taken for
// their leaks.
W* gWorld = nullptr;
Made* gMade = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gWorld = new W("loadsfuzzer");
    gMade = new Made(MakeFile(*gWorld));
    // Let go of before the leak check at exit, which would otherwise find
    // the world's blocks once the memory layer's tables are gone.
    std::atexit([] {
        delete gMade;
        delete gWorld;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    OpenAndLoad(*gWorld, Damaged(*gMade, data, size));
    return 0;
}
