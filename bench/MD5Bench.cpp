// MD5 throughput over one 64 MB buffer: ours beside OpenSSL's, in the same run,
// so the two bytes/second figures can be compared directly.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <vector>

#include "toolbox/files/VChecksumMD5.h"

namespace {

constexpr int32_t kDigestInputSize = 64 * 1024 * 1024;

// Built on the first call and shared by both benchmarks, which call it before their loops so that
// the filling is not timed.
const std::vector<uint8_t>& Input() {
    static const std::vector<uint8_t> input = [] {
        std::vector<uint8_t> v(kDigestInputSize);
        // The bytes run 7, 38, 69 and so on, wrapping past 255: index 8 gives 255 and index 9
        // gives 30.
        for (size_t i = 0; i < v.size(); ++i) v[i] = uint8_t(i * 31 + 7);
        return v;
    }();
    return input;
}

void BM_MD5_Q7(benchmark::State& state) {
    const std::vector<uint8_t>& input = Input();
    uint8_t digest[16];
    VChecksumMD5 md5;
    for (auto _ : state) {
        md5.Compute(input.data(), kDigestInputSize, digest);
        benchmark::DoNotOptimize(digest);
    }
    // Widened before multiplying, as 32 iterations of 64 MB already pass the range of a 32-bit
    // signed integer.
    state.SetBytesProcessed(int64_t(state.iterations()) * kDigestInputSize);
}
BENCHMARK(BM_MD5_Q7)->Unit(benchmark::kMillisecond);

void BM_MD5_OpenSSL(benchmark::State& state) {
    const std::vector<uint8_t>& input = Input();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    for (auto _ : state) {
        // EVP_Digest returns 1 on success. An OpenSSL set up without MD5 ends here with an error
        // instead of a false throughput.
        if (EVP_Digest(input.data(), input.size(), digest, &size, EVP_md5(), nullptr) != 1) {
            state.SkipWithError("EVP_Digest failed");
            break;
        }
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kDigestInputSize);
}
BENCHMARK(BM_MD5_OpenSSL)->Unit(benchmark::kMillisecond);

}  // namespace
