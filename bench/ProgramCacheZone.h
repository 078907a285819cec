// The cache zone of the benchmark worlds as the program has it: laid out
// once, as the program's opening does (`InitDatabaseCache` through the
// shell's memory services, from the structure's cache settings, here their
// defaults), and kept while the worlds use it, as the program keeps it while
// its database is open. Q7_BENCH_FIXTURE_ZONE=1 gives the worlds back the
// memory they had before (a zone of the store's own for the write path,
// the toolbox layer's handles for the others), to compare with the
// figures measured on them.
#pragma once

#include <cstdlib>
#include <cstring>

#include "engine/cache/CacheSizing.h"
#include "engine/cache/CacheZone.h"
#include "server/ShellServices.h"

namespace bench_support {

inline bool FixtureMemory() {
    const char* v = std::getenv("Q7_BENCH_FIXTURE_ZONE");
    return v != nullptr && std::strcmp(v, "1") == 0;
}

// The program's zone, laid out at the first call and again when another
// benchmark laid its own over it; false with the fixtures' memory (or when
// no zone could be had).
inline bool UseProgramCacheZone() {
    if (FixtureMemory()) return false;
    static const uint8_t* ours = nullptr;
    if (ours == nullptr) shell::InstallShellHooks();
    if (CacheZoneExists() && CacheZoneMemory().data() == ours) return true;
    if (!InitDatabaseCache() || !CacheZoneExists()) return false;
    ours = CacheZoneMemory().data();
    return true;
}

}  // namespace bench_support
