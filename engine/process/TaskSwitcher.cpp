// The borrowed engine context (see TaskSwitcher.h).
#include "engine/process/TaskSwitcher.h"

#include "engine/process/Scheduler.h"
#include "engine/process/SchedulerControl.h"

ATaskSwitcher::ATaskSwitcher(int16_t process) {
    taskuser* target = process > 0 ? GetProcessRecordByNumber(process) : nullptr;
    if (target == nullptr || target->ended || target->recordContexts == 0) return;
    taskuser* current = CurrentProcessRecord();
    if (target == current) {
        switchedToSame_ = true;
        return;
    }
    switched_ = true;
    savedRecord_ = current;
    savedContexts_ = CurrentRecordContexts();
    savedNoYield_ = GetNoYieldSwitch();
    // The target must not run while its context is in use here.
    SetNoYieldSwitch(true);
    SetCurrentProcessRecord(target);
    SetCurrentRecordContexts(target->recordContexts);
}

ATaskSwitcher::~ATaskSwitcher() {
    if (!switched_) return;
    SetCurrentProcessRecord(savedRecord_);
    SetCurrentRecordContexts(savedContexts_);
    SetNoYieldSwitch(savedNoYield_);
}
