// Installs the selections' parts of the table entries.
#include "engine/selection/SelectionStart.h"

#include "engine/records/CurrentRecord.h"
#include "engine/records/RecordLanguageHooks.h"
#include "engine/records/TableEntries.h"
#include "engine/selection/ACVCritArray.h"
#include "engine/selection/Aggregates.h"
#include "engine/selection/EngineStop.h"
#include "engine/selection/NamedSelections.h"
#include "engine/selection/RecordSets.h"
#include "engine/selection/SelectionFiles.h"
#include "engine/selection/Selections.h"
#include "engine/selection/UserSets.h"

namespace {

// Ties the selections, sets and named selections to the life of the table entries through the
// record state hooks. StartSelections starts the entries and then adds its functions to the hooks,
// while ResetSelectionState installs the same functions, resets each part and ends with blank
// hooks. The lists are emptied after their handles are disposed, so a second release finds nothing
// to free.
void ReleaseRecordStateLists(ProcessRecordLists& lists) {
    DisposeSetList(&lists.namedSets);
    DisposeSetList(&lists.companionSets);
    DisposeNamedSelectionList(&lists.namedSelections, false);
    if (lists.printAccumulators) mac::DisposeHandle(lists.printAccumulators);
    if (lists.breakAccumulators) mac::DisposeHandle(lists.breakAccumulators);
    if (lists.breakLevelBlock) mac::DisposeHandle(lists.breakLevelBlock);
    lists = ProcessRecordLists{};
}

VUserSet* NewTableUserSet(int16_t table) { return new VUserSet(table); }
void DisposeTableUserSet(VUserSet* set) { set->Release(); }

}  // namespace

void StartSelections() {
    StartTableEntries();
    // Starts from the hooks in force, so entries set elsewhere, such as transactionRecord, survive
    // the install.
    RecordStateHooks h = GetRecordStateHooks();
    h.releaseSelection = ReleaseSelectionStorage;
    h.releaseProcessLists = ReleaseRecordStateLists;
    h.newUserSet = NewTableUserSet;
    h.disposeUserSet = DisposeTableUserSet;
    SetRecordStateHooks(h);
}

void ResetSelectionState() {
    RecordStateHooks h = GetRecordStateHooks();
    h.releaseSelection = ReleaseSelectionStorage;
    h.releaseProcessLists = ReleaseRecordStateLists;
    h.newUserSet = NewTableUserSet;
    h.disposeUserSet = DisposeTableUserSet;
    SetRecordStateHooks(h);
    // Comes after the install above, because entries that go release their selections and lists
    // through those hooks.
    ResetTableEntries();
    ResetRecordSets();
    ResetNamedSelections();
    ResetSelections();
    ResetAggregates();
    ResetEngineStop();
    ResetCurrentRecords();
    ResetRecordLanguageHooks();
    ResetCritArrayHooks();
    // Has to stay last: it drops every hook, including those not set here.
    SetRecordStateHooks(RecordStateHooks{});
}
