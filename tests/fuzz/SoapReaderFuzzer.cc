// The libFuzzer target of the SOAP message reader (configure with clang and
// -DQ7_BUILD_FUZZERS=ON; run build/tests/fuzz/q7_fuzz_soap_reader).
#include "tests/fuzz/SoapReaderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    soap_fuzz::FeedSoapReader(data, size);
    return 0;
}
