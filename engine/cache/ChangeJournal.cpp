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

struct JournalState {
    int32_t depth = 0;
    bool failed = false;
    std::vector<ChangeStep> undo;
    std::vector<ChangeStep> release;
};

JournalState& Journal() {
    static JournalState state;
    return state;
}

// Ends the outermost change: back or kept, and the database free again.
// The lists keep their room for the next change.
void EndChange(bool putBack) {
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
    if (putBack)
        for (auto step = undo.rbegin(); step != undo.rend(); ++step) step->run(step->bytes);
    else
        for (ChangeStep& step : release) step.run(step.bytes);
    undo.clear();
    release.clear();
    if (j.undo.empty()) j.undo.swap(undo);
    if (j.release.empty()) j.release.swap(release);
}

}  // namespace

ChangeScope::ChangeScope(bool noted) {
    if (!noted) return;
    JournalState& j = Journal();
    const uint16_t me = GetCurrentProcessNumber();
    WaitWhileChangeHeldByOther();
    // The main fiber cannot wait for a process: its change goes unnoted.
    if (gHeld && gOwner != me) return;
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
    if (!gHeld || gOwner != GetCurrentProcessNumber()) return;
    if (--j.depth > 0) return;
    EndChange(j.failed);
}

void ChangeScope::Fail() {
    if (fJoined && gHeld) Journal().failed = true;
}

bool ChangeScope::Failed() const { return fJoined && gHeld && Journal().failed; }

namespace {
uint16_t gHolder = 0;
}  // namespace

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

void NoteUndoStep(const ChangeStep& step) { Journal().undo.push_back(step); }

void NoteReleaseStep(const ChangeStep& step) { Journal().release.push_back(step); }

void DropChangeOf(uint16_t process) {
    if (gHolder == process) gHolder = 0;
    if (gHeld && gOwner == process) EndChange(true);
}

void ResetChangeJournal() {
    Journal() = JournalState{};
    gHeld = false;
    gOwner = 0;
    gHolder = 0;
    // Marks of an earlier change never match a later one: the count goes on.
}
