// Giving the heap's free pages back, over glibc's malloc_trim.
#include "platform/os/HeapMemory.h"

#include <malloc.h>

namespace os {

void GiveBackFreeHeapPages() { malloc_trim(0); }

}  // namespace os
