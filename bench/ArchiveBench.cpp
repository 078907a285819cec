// The folder archive on a tree of mixed files (text-like, binary records,
// random bytes; 4 KB to 32 MB each): pack, check (restore without a
// destination) and restore, for no filter, fast + R8 + N16 and compact +
// R32 + N64, in bytes/second of file data, with the growth of the peak
// resident memory during each run. The tree's size in MB comes from Q7_ARCHIVE_BENCH_MB (1024 when
// unset); it is written under /tmp once and removed at exit.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tests/support/PathText.h"
#include "toolbox/streams/archive/BlockCodecInstaller.h"
#include "toolbox/streams/archive/VFileFolderStream.h"
#include "toolbox/streams/archive/VFileFolderUnStream.h"

namespace fs = std::filesystem;

namespace {

using test_support::Native;
using test_support::Text;

// A field of /proc/self/status in MB: "VmHWM:" (the peak resident set
// since the last reset) or "VmRSS:".
double StatusMB(const char* field) {
    // The kernel writes these fields in kB, so a line "VmRSS: 204800 kB" gives 200. The field must
    // carry its colon, as the number is read straight after it; strtoll skips the blanks. A field
    // that is not found gives 0.
    std::ifstream status("/proc/self/status");
    std::string line;
    size_t n = std::strlen(field);
    while (std::getline(status, line)) {
        if (line.compare(0, n, field) == 0) return double(std::strtoll(line.c_str() + n, nullptr, 10)) / 1024.0;
    }
    return 0;
}

// What a run adds to the resident set of the whole program.
double gBaselineMB = 0;

// Writing 5 to clear_refs sets the peak resident set back to the current one. What is resident at
// that moment becomes the baseline, which Finish takes off the peak.
void ResetPeakMemory() {
    {
        // The inner block closes the stream, so the reset has reached the kernel before VmRSS is
        // read.
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5";
    }
    gBaselineMB = StatusMB("VmRSS:");
}

// Fills the whole chunk whatever the file still needs; the caller writes only the part it wants.
// Kind 0 is words, 1 is binary records and any other value random bytes.
void FillChunk(std::vector<char>& chunk, int kind, std::mt19937& random) {
    static const char* const words[] = {"the ",   "record ", "table ", "field ",   "of ",    "and ",
                                        "value ", "index ",  "name ",  "invoice ", "Paris ", "total\n"};
    if (kind == 0) {
        size_t at = 0;
        while (at < chunk.size()) {
            const char* w = words[random() % 12];
            for (; *w && at < chunk.size(); ++w) chunk[at++] = *w;
        }
    } else if (kind == 1) {
        // Each 32-byte record has an id below 100000 in its first four bytes, a value from 0 to 3
        // at offset 8 and zeros elsewhere, so at least 27 of its bytes are zero. A tail shorter
        // than 32 bytes would keep its old content; the 1 MB chunk has none.
        for (size_t r = 0; r + 32 <= chunk.size(); r += 32) {
            uint32_t id = uint32_t(random() % 100000);
            std::memset(&chunk[r], 0, 32);
            std::memcpy(&chunk[r], &id, 4);
            chunk[r + 8] = char(random() % 4);
        }
    } else {
        for (char& c : chunk) c = char(random());
    }
}

struct Tree {
    std::string root;
    uint64_t bytes = 0;

    Tree() {
        const char* env = getenv("Q7_ARCHIVE_BENCH_MB");
        uint64_t megabytes = env ? std::strtoull(env, nullptr, 10) : 1024;
        std::string pattern = "/tmp/q7-archive-bench-XXXXXX";
        // mkdtemp replaces the X's in place. When it fails, root stays empty and the destructor
        // removes nothing.
        if (!mkdtemp(pattern.data())) return;
        root = pattern;
        InstallBlockCodecs();
        const uint64_t sizes[] = {4096, 65536, 1 << 20, 8 << 20, 32 << 20};
        // The fixed seed gives the same tree for the same size, so runs can be compared.
        std::mt19937 random(3);
        std::vector<char> chunk(1 << 20);
        uint64_t target = megabytes << 20;
        // Five files in a row add up to about 41 MB. For 1024 MB this makes 125 files, the last
        // one cut from 32 MB to about 29 MB so that the total is exactly the target.
        for (int i = 0; bytes < target; ++i) {
            std::string folder = root + "/tree/d" + std::to_string(i % 7) + "/";
            fs::create_directories(folder);
            std::ofstream out(folder + "f" + std::to_string(i), std::ios::binary);
            uint64_t size = std::min<uint64_t>(sizes[i % 5], target - bytes);
            // The kind repeats every 10 files and the size every 5, so each size meets two kinds:
            // 4 KB and 64 KB are text and records, 1 MB and 8 MB text and random, 32 MB records
            // and random.
            int kind = i % 10 < 4 ? 0 : i % 10 < 7 ? 1 : 2;
            for (uint64_t done = 0; done < size;) {
                FillChunk(chunk, kind, random);
                uint64_t n = std::min<uint64_t>(chunk.size(), size - done);
                out.write(chunk.data(), std::streamsize(n));
                done += n;
            }
            bytes += size;
        }
    }
    ~Tree() {
        std::error_code ec;
        if (!root.empty()) fs::remove_all(root, ec);
    }
};

// Built at the first call and destroyed at exit. The benchmarks call it before they touch an
// archive, so the codecs are installed by then.
Tree& SourceTree() {
    static Tree tree;
    return tree;
}

struct Setting {
    int32_t compression, redundancy, interlacing;
};

// One folder per setting, since Finish adds up whatever lies in it. Interlacing is not part of the
// name: settings that differ only there would share a folder.
std::string ArchivePath(const Setting& s) {
    return SourceTree().root + "/out" + std::to_string(s.compression) + "-" + std::to_string(s.redundancy) +
           "/archive.q7a";
}

// The archive's first file, after packing.
std::string& FirstPath(const Setting& s) {
    // Indexed by the compression, which must therefore be 0 to 2 and differ between the settings
    // in use.
    static std::string paths[3];
    return paths[s.compression];
}

void Finish(benchmark::State& state, uint64_t bytes, const std::string& archive) {
    state.SetBytesProcessed(int64_t(bytes) * int64_t(state.iterations()));
    state.counters["peak_MB"] = StatusMB("VmHWM:") - gBaselineMB;
    if (!archive.empty()) {
        uint64_t stored = 0;
        // Every file in the archive's folder counts. With 512 MB stored for a tree of 1024 MB the
        // ratio is 0.5; below 1 the archive is smaller than its source.
        for (const auto& e : fs::directory_iterator(fs::path(archive).parent_path())) stored += e.file_size();
        state.counters["ratio"] = double(stored) / double(bytes);
    }
}

void BM_Pack(benchmark::State& state, Setting s) {
    Tree& tree = SourceTree();
    for (auto _ : state) {
        // A repetition finds the folder of the one before it; files left there would be added to
        // the ratio.
        fs::remove_all(fs::path(ArchivePath(s)).parent_path());
        ResetPeakMemory();
        VFileFolderStream packer;
        packer.SetCompression(s.compression);
        packer.SetRedundancy(s.redundancy);
        packer.SetInterlacing(s.interlacing);
        VText folder = Text(tree.root + "/tree");
        if (packer.AddFolder(folder) != 0 || packer.SetArchivePath(Text(ArchivePath(s))) != 0 || packer.Pack() != 0) {
            state.SkipWithError("pack failed");
            return;
        }
        VText first;
        packer.GetFirstPath(first);
        // BM_Check and BM_Restore open the path kept here, so the pack of the same setting must
        // have run earlier in the same process.
        FirstPath(s) = Native(first);
    }
    Finish(state, tree.bytes, ArchivePath(s));
}

void BM_Unpack(benchmark::State& state, Setting s, bool restore) {
    Tree& tree = SourceTree();
    std::string destination = tree.root + "/restore";
    for (auto _ : state) {
        fs::remove_all(destination);
        ResetPeakMemory();
        VFileFolderUnStream unpacker;
        unpacker.SetArchivePath(Text(FirstPath(s)));
        VText d = Text(destination);
        // Without restore the destination is never set, and Restore then only checks the archive.
        if ((restore && unpacker.SetDestinationFolder(d) != 0) || unpacker.Restore() != 0) {
            state.SkipWithError("restore failed");
            return;
        }
    }
    // The peak is read before the cleanup below. The empty name leaves out the ratio, which the
    // pack has already reported.
    Finish(state, tree.bytes, "");
    // The archive stays for the next repetition; the tree's folder goes at exit.
    fs::remove_all(destination);
}

void BM_Check(benchmark::State& state, Setting s) { BM_Unpack(state, s, false); }
void BM_Restore(benchmark::State& state, Setting s) { BM_Unpack(state, s, true); }

// Pack is registered before check and restore because they need its archive. The last line has no
// semicolon; the place of use supplies it.
#define ARCHIVE_BENCH(name, compression, r, n)                      \
    BENCHMARK_CAPTURE(BM_Pack, name, Setting{compression, r, n})    \
        ->Iterations(1)                                             \
        ->UseRealTime()                                             \
        ->Unit(benchmark::kSecond);                                 \
    BENCHMARK_CAPTURE(BM_Check, name, Setting{compression, r, n})   \
        ->Iterations(1)                                             \
        ->UseRealTime()                                             \
        ->Unit(benchmark::kSecond);                                 \
    BENCHMARK_CAPTURE(BM_Restore, name, Setting{compression, r, n}) \
        ->Iterations(1)                                             \
        ->UseRealTime()                                             \
        ->Unit(benchmark::kSecond)

ARCHIVE_BENCH(none, kFolderCompressionNone, 0, 0);
ARCHIVE_BENCH(fast_R8_N16, kFolderCompressionFast, 8, 16);
ARCHIVE_BENCH(compact_R32_N64, kFolderCompressionCompact, 32, 64);

}  // namespace
