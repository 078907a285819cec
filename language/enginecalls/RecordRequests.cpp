// The record, selection and set requests: a table's current record and
// selection in the calling process, moved and changed as the language's own
// record commands do, over the engine's per-process table entries. The
// error word is cleared before the work and copied into Error after it.
#include "language/enginecalls/RecordRequests.h"

#include <cstring>

#include "engine/objects/EngineBlock.h"
#include "engine/records/CurrentRecord.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/RecordImages.h"
#include "engine/records/TableEntries.h"
#include "engine/selection/RecordSets.h"
#include "engine/selection/Selections.h"
#include "language/enginecalls/EngineCallFamilies.h"
#include "language/values/RuntimeErrors.h"

namespace {

// Routes a numbered request to a handler that works on one table's selection entry and answers
// through the engine block. RunRecordRequest finds the entry, lets the set requests put their
// service's code straight into the block, and runs the others between clearing the pending error
// word and copying it out. The handlers share currentPosition, which counts from 0, equals
// recordCount past the end and is kBeforeSelection ahead of the start. Next, previous and go-to
// set the position first and then call MoveTail to load what is there. Saving, deleting and
// packing go through the installed hooks.
RecordRequestHooks gRecordHooks;

// While recordCount stays below this value, a test such as currentPosition < recordCount is also
// false before the selection; code that must tell the two ends apart compares with it explicitly.
constexpr int32_t kBeforeSelection = 17000000;
constexpr int16_t kPositionOutOfRange = 4002;
constexpr int16_t kNoWritePath = -1;
constexpr int16_t kRecordMemoryError = -108;

// The record at a position becomes current (none outside the selection).
void SetCurrentRecord(int32_t record, int16_t table) {
    if (record >= 0)
        LoadRecordAsCurrent(record, table, false, false, 0, 0, 0);
    else
        UnloadCurrentRecord(table);
}

// The moving requests' tail: the record at the position, then the
// relations the caller asked for.
void MoveTail(TableSelectionEntry& e, int16_t table, const EngineBlock& b) {
    SetCurrentRecord(GetSelectedRecordNumber(e.currentPosition, table), table);
    // This call names no record but passes kKeepCurrentRecord, so the line above must already have
    // settled which record is current.
    if (b.manyToOne || b.oneToMany) LoadRecordAsCurrent(kKeepCurrentRecord, table, b.manyToOne, b.oneToMany, 0, 0, 0);
}

void NextRecord(TableSelectionEntry& e, int16_t table, const EngineBlock& b) {
    // Starting at -1 lets the increment below land on 0, the first record. In an empty selection
    // -1 < 0 also holds, and the resulting 0 equals recordCount, which reads as past the end.
    if (e.currentPosition == kBeforeSelection) e.currentPosition = -1;
    // With three records, position 2 moves to 3 and further calls stay at 3.
    if (e.currentPosition < e.recordCount) ++e.currentPosition;
    MoveTail(e, table, b);
}

void PreviousRecord(TableSelectionEntry& e, int16_t table, const EngineBlock& b) {
    if (e.currentPosition <= 0)
        e.currentPosition = kBeforeSelection;
    else
        --e.currentPosition;
    MoveTail(e, table, b);
}

void GotoSelectedRecord(TableSelectionEntry& e, int16_t table, const EngineBlock& b) {
    // Here recordNumber is a position in the selection, not a record's own number as in request
    // 96. With five records 0 to 4 are accepted; a refusal leaves position and current record
    // untouched.
    if (b.recordNumber < 0 || b.recordNumber >= e.recordCount) {
        lang::SetPendingRuntimeError(kPositionOutOfRange);
        return;
    }
    e.currentPosition = b.recordNumber;
    MoveTail(e, table, b);
}

void DeleteSelection(TableSelectionEntry& e, int16_t table) {
    UpdateLockedSet(table, nullptr, 0);
    const int32_t count = e.recordCount;
    int16_t failure = 0;
    // The loop walks positions forward over a fixed count, which works because the selection is
    // resized only after it.
    for (int32_t position = 0; position < count; ++position) {
        const int32_t record = GetSelectedRecordNumber(position, table);
        if (record < 0) continue;
        const int16_t code = gRecordHooks.deleteRecord ? gRecordHooks.deleteRecord(table, record) : kNoWritePath;
        // The first failure is kept and the remaining records are still tried: codes 0, -5, 0, -7
        // leave failure at -5.
        if (code != 0 && failure == 0) failure = code;
    }
    // A selection whose records could not be deleted is kept, so that no
    // record silently leaves the caller's view.
    if (failure != 0) {
        // An error already pending takes precedence over the hook's return code.
        if (lang::PendingRuntimeError() == 0) lang::SetPendingRuntimeError(failure);
        return;
    }
    UnloadCurrentRecord(table);
    // Position 0 with no records makes requests 15 and 16 both answer 1.
    e.currentPosition = 0;
    ResizeSelection(table, 0);
}

void SaveRecord(TableSelectionEntry& e, int16_t table) {
    const int16_t code = gRecordHooks.saveRecord ? gRecordHooks.saveRecord(table) : kNoWritePath;
    if (code != 0) {
        if (lang::PendingRuntimeError() == 0) lang::SetPendingRuntimeError(code);
        return;
    }
    ++e.recordChanges;
}

void GetPackedRecord(TableSelectionEntry& e, int16_t table, EngineBlock& b) {
    // With no record loaded the answer is handle 0 and no error.
    b.handle = 0;
    if (!e.loaded || !e.recordBuffer) return;
    // Preset so that an absent hook reports kNoWritePath; a hook that returns no handle and sets
    // the error to 0 is reported as kRecordMemoryError instead.
    int16_t error = kNoWritePath;
    const Handle packed = gRecordHooks.packRecord ? gRecordHooks.packRecord(table, &error) : Handle(0);
    if (!packed) {
        lang::SetPendingRuntimeError(error != 0 ? error : kRecordMemoryError);
        return;
    }
    b.handle = packed;
}

// The stored form is unpacked through the engine's image reader, which
// reads an image block (its prefix, then the image).
void SetPackedRecord(TableSelectionEntry& e, int16_t table, const EngineBlock& b) {
    const Handle packed = b.handle;
    if (packed == 0) return;
    if (!mac::IsValidHandle(packed)) {
        lang::SetPendingRuntimeError(kNoWritePath);
        return;
    }
    const Handle definitions = StateTableDefinitions(table);
    // With no record loaded, a new one is started to receive the unpacked data.
    if (!e.loaded) {
        LoadRecordAsCurrent(kNewRecord, table, false, false, 0, 0, 0);
        if (e.recordBuffer) ClearRecentChangeBits(e.recordBuffer);
    }
    const int32_t size = mac::GetHandleSize(packed);
    // The block is the packed data behind a zeroed prefix: 100 packed bytes take 100 +
    // kRecordImagePrefix. The caller's handle is only read, so it stays as it was.
    Handle block = mac::NewHandleClear(size + kRecordImagePrefix);
    if (!block) {
        lang::SetPendingRuntimeError(kRecordMemoryError);
        return;
    }
    std::memcpy(mac::HandleData(block) + kRecordImagePrefix, mac::HandleData(packed), size_t(size));
    // The image cursor is shared engine state. It is saved so that a read already under way can
    // resume, and restored before the block is disposed of, so it is not left pointing at freed
    // memory.
    const RecordImageCursor saved = CurrentRecordImage();
    SetCurrentRecordImage(block, size + kRecordImagePrefix);
    Handle unpacked = 0;
    UnpackRecordImage(definitions, &unpacked, e.currentRecord, table);
    CurrentRecordImage() = saved;
    mac::DisposeHandle(block);
    if (unpacked) {
        // The old buffer is released only once its replacement exists.
        if (e.recordBuffer) DisposeRecord(definitions, e.recordBuffer);
        e.recordBuffer = unpacked;
    }
    if (e.recordBuffer) MarkAllFieldsChanged(definitions, e.recordBuffer);
    e.modified = 1;
}

// The name of a set request, cut to what a set name holds.
void SetName(const EngineBlock& b, uint8_t* out) {
    const uint8_t length = b.name[0] > kMaxSetNameLength ? uint8_t(kMaxSetNameLength) : b.name[0];
    out[0] = length;
    // The characters go in after the length byte with no terminator, so the buffer needs
    // kMaxSetNameLength + 1 bytes.
    std::memcpy(out + 1, b.name + 1, length);
}

void UseSet(TableSelectionEntry& e, int16_t table, EngineBlock& b) {
    uint8_t name[kMaxSetNameLength + 1];
    SetName(b, name);
    int16_t setTable = 0;
    int32_t position = 0;
    const int16_t code = UseNamedSet(name, &setTable, &position);
    b.error = code;
    // A set that belongs to another table leaves this entry's position and current record alone.
    if (code != 0 || setTable != table) return;
    e.currentPosition = position;
    MoveTail(e, table, b);
}

// The set requests answer the set service's code.
bool RunSetRequest(int16_t request, TableSelectionEntry& e, int16_t table, EngineBlock& b) {
    uint8_t name[kMaxSetNameLength + 1];
    SetName(b, name);
    switch (request) {
        case 28: b.error = CreateSetFromSelection(name, table, e.currentPosition); return true;
        case 29: UseSet(e, table, b); return true;
        case 75: b.error = CreateEmptySet(name, table); return true;
        case 76:
            // The delete call's outcome is not examined here, so a missing set has to be detected
            // beforehand.
            if (!FindNamedSet(name)) {
                b.error = kNoSuchSet;
                return true;
            }
            DeleteNamedSet(name);
            return true;
        default: return false;
    }
}

void GotoRecord(TableSelectionEntry& e, int16_t table, const EngineBlock& b) {
    e.currentPosition = 0;
    int32_t size = 0;
    // The range test must come first, so that the address lookup is not made for a number outside
    // the table's slots. A negative address is refused too.
    if (b.recordNumber >= 0 && b.recordNumber < TableSlotCount(table) &&
        GetRecordAddress(b.recordNumber, table, &size) >= 0) {
        SelectOneRecord(table, b.recordNumber);
    } else {
        lang::SetPendingRuntimeError(kPositionOutOfRange);
    }
    // After a refusal this loads the first record of the selection as it stood; an empty selection
    // loads nothing.
    if (e.currentPosition < e.recordCount) SetCurrentRecord(GetSelectedRecordNumber(0, table), table);
}

bool RunEntryRequest(int16_t request, TableSelectionEntry& e, int16_t table, EngineBlock& b) {
    switch (request) {
        case 1: LoadRecordAsCurrent(kNewRecord, table, b.manyToOne, b.oneToMany, 0, 0, 0); return true;
        case 2: SaveRecord(e, table); return true;
        case 3: NextRecord(e, table, b); return true;
        case 4: PreviousRecord(e, table, b); return true;
        case 5: GotoSelectedRecord(e, table, b); return true;
        case 6: b.param1 = e.recordCount; return true;
        case 7: DeleteSelection(e, table); return true;
        case 8:
            e.currentPosition = 0;
            MoveTail(e, table, b);
            return true;
        case 15: b.param1 = (e.currentPosition == kBeforeSelection || e.recordCount == 0) ? 1 : 0; return true;
        case 16:
            // kBeforeSelection is numerically large and would pass the first test, so it is
            // excluded by name.
            b.param1 = (e.currentPosition >= e.recordCount && e.currentPosition != kBeforeSelection) ? 1 : 0;
            return true;
        case 26: GetPackedRecord(e, table, b); return true;
        case 27: SetPackedRecord(e, table, b); return true;
        case 40: b.param1 = (e.loaded && e.lockedElsewhere) ? 1 : 0; return true;
        // Only the value 1 turns the flag on; anything else clears it.
        case 41: e.readOnlyLoad = b.param1 == 1 ? 1 : 0; return true;
        case 42:
            if (e.currentPosition < e.recordCount)
                LoadRecordAsCurrent(GetSelectedRecordNumber(e.currentPosition, table), table, false, false, 0, 0, 0);
            return true;
        case 43:
        case 44:
            // Request 43 asks for the many-to-one relations and 44 for the one-to-many ones, in
            // the argument order MoveTail uses.
            if (e.loaded) LoadRecordAsCurrent(kKeepCurrentRecord, table, request == 43, request == 44, 0, 0, 0);
            return true;
        case 51: b.param1 = e.currentPosition; return true;
        case 73: b.recordNumber = e.currentRecord; return true;
        case 74:
            // A negative current record has nothing to add, and the request ends without an error.
            if (e.currentRecord >= 0) {
                uint8_t name[kMaxSetNameLength + 1];
                SetName(b, name);
                const int16_t code = ChangeSetMembership(name, table, true);
                if (code != 0) lang::SetPendingRuntimeError(code);
            }
            return true;
        case 96: GotoRecord(e, table, b); return true;
        default: return false;
    }
}

}  // namespace

bool RunRecordRequest(int16_t request, EngineBlock& b) {
    const int16_t table = b.tableNumber;
    TableSelectionEntry* e = TableEntryOf(table);
    if (!e) {
        b.error = kRecordMemoryError;
        return true;
    }
    // These put their code into b.error themselves; going through the path below would overwrite
    // it with the pending error word.
    if (request == 28 || request == 29 || request == 75 || request == 76) return RunSetRequest(request, *e, table, b);
    lang::ClearPendingRuntimeError();
    if (!RunEntryRequest(request, *e, table, b)) return false;
    b.error = lang::PendingRuntimeError();
    return true;
}

void SetRecordRequestHooks(const RecordRequestHooks& hooks) { gRecordHooks = hooks; }
const RecordRequestHooks& GetRecordRequestHooks() { return gRecordHooks; }
