// The 32-bit addresses compiled code and its variables are named by. A
// compiled address is never a machine address: each locked block of the
// runtime (the global area, each process block) is given a range of a
// 32-bit space of its own, and an address is that range's base plus an
// offset. Only this table turns an address back into bytes, and only inside
// a block that is still registered.
#pragma once

#include <cstdint>

#include "platform/toolbox/Memory.h"

namespace compiled {

using CompiledAddress = uint32_t;

// The block's range; 0 when the space has no room for it.
CompiledAddress RegisterArea(Handle block, uint32_t size);
void UnregisterArea(CompiledAddress base);
// The block's bytes at address, or null unless all length bytes lie inside
// one registered block.
uint8_t* AreaBytes(CompiledAddress address, uint32_t length);
// The base and size of the block holding address (false: none).
bool AreaOf(CompiledAddress address, CompiledAddress* base, uint32_t* size);
// Forgets every area (between tests and at reset).
void ResetAreas();

}  // namespace compiled
