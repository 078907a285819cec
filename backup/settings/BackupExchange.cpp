// The exchange with the running backup (see BackupExchange.h).
#include "backup/settings/BackupExchange.h"

#include <utility>

#include "engine/process/Scheduler.h"
#include "engine/process/SchedulerControl.h"

namespace backup {

namespace {

// Passes a request and its answer between a client process and the backup through a single static
// slot. SendToBackup fills the slot and yields until TakeBackupRequest empties it, then yields
// again until AnswerBackupRequest posts the status and data. The flags pending and answered mark
// the two hand-overs.
struct Slot {
    bool pending = false;
    std::vector<uint8_t> request;
    bool answered = false;
    std::vector<uint8_t> answer;
    int16_t status = 0;
    int16_t owner = 0;
};
Slot& TheSlot() {
    static Slot slot;
    return slot;
}

// Yields until done() or the bound; false on the bound.
template <typename Done>
bool YieldUntil(Done done, uint32_t waitTicks) {
    const uint64_t start = SchedulerTicks();
    while (!done()) {
        // The condition is tested before the bound, so one already met succeeds even when
        // waitTicks is 0.
        if (SchedulerTicks() - start >= waitTicks) return false;
        YieldAbsolute();
    }
    return true;
}

}  // namespace

// The bound applies to each of the three waits in turn, so a call can last about three times
// waitTicks.
int16_t SendToBackup(std::vector<uint8_t> request, int16_t self, bool (*running)(), uint32_t waitTicks,
                     std::vector<uint8_t>* answer) {
    answer->clear();
    Slot& s = TheSlot();
    if (running == nullptr || !running()) return kExchangeNoBackup;
    if (s.owner != 0 && s.owner != self) return kExchangeOtherOwner;
    // A second request waits until the first has been taken.
    if (!YieldUntil([] { return !TheSlot().pending; }, waitTicks)) return kExchangeNoBackup;
    s.request = std::move(request);
    s.pending = true;
    // An earlier client may have given up before its answer came; that late answer must not pass
    // for this one's.
    s.answered = false;
    s.status = 0;
    if (!YieldUntil([] { return !TheSlot().pending; }, waitTicks)) {
        // Withdrawn, so that the backup does not take a request nobody waits for and the next
        // client finds the slot empty.
        s.pending = false;
        s.request.clear();
        return kExchangeNoBackup;
    }
    if (!YieldUntil([] { return TheSlot().answered; }, waitTicks)) return kExchangeNoBackup;
    *answer = std::move(s.answer);
    s.answer.clear();
    s.answered = false;
    return s.status;
}

bool TakeBackupRequest(std::vector<uint8_t>* request) {
    Slot& s = TheSlot();
    if (!s.pending) return false;
    *request = std::move(s.request);
    s.request.clear();
    s.pending = false;
    return true;
}

void AnswerBackupRequest(std::vector<uint8_t> answer, int16_t status) {
    Slot& s = TheSlot();
    s.answer = std::move(answer);
    s.status = status;
    s.answered = true;
}

bool BackupRequestPending() { return TheSlot().pending; }
void SetBackupOwner(int16_t process) { TheSlot().owner = process; }
void ResetBackupExchange() { TheSlot() = Slot{}; }

}  // namespace backup
