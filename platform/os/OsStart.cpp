// The operating-system layer's reset (see OsStart.h).
#include "platform/os/OsStart.h"

#include "platform/os/EventLog.h"
#include "platform/os/Files.h"
#include "platform/os/Paths.h"
#include "platform/os/Process.h"

namespace os {

void ResetOs() {
    FailWritesAfter(0);
    SetSharedGroup(nullptr);
    ReapAbandonedProcesses();
    ResetEventLog();
}

}  // namespace os
