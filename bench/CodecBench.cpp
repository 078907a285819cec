// Compression codecs beside zlib levels 1 and 6 on the same 4 MB inputs (one
// text-like, one binary of fixed-size records): compress and expand speed as
// bytes/second of uncompressed data, and the ratio compressed/original.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "language/commands/support/CompactCodec.h"
#include "language/commands/support/FastCodec.h"

namespace {

// Both inputs are built once by Input and shared, so every codec works on identical bytes.
// Compress and Expand hide the different signatures of the codecs behind one switch each, and both
// return the length produced. BM_Compress times the first of them; BM_Expand packs once outside
// the timing, times only the expansion and then checks the round trip. The macro at the end
// registers the two together for one codec and one kind of data.
constexpr size_t kInputSize = 4 * 1024 * 1024;

enum class Codec { Fast, Compact, Zlib1, Zlib6 };
enum class Data { Text, Binary };

// The first call builds both vectors, whichever kind it asks for. The benchmarks call it before
// their timed loop, so the cost stays out of the figures. Fixed seeds give the same bytes in every
// run.
const std::vector<uint8_t>& Input(Data kind) {
    static const std::vector<uint8_t> text = [] {
        static const char* const words[] = {"the ",       "record ", "table ", "field ",   "of ",       "and ",
                                            "selection ", "value ",  "index ", "server ",  "client ",   "query ",
                                            "order ",     "by ",     "name ",  "date ",    "number ",   "is ",
                                            "not ",       "null\n",  "=",      "invoice ", "customer ", "address ",
                                            "Paris ",     "London ", "total ", "; "};
        std::mt19937 rng(17);
        std::vector<uint8_t> v;
        v.reserve(kInputSize);
        while (v.size() < kInputSize) {
            const std::string w = words[rng() % (sizeof(words) / sizeof(words[0]))];
            v.insert(v.end(), w.begin(), w.end());
            // About one word in eight is followed by a number from 0 to 99999, which breaks up the
            // repeated words.
            if (rng() % 8 == 0) {
                const std::string n = std::to_string(rng() % 100000) + " ";
                v.insert(v.end(), n.begin(), n.end());
            }
        }
        // The last word or number may run past the target size; this cuts it off.
        v.resize(kInputSize);
        return v;
    }();
    static const std::vector<uint8_t> binary = [] {
        // 32-byte records: a rising id, small counts, a few flags, a real.
        std::mt19937 rng(29);
        std::vector<uint8_t> v(kInputSize);
        // The input size is a multiple of 32, so 131072 whole records fill it and no write passes
        // the end.
        for (size_t r = 0; r * 32 < kInputSize; ++r) {
            uint8_t* p = &v[r * 32];
            const uint32_t id = uint32_t(r);
            const uint32_t count = rng() % 300;
            const double amount = double(rng() % 1000000) / 100.0;
            for (int i = 0; i < 4; ++i) {
                // Low byte first: record 258 starts with 2, 1, 0, 0.
                p[i] = uint8_t(id >> (8 * i));
                p[4 + i] = uint8_t(count >> (8 * i));
            }
            p[8] = uint8_t(rng() % 4);
            p[9] = uint8_t(rng() % 2);
            std::memcpy(p + 16, &amount, 8);
            // Roughly two bytes in three become zero. Bytes 10 to 15 are not written and keep the
            // vector's zeros.
            for (int i = 24; i < 32; ++i) p[i] = uint8_t(rng() % 3 == 0 ? rng() : 0);
        }
        return v;
    }();
    return kind == Data::Text ? text : binary;
}

// For 4194304 bytes in, out gets 4719616. CompressFast is not told this capacity, so the slack
// must cover its worst case. Out is not shrunk afterwards; only the returned length tells where
// the packed data ends.
int32_t Compress(Codec c, const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
    out.resize(in.size() + in.size() / 8 + 1024);
    switch (c) {
        case Codec::Fast: return CompressFast(in.data(), out.data(), int32_t(in.size()));
        case Codec::Compact: return CompressCompact(in.data(), out.data(), int32_t(in.size()), int32_t(out.size()));
        case Codec::Zlib1:
        case Codec::Zlib6: {
            // zlib reads n as the room available and overwrites it with the packed length.
            uLongf n = uLongf(out.size());
            compress2(out.data(), &n, in.data(), uLong(in.size()), c == Codec::Zlib1 ? 1 : 6);
            return int32_t(n);
        }
    }
    return 0;
}

// Out must already have the original size, since its size is passed as the capacity. The codecs
// take the packed length at different positions, and swapped int32_t arguments would still
// compile.
int32_t Expand(Codec c, const std::vector<uint8_t>& packed, int32_t packedLen, std::vector<uint8_t>& out) {
    switch (c) {
        case Codec::Fast: return ExpandFast(packed.data(), packedLen, out.data(), int32_t(out.size()));
        case Codec::Compact: return ExpandCompact(packed.data(), out.data(), packedLen, int32_t(out.size()));
        case Codec::Zlib1:
        case Codec::Zlib6: {
            uLongf n = uLongf(out.size());
            uncompress(out.data(), &n, packed.data(), uLong(packedLen));
            return int32_t(n);
        }
    }
    return 0;
}

void BM_Compress(benchmark::State& state, Codec c, Data d) {
    const auto& in = Input(d);
    std::vector<uint8_t> out;
    int32_t n = 0;
    for (auto _ : state) {
        // Only the first iteration allocates; later ones resize out to the size it already has.
        n = Compress(c, in, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
    state.counters["ratio"] = double(n) / double(in.size());
}

void BM_Expand(benchmark::State& state, Codec c, Data d) {
    const auto& in = Input(d);
    std::vector<uint8_t> packed;
    const int32_t n = Compress(c, in, packed);
    std::vector<uint8_t> out(in.size());
    int32_t got = 0;
    for (auto _ : state) {
        got = Expand(c, packed, n, out);
        benchmark::DoNotOptimize(out.data());
    }
    // Compared after the loop so that the check is not timed; it sees the last iteration's output.
    if (got != int32_t(in.size()) || out != in) state.SkipWithError("round trip failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
    state.counters["ratio"] = double(n) / double(in.size());
}

// Pasting the arguments names the runs, as in BM_Compress/Fast_Text. The last semicolon is left to
// the line that uses the macro.
#define CODEC_BENCH(codec, data)                                                                             \
    BENCHMARK_CAPTURE(BM_Compress, codec##_##data, Codec::codec, Data::data)->Unit(benchmark::kMillisecond); \
    BENCHMARK_CAPTURE(BM_Expand, codec##_##data, Codec::codec, Data::data)->Unit(benchmark::kMillisecond)

CODEC_BENCH(Fast, Text);
CODEC_BENCH(Zlib1, Text);
CODEC_BENCH(Zlib6, Text);
CODEC_BENCH(Compact, Text);
CODEC_BENCH(Fast, Binary);
CODEC_BENCH(Zlib1, Binary);
CODEC_BENCH(Zlib6, Binary);
CODEC_BENCH(Compact, Binary);

}  // namespace
