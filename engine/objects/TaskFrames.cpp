// The installed table of the task loop's frame operations.
#include "engine/objects/TaskFrames.h"

namespace {

TaskFrameOps& InstalledTaskFrameOps() {
    static TaskFrameOps ops;
    return ops;
}

}  // namespace

void SetTaskFrameOps(const TaskFrameOps& ops) { InstalledTaskFrameOps() = ops; }
const TaskFrameOps& GetTaskFrameOps() { return InstalledTaskFrameOps(); }
