// A process holding a change open until the test lets it go, and the failure
// that keeps a store from writing its slot once its image is cached: how the
// tests make the main fiber's store fail inside another process's change.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/cache/ChangeJournal.h"
#include "engine/records/RecordAddressTables.h"
#include "platform/toolbox/FileManager.h"
#include "platform/toolbox/Memory.h"
#include "tests/support/ProcessHarness.h"

struct HeldChange {
    bool holding = false;
    bool release = false;  // set by the test to let the change end
    bool done = false;
};

// Launches the holder and runs it until it holds its change; `after` runs in
// the holder once its change has ended, before it is done.
inline bool LaunchHoldingAChange(ProcessHarness& harness, HeldChange& held, std::function<void()> after = {}) {
    harness.Launch([&held, after] {
        {
            ChangeScope change;
            held.holding = true;
            ProcessHarness::WaitUntil([&] { return held.release; });
        }
        if (after) after();
        held.done = true;
    });
    return harness.RunUntil([&] { return held.holding; });
}

// Called once the store's image is cached: the table's address page leaves
// memory and neither memory nor the file can take the slot again.
inline void FailSlotWriteOnceCached(int16_t table) {
    DropAddressTableMemory(table);
    mac::FailAllAllocations(true);
    mac::FailFileCallAfter(mac::FileCallKind::kWrite, 1, mac::ioErr, 1000);
}
