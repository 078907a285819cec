// The cache zone (see CacheZone.h). Until the zone's own blocks land every
// call is the toolbox layer's.
#include "engine/cache/CacheZone.h"

#include "toolbox/system/memory/CheckedMemory.h"

bool SetUpCacheZone(std::span<uint8_t>, uint32_t) { return false; }
void InitCacheZone(uint32_t) {}
bool AddCacheZoneArea(uint32_t) { return false; }
void TearDownCacheZone() {}
bool CacheZoneExists() { return false; }
std::span<uint8_t> CacheZoneMemory() { return {}; }
uint32_t GetCacheZoneFreeBytes() { return 0; }
uint32_t GetCacheZoneFirstAreaSize() { return 0; }
bool IsCacheZoneHandle(Handle) { return false; }
Handle NewCacheHandle(int32_t size, int16_t kind) { return NewCacheHandleWithFallback(size, true, kind); }
Handle NewCacheHandleNoFallback(int32_t size, int16_t kind) { return NewCacheHandleWithFallback(size, true, kind); }
Handle NewCacheHandleWithFallback(int32_t size, bool, int16_t) { return mac::NewHandle(size < 0 ? 0 : size); }
void SetCacheNoFallbackSetting(bool) {}
void DisposeCacheHandle(Handle h) { mac::DisposeHandle(h); }
uint8_t* CacheHandleData(Handle h) { return mac::HandleData(h); }
void LockCacheHandle(Handle h) { mac::HLock(h); }
void UnlockCacheHandle(Handle h) { mac::HUnlock(h); }
bool IsCacheHandleLocked(Handle h) { return (mac::HGetState(h) & mac::kHandleLocked) != 0; }
void SetCacheHandlePurgeable(Handle h, bool on) { on ? mac::HPurge(h) : mac::HNoPurge(h); }
bool IsCacheHandlePurgeable(Handle h) { return (mac::HGetState(h) & mac::kHandlePurgeable) != 0; }
uint8_t GetCacheHandleState(Handle h) { return uint8_t(mac::HGetState(h)); }
void SetCacheHandleState(Handle h, uint8_t state) { mac::HSetState(h, int8_t(state)); }
int32_t GetCacheHandleSize(Handle h) { return mac::GetHandleSize(h); }
int32_t GetCacheBlockPhysicalSize(Handle) { return 0; }
int32_t GetCacheBlockSpace(Handle h) { return mac::GetHandleSize(h); }
int16_t GetCacheHandleKind(Handle) { return 0; }
void SetCacheHandleSize(Handle h, int32_t size) { mac::SetHandleSize(h, size); }
Handle CacheBlockBeingResized() { return 0; }
void MoveCacheHandleInto(Handle toFree, Handle) { mac::DisposeHandle(toFree); }
bool IsCacheMarkSet(Handle, int) { return false; }
void SetCacheMark(Handle, int, bool) {}
void* NewCachePointer(int32_t size, bool) { return mac::NewPtr(size); }
CacheBlockHeader* CacheBlockHeaderOf(void*) { return nullptr; }
void FreeCacheBlock(CacheBlockHeader*) {}
void CompactCacheZone() {}
void NextCacheBlock(uint8_t** data, uint32_t*) { *data = nullptr; }
void CollectCacheBlockStatistics(std::span<CacheKindStatistics, kCacheBlockKindCount>, int32_t, int32_t) {}
void CacheBlockSizeHistogram(std::span<int32_t>, int32_t, bool) {}
void StartCacheZone() {}
void ResetCacheZone() {}
bool CheckCacheZone() { return true; }
