// Named selections and their lists.
#include "engine/selection/NamedSelections.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/cache/CacheZone.h"
#include "engine/process/Scheduler.h"
#include "engine/records/CurrentRecord.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/RecordLanguageHooks.h"
#include "engine/records/TableEntries.h"
#include "engine/selection/BitTables.h"
#include "engine/selection/RecordSets.h"
#include "engine/selection/SelectionFiles.h"
#include "engine/selection/Selections.h"
#include "toolbox/system/memory/CheckedMemory.h"

namespace {

// Keeps selections under names in linked lists, one for each process and one shared by all, and
// carries them to and from a table's current selection. A named selection is a small handle
// holding a fixed record, whose storage is either a data block or a file on disk. Records are read
// as copies, so a change counts only once it is written back. The makers first clear the same
// name, then build the record and its storage, and link it last, so a half-built one is never
// found. Use replaces the table's selection and consumes a record that was cut.
Handle gInterprocessSelections = 0;

// Writes the whole record back over the handle's data. The handle must already hold a full record,
// since the size is tested only in ReadNamedSelection.
void WriteNamedSelection(Handle h, const NamedSelectionRecord& r) { std::memcpy(CacheHandleData(h), &r, sizeof r); }

// Gives the address of the list head, not its value, so callers can change the head. Null comes
// back only for the process list, when there are no current process lists.
Handle* SelectionListOf(bool interprocess) {
    if (interprocess) return &gInterprocessSelections;
    ProcessRecordLists* l = CurrentProcessLists();
    return l ? &l->namedSelections : nullptr;
}

// The record comes back unlinked, and the caller must link or dispose it. Names longer than
// kMaxSetNameLength are cut. Link, count, position, data and onDisk start at zero, so a record
// given up early owns no storage.
Handle NewNamedSelectionRecord(const uint8_t* name, int16_t table, bool moved) {
    Handle h = mac::NewHandleClear(int32_t(sizeof(NamedSelectionRecord)));
    if (!h) return 0;
    NamedSelectionRecord r{};
    r.name[0] = std::min<uint8_t>(name[0], kMaxSetNameLength);
    std::memcpy(r.name + 1, name + 1, r.name[0]);
    r.table = table;
    r.moved = moved ? 1 : 0;
    WriteNamedSelection(h, r);
    return h;
}

// The name alone picks the list. The old head is written into the record before the head moves, so
// the rest of the chain stays reachable.
void LinkNamedSelection(Handle h) {
    NamedSelectionRecord r = ReadNamedSelection(h);
    Handle* head = SelectionListOf(IsInterprocessName(r.name));
    if (!head) return;
    r.next = *head;
    WriteNamedSelection(h, r);
    *head = h;
}

// ClearNamedSelection records an error when the name does not exist, which is normal just before a
// name is first made. The error is therefore wiped, together with any error recorded earlier.
void ClearNamedSelectionQuietly(const uint8_t* name) {
    ClearNamedSelection(name);
    RecordErrors().lastError = 0;
}

// A copy of a block in a new selection block of at least bytes.
Handle CopySelectionBlock(Handle source, int32_t bytes, int32_t copied) {
    // The block is zeroed first, so the bytes past those copied read as zero. The source must hold
    // at least the copied bytes, and they must fit in the new block.
    Handle h = NewRecordBlock(bytes, kSelectionBlockKind);
    if (!h) return 0;
    std::memset(CacheHandleData(h), 0, size_t(bytes));
    if (copied > 0) std::memcpy(CacheHandleData(h), CacheHandleData(source), size_t(copied));
    return h;
}

// The run of members from record 0 on, at most count of them: whole 32-bit
// words of ones, then the ones that start the next word.
int32_t SelectionLeadingFullBits(Handle bits, int32_t count) {
    const uint8_t* p = CacheHandleData(bits);
    const int32_t words = RecordBlockSize(bits) / 4;
    int32_t w = 0;
    uint32_t v = 0;
    // The walk stops at a word with a clear bit or at the word that reaches count. With count 70
    // and every member set, two full words are passed and the third gives the last six.
    while (w < words) {
        std::memcpy(&v, p + w * 4, 4);
        if (v != 0xFFFFFFFFu || (w + 1) * 32 >= count) break;
        ++w;
    }
    // When the block runs out of words, v still holds the last full word, so only the words passed
    // are counted. Ones past count are cut off by the minimum.
    const int32_t run = w < words ? w * 32 + std::countr_one(v) : w * 32;
    return std::min(run, count);
}

// The number keeps apart the files of equally named selections of different processes; 0 stands
// for the interprocess list.
int16_t NamedSelectionFileNumber(const uint8_t* name) {
    return IsInterprocessName(name) ? 0 : int16_t(GetCurrentProcessNumber());
}

}  // namespace

// A null or too small handle gives a record of zeros. Its next is 0, so a list walk ends there.
NamedSelectionRecord ReadNamedSelection(Handle h) {
    NamedSelectionRecord r{};
    if (h && GetCacheHandleSize(h) >= int32_t(sizeof r)) std::memcpy(&r, CacheHandleData(h), sizeof r);
    return r;
}

Handle FirstNamedSelectionOfList(bool interprocess) {
    Handle* head = SelectionListOf(interprocess);
    return head ? *head : Handle(0);
}

// Both names are expanded before they are compared, so the short and the long spelling of an
// interprocess name find the same entry. The interprocess answer is set even when nothing is
// found.
Handle FindNamedSelection(const uint8_t* name, bool* interprocess) {
    const bool shared = IsInterprocessName(name);
    if (interprocess) *interprocess = shared;
    Handle* head = SelectionListOf(shared);
    if (!head) return 0;
    uint8_t wanted[256];
    ExpandSetName(name, wanted);
    for (Handle h = *head; h; h = ReadNamedSelection(h).next) {
        uint8_t own[256];
        ExpandSetName(ReadNamedSelection(h).name, own);
        if (CompareRecordNames(own, wanted) == 0) return h;
    }
    return 0;
}

Handle CopyToNamedSelection(const uint8_t* name, int16_t table) {
    TableSelectionEntry* e = TableEntryOf(table);
    if (!e) return 0;
    // A paged selection is refused before the name is cleared, so an earlier selection of that
    // name survives the refusal.
    if (e->paged) {
        ReportRecordActionError(kNamedSelectionCopyAction, -108);
        return 0;
    }
    ClearNamedSelectionQuietly(name);
    // Held bits must be written before the selection block is copied, or the copy could miss them.
    // If that fails no record is made, and the common failure path below reports it.
    Handle h = WriteHeldSelectionBits(table) ? NewNamedSelectionRecord(name, table, false) : 0;
    Handle data = 0;
    if (h) {
        // A bit table is copied by its block size, because its record count says nothing about its
        // length. A plain selection takes four bytes a record, so 3 records need 12. An empty one
        // still gets a block, so a zero data handle always means failure.
        const int32_t bytes = e->bitTable ? RecordBlockSize(e->selection) : e->recordCount * 4;
        data = CopySelectionBlock(e->selection, std::max(bytes, 0), bytes);
    }
    // The record is not linked and owns no data yet, so disposing its handle is all the cleanup
    // needed.
    if (!data) {
        SetLastToolboxError(uint16_t(-108));
        ReportRecordActionError(kNamedSelectionCopyAction, -108);
        if (h) mac::DisposeHandle(h);
        return 0;
    }
    NamedSelectionRecord r = ReadNamedSelection(h);
    r.bitTable = e->bitTable;
    r.data = data;
    r.count = e->recordCount;
    r.position = e->currentPosition;
    WriteNamedSelection(h, r);
    LinkNamedSelection(h);
    return h;
}

void CutToNamedSelection(const uint8_t* name, int16_t table) {
    TableSelectionEntry* e = TableEntryOf(table);
    if (!e) return;
    // The change count rises before anything can fail, so it also rises when the cut is given up.
    ++e->selectionChanges;
    ClearNamedSelectionQuietly(name);
    Handle h = WriteHeldSelectionBits(table) ? NewNamedSelectionRecord(name, table, true) : 0;
    if (!h) {
        ReportRecordActionError(kNamedSelectionCopyAction, -108);
        return;
    }
    NamedSelectionRecord r = ReadNamedSelection(h);
    if (e->paged) {
        const SelectionFileHooks& f = GetSelectionFileHooks();
        // Changed pages go to the file and the file is closed before the rename, so the named file
        // holds the complete selection.
        WriteChangedPages(*e, table);
        f.closeSelectionFile(table);
        const int16_t number = NamedSelectionFileNumber(name);
        const int16_t error = f.renameToNamedFile(table, r.name, number);
        if (error != 0) {
            // The file stays the table's: nothing is moved.
            ReportRecordActionError(kNamedSelectionCopyAction, error);
            mac::DisposeHandle(h);
            return;
        }
        // Only the copies in memory are freed here, as the file now carries the selection. The
        // pages go first because the page table is what leads to them.
        const int32_t pages = PageTableEntries(e->selection);
        for (int32_t p = 0; p < pages; ++p) DisposeRecordBlock(PageAt(e->selection, p));
        DisposeRecordBlock(e->selection);
        r.onDisk = 1;
        r.fileVolume = e->swapVolume;
        r.fileFolder = e->swapFolder;
        r.fileNumber = number;
    } else {
        // Ownership of the block passes to the record without a copy. The table must get another
        // block below, or both would free the same one.
        r.data = e->selection;
        r.bitTable = e->bitTable;
    }
    r.count = e->recordCount;
    r.position = e->currentPosition;
    WriteNamedSelection(h, r);
    // The table is left with an empty plain selection in a block of its own.
    e->selection = NewRecordBlock(0, kSelectionBlockKind);
    e->paged = 0;
    e->bitTable = 0;
    e->recordCount = 0;
    e->currentPosition = 0;
    e->leadingCount = -1;
    LinkNamedSelection(h);
}

int16_t UseNamedSelection(const uint8_t* name) {
    Handle h = FindNamedSelection(name, nullptr);
    if (!h) {
        ReportRecordActionError(kNamedSelectionUseAction, kNoSuchNamedSelection);
        return -1;
    }
    NamedSelectionRecord r = ReadNamedSelection(h);
    const int16_t table = r.table;
    TableSelectionEntry* e = TableEntryOf(table);
    if (!e) return -1;
    // The old selection is dropped before the new one is ready. A failure after this point leaves
    // the table with an empty selection, not with its former one.
    ResizeSelection(table, 0);
    DisposeRecordBlock(e->selection);
    e->selection = 0;
    bool ok = true;
    int16_t error = -108;
    if (r.onDisk) {
        error = GetSelectionFileHooks().renameFromNamedFile(table, r.name, r.fileNumber);
        // One entry more than the full pages is always made, so an empty selection has one and a
        // count of exactly two pages has three. The entries start at zero because no page is in
        // memory yet.
        const int32_t pages = r.count / kPagePositions + 1;
        Handle pageTable = error == 0 ? NewRecordBlock(pages * 4, kSelectionBlockKind) : 0;
        ok = pageTable != 0;
        if (ok) {
            std::memset(CacheHandleData(pageTable), 0, size_t(pages) * 4);
            e->selection = pageTable;
            e->paged = 1;
            e->swapVolume = r.fileVolume;
            e->swapFolder = r.fileFolder;
        }
    } else if (r.bitTable) {
        // A cut selection hands over its block, while a copied one is duplicated so that it can be
        // used again.
        e->selection =
            r.moved ? Handle(r.data) : CopySelectionBlock(r.data, RecordBlockSize(r.data), RecordBlockSize(r.data));
        ok = e->selection != 0;
        if (ok) {
            e->bitTable = 1;
            // The run of leading members is counted anew from the bits, because the record does
            // not keep it.
            e->leadingCount = SelectionLeadingFullBits(e->selection, r.count);
        }
    } else {
        e->selection = r.moved ? Handle(r.data) : CopySelectionBlock(r.data, PlainSelectionBytes(r.count), r.count * 4);
        // An empty selection may go without a block; one is made below.
        ok = e->selection != 0 || r.count == 0;
    }
    if (!ok) {
        ReportRecordActionError(kNamedSelectionUseAction, error);
        if (!e->selection) e->selection = NewRecordBlock(0, kSelectionBlockKind);
        return -1;
    }
    if (!e->selection) e->selection = NewRecordBlock(0, kSelectionBlockKind);
    e->recordCount = r.count;
    e->currentPosition = r.position;
    ++e->selectionChanges;
    // An empty selection has position 0 and count 0, which fails this test, so the table's record
    // is unloaded instead of replaced.
    if (r.position >= 0 && r.position < r.count) {
        LoadRecordAsCurrent(GetSelectedRecordNumber(r.position, table), table, false, false, 0, 0, 0);
    } else {
        UnloadCurrentRecord(table);
    }
    // The table now owns the block or the file. The record must forget both before it is cleared,
    // since clearing frees the block and deletes the file it still names.
    if (r.moved) {
        r.data = 0;
        r.onDisk = 0;
        WriteNamedSelection(h, r);
        // The error left by loading the record is what the caller should see, so it is kept across
        // the clearing.
        const int16_t saved = RecordErrors().lastError;
        ClearNamedSelection(name);
        RecordErrors().lastError = saved;
    }
    return table;
}

void ClearNamedSelection(const uint8_t* name) {
    bool interprocess = false;
    Handle h = FindNamedSelection(name, &interprocess);
    if (!h) {
        RecordErrors().lastError = kNamedSelectionNotFound;
        return;
    }
    Handle* head = SelectionListOf(interprocess);
    // The link to the next record is the first field, so a record's data can be used as a link
    // just like the head. This depends on next staying at offset 0.
    Handle* link = head;
    while (*link && *link != h) link = reinterpret_cast<Handle*>(CacheHandleData(*link));
    if (*link == h) *link = ReadNamedSelection(h).next;
    DisposeNamedSelection(h, interprocess);
    mac::DisposeHandle(h);
}

// Frees the storage but not the record's handle, which the caller disposes. Data and onDisk are
// written back as zero, so a second call would free nothing.
void DisposeNamedSelection(Handle h, bool /*interprocess*/) {
    NamedSelectionRecord r = ReadNamedSelection(h);
    if (r.data) DisposeRecordBlock(r.data);
    if (r.onDisk) GetSelectionFileHooks().deleteNamedFile(r.fileVolume, r.fileFolder, r.name, r.fileNumber);
    r.data = 0;
    r.onDisk = 0;
    WriteNamedSelection(h, r);
}

void MakeNamedSelectionFromNumbers(int16_t table, const uint8_t* name, int32_t count, const int32_t* numbers) {
    ClearNamedSelectionQuietly(name);
    // The record is marked as not moved, so each use copies the numbers and the name stays.
    Handle h = NewNamedSelectionRecord(name, table, false);
    Handle data = h ? NewRecordBlock(std::max(count, 0) * 4, kSelectionBlockKind) : 0;
    if (!data) {
        ReportRecordActionError(kNamedSelectionCopyAction, -108);
        if (h) mac::DisposeHandle(h);
        return;
    }
    if (count > 0) std::memcpy(CacheHandleData(data), numbers, size_t(count) * 4);
    NamedSelectionRecord r = ReadNamedSelection(h);
    r.data = data;
    r.count = count;
    WriteNamedSelection(h, r);
    LinkNamedSelection(h);
}

Handle GetSelectionRecordNumbers(int16_t table, const uint8_t* name) {
    NamedSelectionRecord r{};
    TableSelectionEntry* e = nullptr;
    // Both sources are brought into r, so the code below serves either. For a named selection the
    // table asked for is replaced by its own, and e stays null.
    if (name && name[0] > 0) {
        Handle h = FindNamedSelection(name, nullptr);
        if (!h) {
            SetLastToolboxError(uint16_t(kNoSuchNamedSelection));
            return 0;
        }
        r = ReadNamedSelection(h);
        table = r.table;
    } else {
        e = TableEntryOf(table);
        if (!e) return 0;
        if (!WriteHeldSelectionBits(table)) {
            SetLastToolboxError(uint16_t(-108));
            return 0;
        }
        r.count = e->recordCount;
        r.bitTable = e->bitTable;
        r.data = e->selection;
    }
    // The caller owns the handle returned.
    Handle out = mac::NewHandle(std::max(int32_t(r.count), 0) * 4);
    if (!out) {
        SetLastToolboxError(uint16_t(-108));
        return 0;
    }
    uint8_t* o = CacheHandleData(out);
    // This test comes first because a paged table's selection block holds page handles, not record
    // numbers. The numbers are then fetched one at a time.
    if (e && e->paged) {
        for (int32_t i = 0; i < r.count; ++i) {
            const int32_t n = GetSelectedRecordNumber(i, table);
            std::memcpy(o + i * 4, &n, 4);
        }
    } else if (r.onDisk) {
        GetSelectionFileHooks().readNamedFile(r.fileVolume, r.fileFolder, r.name, r.fileNumber, o, r.count * 4);
    } else if (r.bitTable) {
        // The block may be larger than the table needs, so bits past the table's count are left
        // out. For a block of 100 bytes and a table of 790 bits, 790 are scanned, not 800. The
        // product is formed in 64 bits so that a large block cannot overflow it.
        const int32_t bits = std::min<int64_t>(int64_t(RecordBlockSize(r.data)) * 8, TableBitCount(table));
        bittable::ListMembers(CacheHandleData(r.data), 0, bits, reinterpret_cast<uint32_t*>(o), r.count, nullptr);
    } else if (r.count > 0) {
        std::memcpy(o, CacheHandleData(r.data), size_t(r.count) * 4);
    }
    return out;
}

void DisposeNamedSelectionList(Handle* head, bool interprocess) {
    for (Handle h = *head; h;) {
        // The link must be read before the handle that holds it is disposed.
        const Handle next = ReadNamedSelection(h).next;
        DisposeNamedSelection(h, interprocess);
        mac::DisposeHandle(h);
        h = next;
    }
    *head = 0;
}

// Only the interprocess list is emptied; the lists of the processes are left alone.
void ResetNamedSelections() { DisposeNamedSelectionList(&gInterprocessSelections, true); }
