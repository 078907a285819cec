// The purge's page-out of selections (see SelectionPageOut.h).
#include "engine/selection/SelectionPageOut.h"

#include <algorithm>
#include <cstring>

#include "engine/cache/CacheZone.h"
#include "engine/process/ProcessRecords.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/TableEntries.h"
#include "engine/selection/SelectionFiles.h"
#include "engine/selection/Selections.h"

namespace {

// Frees cache memory by letting go of selection storage that the swap files can give back.
// PageOutSelections makes each live process current in turn, and PageOutEntries goes over its
// tables, first for loaded pages and then, where allowed, for a plain selection to make paged. The
// running total is shared by all the steps and ends them once it reaches the bytes wanted. Block
// sizes are the larger of the physical and the logical size.
int64_t BlockBytes(Handle h) { return std::max<int64_t>(GetCacheBlockPhysicalSize(h), RecordBlockSize(h)); }

bool PageModified(Handle page) {
    int32_t word = 0;
    // The word after the page's numbers is its changed mark, set by SetSelectedRecordNumber and
    // cleared by WriteChangedPages.
    std::memcpy(&word, CacheHandleData(page) + kPageFileBytes, 4);
    return word != 0;
}

// The loaded pages of a paged selection: the changed ones written, then
// every one written let go.
int64_t ReleasePages(TableSelectionEntry& e, int16_t table, int64_t wanted) {
    // A page whose write failed keeps its mark, so the loop below passes over it and its numbers
    // stay in memory.
    WriteChangedPages(e, table);
    int64_t released = 0;
    for (int32_t p = 0, n = PageTableEntries(e.selection); p < n && released < wanted; ++p) {
        const Handle page = PageAt(e.selection, p);
        if (page == 0 || PageModified(page)) continue;
        released += BlockBytes(page);
        DisposeRecordBlock(page);
        // The empty slot makes SelectionPage read the page from the file again; the old handle
        // left here would be used after its disposal.
        SetPageAt(e.selection, p, 0);
    }
    return released;
}

// A plain selection above one page becomes paged; the bytes it gave back.
int64_t MakePaged(TableSelectionEntry& e, int16_t table) {
    const int64_t before = BlockBytes(e.selection);
    if (GetSelectionFileHooks().swapSelectionToFile(table, -1) != 0 || !e.paged) return 0;
    // A result of 0 sends PageOutEntries on to the next table, even if this selection is now
    // paged.
    return std::max<int64_t>(before - BlockBytes(e.selection), 0);
}

// The walk over one process's entries; true when a selection was made
// paged, which ends the step.
bool PageOutEntries(bool mayMakePaged, int64_t wanted, int64_t* released) {
    const int16_t tables = StateTableCount();
    for (int16_t t = 1; t <= tables && *released < wanted; ++t) {
        TableSelectionEntry* e = ExistingTableEntry(t);
        // SelResizeOne sets resizing while it replaces the storage, which must not change under
        // it.
        if (e == nullptr || e->resizing || e->selection == 0 || !e->paged) continue;
        *released += ReleasePages(*e, t, wanted - *released);
    }
    if (!mayMakePaged) return false;
    for (int16_t t = 1; t <= tables && *released < wanted; ++t) {
        TableSelectionEntry* e = ExistingTableEntry(t);
        if (e == nullptr || e->resizing || e->selection == 0 || e->paged || e->bitTable ||
            e->recordCount <= kPagePositions)
            continue;
        const int64_t got = MakePaged(*e, t);
        if (got > 0) {
            *released += got;
            return true;
        }
    }
    return false;
}

}  // namespace

int32_t PageOutSelections(int32_t wanted) {
    if (wanted <= 0 || BorrowedContexts()) return 0;
    taskuser* const running = CurrentProcessRecord();
    const uint32_t runningContexts = CurrentRecordContexts();
    int64_t released = 0;
    // While this is set, a nested call returns 0 at the top, so the contexts saved above are the
    // running process's own.
    SetBorrowedContexts(true);
    for (int16_t slot = 1, count = GetProcessRecordCount(); slot <= count && released < wanted; ++slot) {
        auto* record = dynamic_cast<taskuser*>(GetProcessRecordBySlot(slot));
        if (record == nullptr || record->ended || !record->inUse || record->recordContexts == 0) continue;
        SetCurrentProcessRecord(record);
        SetCurrentRecordContexts(record->recordContexts);
        // Leaves the walk over the processes too, so one call makes at most one selection count as
        // newly paged.
        if (PageOutEntries(record != running, wanted, &released)) break;
    }
    SetCurrentProcessRecord(running);
    SetCurrentRecordContexts(runningContexts);
    SetBorrowedContexts(false);
    return released > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(released);
}
