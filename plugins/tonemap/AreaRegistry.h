// The registry of live plug-in area records. Language code passes an area
// to a command as a longint; that longint is the id the registry gave the
// record when its area was made, never an address: a value that names no
// live record of the kind a command asks for is no area, and nothing is
// read through it. A record leaves the registry before its block is freed,
// so the id of a torn-down area names nothing from then on. Ids are not
// used twice.
#pragma once

#include <cstdint>
#include <vector>

#include "plugins/support/PluginApi.h"

namespace tonemap {

// The kinds, as the first 32 bits of each record tell them.
enum AreaKind : uint32_t {
    eAudiogramArea = 707320,
    eTympanogramArea = 737800,
    ePerformanceIntensityArea = 727200,
    eAudioMenuArea = 747200,
    eIconSelectArea = 767200,
};

// The id of the record now registered (0 when it could not be).
int32_t RegisterArea(AreaKind kind, PA_Handle record);
// The record of a live id of that kind, 0 otherwise.
PA_Handle AreaRecord(int32_t id, AreaKind kind);
void UnregisterArea(int32_t id);
// A record kept locked for its whole life is reached through its bytes,
// with no engine call per use: pinned once, the pointer answered for a
// live id of that kind (null otherwise).
void PinAreaRecord(int32_t id, void* bytes);
void* PinnedAreaRecord(int32_t id, AreaKind kind);
// The live ids of one kind, in the order they were given.
std::vector<int32_t> LiveAreasOfKind(AreaKind kind);
// Live records of every kind.
int32_t LiveAreaCount();

}  // namespace tonemap
