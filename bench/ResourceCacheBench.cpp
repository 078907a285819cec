// The resource cache of a structure folder of 10,000 unchanged files, as
// request 143 of folder kind 8 meets it at every request: the
// synchronisation (which packs nothing and writes nothing) and the catalog
// of the cache folder, beside a plain stat walk of the same folder
// (opendir, readdir, stat of each file). BM_ResourceCacheVersusStatWalk
// runs both in turn and reports their ratio. The folder is made under /tmp
// once, packed once before timing, and removed at exit.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "server/ResourceCache.h"
#include "toolbox/streams/archive/BlockCodecInstaller.h"

namespace resource_cache_bench {
namespace {

namespace fs = std::filesystem;
using namespace clientserver::resourcecache;

constexpr int kFiles = 10000;

// The request's work: nothing to pack, then the catalog of the cache.
size_t UnchangedRequestOf(const CacheFolders& folders, bool* clean) {
    const SyncOutcome outcome = SyncCacheFolder(folders);
    *clean = outcome.synchronised && outcome.packed == 0 && outcome.removed == 0 && !outcome.saved;
    return BuildCatalog(folders.cache, false, "Q7 Server", true).size();
}

struct CacheWorld {
    std::string root;
    CacheFolders folders;
    bool ok = false;

    CacheWorld() {
        char pattern[] = "/tmp/q7-cachebench-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) return;
        root = pattern;
        for (int i = 0; i < kFiles; ++i) {
            std::ofstream out(root + "/file" + std::to_string(i) + ".dat", std::ios::binary);
            out << "contents of file " << i << '\n';
        }
        fs::create_directory(root + "/Cache");
        InstallBlockCodecs();
        folders.source = root;
        folders.cache = root + "/Cache";
        folders.structureFolder = true;
        const SyncOutcome first = SyncCacheFolder(folders);
        ok = first.synchronised && first.packed == kFiles && first.saved;
        // The first request after a change reads the new list and folder
        // (as the server's does); the timed ones find them as they were.
        bool clean = false;
        ok = ok && UnchangedRequestOf(folders, &clean) > 0 && clean;
    }
    ~CacheWorld() {
        std::error_code ec;
        if (!root.empty()) fs::remove_all(root, ec);
    }
};

CacheWorld& World() {
    static CacheWorld world;
    return world;
}

size_t UnchangedRequest(const CacheWorld& w, bool* clean) { return UnchangedRequestOf(w.folders, clean); }

size_t StatWalk(const std::string& folder) {
    size_t total = 0;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return 0;
    while (const dirent* e = ::readdir(dir)) {
        struct stat st {};
        if (::stat((folder + "/" + e->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) total += size_t(st.st_size);
    }
    ::closedir(dir);
    return total;
}

void BM_ResourceCacheUnchangedFolder(benchmark::State& state) {
    CacheWorld& w = World();
    if (!w.ok) return state.SkipWithError("the folder could not be packed");
    for (auto _ : state) {
        bool clean = false;
        benchmark::DoNotOptimize(UnchangedRequest(w, &clean));
        if (!clean) return state.SkipWithError("an unchanged folder was packed or written");
    }
}
BENCHMARK(BM_ResourceCacheUnchangedFolder)->Unit(benchmark::kMillisecond);

void BM_StatWalkOfTheSameFolder(benchmark::State& state) {
    CacheWorld& w = World();
    if (!w.ok) return state.SkipWithError("the folder could not be packed");
    for (auto _ : state) benchmark::DoNotOptimize(StatWalk(w.root));
}
BENCHMARK(BM_StatWalkOfTheSameFolder)->Unit(benchmark::kMillisecond);

// Both in turn, each iteration: the ratio of their total times.
void BM_ResourceCacheVersusStatWalk(benchmark::State& state) {
    CacheWorld& w = World();
    if (!w.ok) return state.SkipWithError("the folder could not be packed");
    using Clock = std::chrono::steady_clock;
    Clock::duration cache{}, walk{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        bool clean = false;
        benchmark::DoNotOptimize(UnchangedRequest(w, &clean));
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(StatWalk(w.root));
        const auto t2 = Clock::now();
        if (!clean) return state.SkipWithError("an unchanged folder was packed or written");
        cache += t1 - t0;
        walk += t2 - t1;
    }
    const double n = double(state.iterations());
    state.counters["cache_ms"] = std::chrono::duration<double, std::milli>(cache).count() / n;
    state.counters["walk_ms"] = std::chrono::duration<double, std::milli>(walk).count() / n;
    state.counters["ratio"] = walk.count() > 0 ? double(cache.count()) / double(walk.count()) : 0.0;
}
BENCHMARK(BM_ResourceCacheVersusStatWalk)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace resource_cache_bench
