// Borrowing another process's engine context for a span of work done by the
// running fiber: the current-process record and the per-table record
// contexts that hang on it (selections, current records, variables). No
// other process may run meanwhile, so the no-yield switch is set for the
// span; everything is put back, in reverse order, when the switcher goes.
#pragma once

#include <cstdint>

#include "engine/process/ProcessRecords.h"

class ATaskSwitcher {
public:
    // Switches nothing when the target is the running process, is not alive
    // or has no record contexts.
    explicit ATaskSwitcher(int16_t process);
    ~ATaskSwitcher();
    ATaskSwitcher(const ATaskSwitcher&) = delete;
    ATaskSwitcher& operator=(const ATaskSwitcher&) = delete;

    // Whether the target's context is the current one now.
    bool Switched() const { return switched_ || switchedToSame_; }

private:
    bool switched_ = false;
    taskuser* savedRecord_ = nullptr;
    uint32_t savedContexts_ = 0;
    bool savedNoYield_ = false;
    bool switchedToSame_ = false;
};
