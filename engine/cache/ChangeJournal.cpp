// The journal of a change under way (see ChangeJournal.h).
#include "engine/cache/ChangeJournal.h"

#include <cassert>
#include <utility>
#include <vector>

#include "engine/process/Scheduler.h"

namespace change_journal {
bool gHeld = false;
uint16_t gOwner = 0;
uint32_t gGeneration = 0;
}  // namespace change_journal

namespace {

using change_journal::gGeneration;
using change_journal::gHeld;
using change_journal::gOwner;

// The process holding every change (ChangeHold), 0 for none.
uint16_t gHolder = 0;

// A process's change set aside while the main fiber's own runs inside it.
struct SetAsideChange {
    bool held = false;
    uint16_t owner = 0;
    int32_t depth = 0;
    bool failed = false;
    std::vector<ChangeStep> undo;
    std::vector<ChangeStep> release;
};

struct JournalState {
    int32_t depth = 0;
    bool failed = false;
    std::vector<ChangeStep> undo;
    std::vector<ChangeStep> release;
    SetAsideChange aside;
};

// Made before anything runs: asked at every step a change notes, it is
// then no guarded first use.
constinit JournalState gJournal;
JournalState& Journal() { return gJournal; }

// The main fiber, which cannot wait for a process, begins its change
// inside the process's: that one is set aside, so that the main fiber's is
// journaled on its own and put back or let go alone.
void SetAside(JournalState& j) {
    assert(GetCurrentProcessNumber() == 0 && !j.aside.held);
    j.aside = SetAsideChange{true, gOwner, j.depth, j.failed, std::move(j.undo), std::move(j.release)};
    j.undo.clear();
    j.release.clear();
    gHeld = false;
    gOwner = 0;
}

// The change set aside taken up again as the main fiber's ends; true when
// it ended meanwhile (its process ran while the main fiber yielded), and
// is to end once the main fiber's steps have run. A new count: marks of
// the main fiber's change are not the process's.
bool TakeUpSetAside(JournalState& j) {
    if (!j.aside.held) return false;
    SetAsideChange aside = std::move(j.aside);
    j.aside = SetAsideChange{};
    gHeld = true;
    gOwner = aside.owner;
    ++gGeneration;
    j.depth = aside.depth;
    j.failed = aside.failed;
    j.undo = std::move(aside.undo);
    j.release = std::move(aside.release);
    return j.depth == 0;
}

inline void EndChange(bool putBack);

// Ends the outermost change: back or kept, and the database free again
// (or held by the change set aside). The lists keep their room for the
// next change.
[[gnu::noinline]] void EndChangeRunningSteps(bool putBack) {
    JournalState& j = Journal();
    std::vector<ChangeStep> undo = std::move(j.undo);
    std::vector<ChangeStep> release = std::move(j.release);
    j.undo.clear();
    j.release.clear();
    // Putting back notes nothing: the steps run outside the change.
    gHeld = false;
    gOwner = 0;
    j.depth = 0;
    j.failed = false;
    const bool asideEnded = TakeUpSetAside(j);
    if (putBack)
        for (auto step = undo.rbegin(); step != undo.rend(); ++step) step->run(step->bytes);
    else
        for (ChangeStep& step : release) step.run(step.bytes);
    undo.clear();
    release.clear();
    if (j.undo.empty()) j.undo.swap(undo);
    if (j.release.empty()) j.release.swap(release);
    if (asideEnded) EndChange(j.failed);
}

// The same, where mostly nothing is to run (a store kept nothing to let
// go): the lists are emptied where they are, keeping their room.
inline void EndChange(bool putBack) {
    JournalState& j = Journal();
    if (j.aside.held || !(putBack ? j.undo.empty() : j.release.empty())) [[unlikely]] {
        EndChangeRunningSteps(putBack);
        return;
    }
    gHeld = false;
    gOwner = 0;
    j.depth = 0;
    j.failed = false;
    j.undo.clear();
    j.release.clear();
}

// The change of the running process, set aside by the main fiber's.
bool SetAsideIsMine(const JournalState& j) { return j.aside.held && j.aside.owner == GetCurrentProcessNumber(); }

}  // namespace

ChangeScope::ChangeScope(bool noted) {
    if (!noted) return;
    JournalState& j = Journal();
    const uint16_t me = GetCurrentProcessNumber();
    // Mostly no change is under way and no process holds them: nothing to
    // wait for or set aside.
    if (gHeld || gHolder != 0) [[unlikely]] {
        WaitWhileChangeHeldByOther();
        if (gHeld && gOwner != me) SetAside(j);
    }
    if (!gHeld) {
        gHeld = true;
        gOwner = me;
        j.depth = 0;
        j.failed = false;
        ++gGeneration;
    }
    ++j.depth;
    fJoined = true;
}

ChangeScope::~ChangeScope() {
    if (!fJoined) return;
    JournalState& j = Journal();
    if (SetAsideIsMine(j)) {
        --j.aside.depth;
        return;
    }
    if (!gHeld || gOwner != GetCurrentProcessNumber()) return;
    if (--j.depth > 0) return;
    EndChange(j.failed);
}

void ChangeScope::Fail() {
    if (!fJoined) return;
    JournalState& j = Journal();
    if (SetAsideIsMine(j)) {
        j.aside.failed = true;
    } else if (gHeld) {
        j.failed = true;
    }
}

bool ChangeScope::Failed() const {
    if (!fJoined) return false;
    const JournalState& j = Journal();
    return SetAsideIsMine(j) ? j.aside.failed : gHeld && j.failed;
}


bool ChangeHeldByOther() {
    const uint16_t me = GetCurrentProcessNumber();
    return (gHeld && gOwner != me) || (gHolder != 0 && gHolder != me);
}

ChangeHold::ChangeHold() {
    assert(GetCurrentProcessNumber() != 0 && gHolder == 0);
    WaitWhileChangeHeldByOther();
    gHolder = GetCurrentProcessNumber();
}

ChangeHold::~ChangeHold() {
    if (gHolder == GetCurrentProcessNumber()) gHolder = 0;
}

uint16_t ChangeHolder() { return gHolder; }

void WaitWhileChangeHeldByOther() {
    if (GetCurrentProcessNumber() == 0) return;
    while (ChangeHeldByOther()) YieldAbsolute();
}

namespace {
// Apart from the common step, which then saves no registers.
[[gnu::noinline]] ChangeStep& NewStepGrowing(std::vector<ChangeStep>& steps) { return steps.emplace_back(); }

ChangeStep& NewStep(std::vector<ChangeStep>& steps) {
    if (steps.size() == steps.capacity()) [[unlikely]]
        return NewStepGrowing(steps);
    return steps.emplace_back();
}
}  // namespace

ChangeStep& NewUndoStep() { return NewStep(Journal().undo); }

ChangeStep& NewReleaseStep() { return NewStep(Journal().release); }

void DropChangeOf(uint16_t process) {
    if (gHolder == process) gHolder = 0;
    JournalState& j = Journal();
    if (j.aside.held && j.aside.owner == process) {
        // Put back once the main fiber's change, inside it, has ended.
        j.aside.depth = 0;
        j.aside.failed = true;
    }
    if (gHeld && gOwner == process) EndChange(true);
}

void ResetChangeJournal() {
    Journal() = JournalState{};
    gHeld = false;
    gOwner = 0;
    gHolder = 0;
    // Marks of an earlier change never match a later one: the count goes on.
}
