// The heap's free memory given back to the system: pages freed in the
// middle of the heap stay the process's until it is asked to let them go.
#pragma once

namespace os {

// After work that held large buffers for a while (an index build's sort):
// the heap's wholly free pages are given back, so that the memory it took
// is not counted the process's for the rest of its life.
void GiveBackFreeHeapPages();

}  // namespace os
