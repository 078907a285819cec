// 32-bit ids for machine pointers that records keep in 32-bit slots (engine
// blocks, array elements, plug-in records). An id stays valid until it is
// unregistered; a freed id is not reused until the 24-bit slot space wraps its
// generation, so a stale id answers null instead of another object.
#pragma once

#include <cstdint>

namespace mac {

uint32_t RegisterPointer(void* p);          // 0 for a null pointer
void* PointerFromId(uint32_t id);           // null for 0 or an unknown id
void UnregisterPointer(uint32_t id);
int32_t RegisteredPointerCount();

}  // namespace mac
