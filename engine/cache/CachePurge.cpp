// Releasing cache space (see CachePurge.h).
#include "engine/cache/CachePurge.h"

namespace {
CachePurgeHooks gCachePurgeHooks;
}

void SetCachePurgeHooks(const CachePurgeHooks& hooks) { gCachePurgeHooks = hooks; }
const CachePurgeHooks& GetCachePurgeHooks() { return gCachePurgeHooks; }
int32_t PurgeCache(int32_t) { return 0; }
bool IsCachePurgeRunning() { return false; }
uint16_t CachePurgeCounter() { return 0; }
void EndCachePurgeScope(uint16_t) {}
void FlushDataCache(bool) {}
void ResetCachePurge() { gCachePurgeHooks = CachePurgeHooks{}; }
