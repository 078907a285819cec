// The compressed-BLOB container laid down and expanded in place, block by
// block, with both codecs on 100 MB of text, of zeros and of random bytes,
// beside zlib's compress2 (level 6) and uncompress on the same data: bytes
// per second of uncompressed data and the ratio compressed/original. Like
// uncompress, the expansion is given an output buffer used again each time;
// "Swap" is the in-place driver, which makes a fresh one each time. Copies
// of the input that a driver consumes are made outside the timing.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "language/commands/support/BlobContainer.h"

namespace {

// Builds three fixed inputs of 100,000,000 bytes and times each codec on them in both directions.
// BlobInput supplies the data, BlobPacked gives the compressed form that expansion starts from,
// and the macros at the end register the two benchmark functions with codec and content as
// captured arguments. The engine's compression replaces the contents of its vector, so that vector
// is filled again with the clock paused before each pass. After the timed loop the last expansion
// is compared with the input.
constexpr size_t kBlobSize = 100 * 1000 * 1000;

enum class BlobMethod { Compact, Fast, Zlib6 };
enum class BlobContent { Text, Zeros, Random };

// The first call for a kind fills its static vector and later calls return the same one, with an
// empty vector meaning "not built yet". The reference stays valid to the end of the program, so
// benchmarks may hold it across their loops, but they must not change the data behind it.
const std::vector<uint8_t>& BlobInput(BlobContent kind) {
    static std::vector<uint8_t> inputs[3];
    std::vector<uint8_t>& v = inputs[int(kind)];
    if (!v.empty()) return v;
    // A fixed seed for each kind (31 for Text, 33 for Random) gives the same bytes in every run,
    // so ratios can be compared between runs.
    std::mt19937 rng(31 + uint32_t(kind));
    if (kind == BlobContent::Zeros) {
        v.assign(kBlobSize, 0);
    } else if (kind == BlobContent::Random) {
        v.resize(kBlobSize);
        for (auto& b : v) b = uint8_t(rng());
    } else {
        static const char* const words[] = {"patient ", "visit ",  "ward ",   "the ",    "of ",      "and ",
                                            "dose ",    "mg ",     "daily ",  "note ",   "scan ",    "result ",
                                            "normal\n", "follow ", "up ",     "clinic ", "Radiology ", "; "};
        v.reserve(kBlobSize);
        // The last pass can overshoot: from 99,999,999 bytes, a ten-letter word and a
        // six-character number end 15 bytes too far. The resize below cuts the text back to the
        // exact size.
        while (v.size() < kBlobSize) {
            const std::string w = words[rng() % (sizeof(words) / sizeof(words[0]))];
            v.insert(v.end(), w.begin(), w.end());
            // About one word in six is followed by a number from 0 to 99999, so the text is not
            // made of the 18 words alone.
            if (rng() % 6 == 0) {
                const std::string n = std::to_string(rng() % 100000) + " ";
                v.insert(v.end(), n.begin(), n.end());
            }
        }
        v.resize(kBlobSize);
    }
    return v;
}

// Zlib6 would come out as kFast here, so callers must handle it before they ask.
BlobCodec BlobCodecOf(BlobMethod m) { return m == BlobMethod::Compact ? BlobCodec::kCompact : BlobCodec::kFast; }

// The compressed form of the input by the method.
std::vector<uint8_t> BlobPacked(BlobMethod m, const std::vector<uint8_t>& in) {
    if (m == BlobMethod::Zlib6) {
        // n goes in as the room available, the worst case for this input size, and comes back as
        // the length written, to which the vector is then cut.
        uLongf n = compressBound(uLong(in.size()));
        std::vector<uint8_t> out(n);
        compress2(out.data(), &n, in.data(), uLong(in.size()), 6);
        out.resize(n);
        return out;
    }
    // The codec works in place, so it gets a copy and the shared input stays whole.
    std::vector<uint8_t> bytes = in;
    CompressBlobBytes(bytes, BlobCodecOf(m));
    return bytes;
}

void BM_BlobCompress(benchmark::State& state, BlobMethod m, BlobContent c) {
    const auto& in = BlobInput(c);
    size_t packed = 0;
    std::vector<uint8_t> bytes;
    for (auto _ : state) {
        if (m == BlobMethod::Zlib6) {
            packed = BlobPacked(m, in).size();
        } else {
            state.PauseTiming();
            // The previous pass left the compressed form in bytes, so without this copy the next
            // one would compress its own output.
            bytes = in;
            state.ResumeTiming();
            CompressBlobBytes(bytes, BlobCodecOf(m));
            packed = bytes.size();
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
    state.counters["ratio"] = double(packed) / double(in.size());
}

void BM_BlobExpand(benchmark::State& state, BlobMethod m, BlobContent c, bool swap) {
    const auto& in = BlobInput(c);
    // Packed once before the loop, so compression never counts in the expansion time.
    const std::vector<uint8_t> packed = BlobPacked(m, in);
    std::vector<uint8_t> out;
    for (auto _ : state) {
        if (m == BlobMethod::Zlib6) {
            out.resize(in.size());
            uLongf n = uLongf(out.size());
            uncompress(out.data(), &n, packed.data(), uLong(packed.size()));
        } else if (!swap) {
            if (ExpandBlobInto(packed, out) != 0) state.SkipWithError("expansion failed");
        } else {
            state.PauseTiming();
            // In-place expansion turns the packed bytes into the original ones, so the packed form
            // must be put back before each pass.
            out = packed;
            state.ResumeTiming();
            if (ExpandBlobBytes(out) != 0) state.SkipWithError("expansion failed");
        }
        benchmark::ClobberMemory();
    }
    // One comparison outside the loop covers all three paths without adding to the measured time.
    if (out != in) state.SkipWithError("round trip failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
    state.counters["ratio"] = double(packed.size()) / double(in.size());
}

// BLOB_BENCH(Fast, Text) registers BM_BlobCompress/Fast_Text and BM_BlobExpand/Fast_Text. The last
// line has no semicolon because the use of the macro supplies it.
#define BLOB_BENCH(method, content)                                                                    \
    BENCHMARK_CAPTURE(BM_BlobCompress, method##_##content, BlobMethod::method, BlobContent::content)          \
        ->Unit(benchmark::kMillisecond)                                                                \
        ->Iterations(2);                                                                               \
    BENCHMARK_CAPTURE(BM_BlobExpand, method##_##content, BlobMethod::method, BlobContent::content, false)     \
        ->Unit(benchmark::kMillisecond)                                                                \
        ->Iterations(2)

BLOB_BENCH(Compact, Text);
BLOB_BENCH(Fast, Text);
BLOB_BENCH(Zlib6, Text);
BLOB_BENCH(Compact, Zeros);
BLOB_BENCH(Fast, Zeros);
BLOB_BENCH(Zlib6, Zeros);
BLOB_BENCH(Compact, Random);
BLOB_BENCH(Fast, Random);
BLOB_BENCH(Zlib6, Random);

// There are no Zlib6 rows here: BM_BlobExpand tests for Zlib6 before it looks at swap, so such a
// row would only repeat the plain one.
#define BLOB_SWAP_BENCH(method, content)                                                                       \
    BENCHMARK_CAPTURE(BM_BlobExpand, Swap_##method##_##content, BlobMethod::method, BlobContent::content, true) \
        ->Unit(benchmark::kMillisecond)                                                                        \
        ->Iterations(2)

BLOB_SWAP_BENCH(Compact, Text);
BLOB_SWAP_BENCH(Fast, Text);
BLOB_SWAP_BENCH(Compact, Zeros);
BLOB_SWAP_BENCH(Fast, Zeros);
BLOB_SWAP_BENCH(Compact, Random);
BLOB_SWAP_BENCH(Fast, Random);

}  // namespace
