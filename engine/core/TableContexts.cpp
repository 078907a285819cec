// Table context maintenance (see TableContexts.h).
#include "engine/core/TableContexts.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "engine/core/DataSegmentIO.h"
#include "engine/core/StructureEpoch.h"
#include "engine/process/ProcessRecords.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/SystemLayer.h"
#include "toolbox/system/memory/CheckedMemory.h"

namespace {

// Keeps each process's table contexts in step with the field definitions. A context is a block
// with one entry per field, and a sub-table field's entry holds the handle of a child context, so
// contexts and definitions form parallel trees that are walked together to a depth of 64.
// Definitions and contexts are found through the hooks, which must be set for the walks to find
// tables. The rest works on the same blocks: sort lists, searches for a sub-table's parent, the
// spreading of table marks, and the counters and stamp in the data file's table directory.
int16_t NoTables() { return 0; }
Handle NoDefinitions(int16_t) { return 0; }
bool NoTableContext(int16_t, TableContextFields*) { return false; }
Handle NoStructureContext(Handle, const uint8_t*) { return 0; }
int16_t NoDataFileError() { return 0; }

constexpr TableContextHooks kDefaultTableContextHooks{NoTables, NoDefinitions, NoTableContext, NoStructureContext,
                                                      NoDataFileError};
// No member is ever null, since SetTableContextHooks fills gaps from the defaults; the code below
// therefore calls them without a test.
TableContextHooks gTableContextHooks = kDefaultTableContextHooks;

// Deep enough for any structure the engine builds; a cycle of sub-table
// definitions stops here instead of exhausting the stack.
constexpr int32_t kMaxSubtableDepth = 64;

// Field counts and fields read within the block, whatever the count says.
int32_t DefsFieldCount(Handle defs) {
    const int32_t size = mac::GetHandleSize(defs);
    if (size < kDefsFieldsOffset) return 0;
    const auto stated = int16_t(mac::LoadLE16(mac::HandleData(defs) + kDefsFieldCountOffset));
    // A stated count of 10 in a block with room for 7 fields gives 7, and a negative count gives
    // 0, so loops up to this count stay inside the block.
    return std::clamp<int32_t>(stated, 0, (size - kDefsFieldsOffset) / kFieldDefinitionSize);
}

const uint8_t* DefsFieldAt(Handle defs, int32_t field) {
    // Fields count from 1 and nothing is checked here: callers keep field between 1 and
    // DefsFieldCount.
    return mac::HandleData(defs) + kDefsFieldsOffset + kFieldDefinitionSize * (field - 1);
}

uint8_t DefsFieldType(Handle defs, int32_t field) { return DefsFieldAt(defs, field)[kFieldTypeOffset]; }

Handle SubtableDefsOf(Handle defs, int32_t field) {
    // For a sub-table field this slot holds a 32-bit handle; for other fields PropagateAt reads a
    // 16-bit table number from it. Test the type before choosing a reading.
    return mac::LoadLE32(DefsFieldAt(defs, field) + kFieldRelatedTableOffset);
}

// The number of the table whose definitions these are; 0 for a sub-table's
// (their stored number is not a table's).
int16_t TopTableNumber(Handle defs) {
    if (defs == 0 || mac::GetHandleSize(defs) < kDefsFieldsOffset) return 0;
    const auto t = int16_t(mac::LoadLE16(mac::HandleData(defs) + kDefsTableNumberOffset));
    if (t < 1 || t > gTableContextHooks.tableCount()) return 0;
    // The stored number counts only if that table's definitions are this very block; this is what
    // tells a table from a sub-table that happens to store the same number.
    return gTableContextHooks.tableDefinitions(t) == defs ? t : 0;
}

int32_t EntryCountOf(Handle context) {
    // A context shorter than its header has no entries, and a partial entry at the end is not
    // counted.
    return std::max<int32_t>(0,
                             (mac::GetHandleSize(context) - kStructureContextHeaderSize) / kStructureContextEntrySize);
}

uint8_t* ContextEntryAt(Handle context, int32_t field) {
    return mac::HandleData(context) + kStructureContextHeaderSize + kStructureContextEntrySize * (field - 1);
}

Handle EntryChildOf(Handle context, int32_t field) {
    return mac::LoadLE32(ContextEntryAt(context, field) + kEntryChildOffset);
}

void ClearEntry(Handle context, int32_t field) {
    // Forgets the child handle without freeing it, so a child has to be disposed before this is
    // called.
    std::memset(ContextEntryAt(context, field), 0, kStructureContextEntrySize);
}

void DisposeContextAt(Handle context, int32_t depth) {
    if (context == 0 || !mac::IsValidHandle(context)) return;
    // Children go before their parent, because their handles are stored only in the parent's
    // block. At the depth limit the context itself is still freed, but its children are not
    // visited.
    if (depth < kMaxSubtableDepth)
        for (int32_t i = 1, n = EntryCountOf(context); i <= n; ++i)
            DisposeContextAt(EntryChildOf(context, i), depth + 1);
    mac::DisposeHandle(context);
}

void KeepFirstError(OSErr* first) {
    // Later failures do not replace the first one, which is the error reported at the end of a
    // sync.
    if (*first == 0 && LastToolboxError() != 0) *first = OSErr(LastToolboxError());
}

// The field's name, copied out: making a child may move the definitions.
void CopyFieldName(Handle defs, int32_t field, uint8_t name[32]) {
    std::memcpy(name, DefsFieldAt(defs, field) + kFieldNameOffset, 32);
    // The length is cut to 31, so the length byte and the characters fit the 32 bytes whatever the
    // definition holds.
    name[0] = std::min<uint8_t>(name[0], 31);
}

uint16_t SubtableNumberOf(Handle defs, int32_t field) {
    // For a sub-table field the attributes slot carries the sub-table's number rather than
    // attribute bits.
    return mac::LoadLE16(DefsFieldAt(defs, field) + kFieldAttributesOffset);
}

// Gives a sub-table field's entry its definitions and, when it has none, a
// child context.
void AttachSubtable(Handle context, Handle defs, int32_t field, OSErr* first) {
    const Handle sub = SubtableDefsOf(defs, field);
    // Written even when a child exists already, because the sub-table's definitions may now be
    // another block.
    mac::StoreLE32(ContextEntryAt(context, field) + kEntrySubtableDefsOffset, sub);
    if (EntryChildOf(context, field) != 0) return;
    uint8_t name[32];
    CopyFieldName(defs, field, name);
    // Name and number are read before the child is made, since that may move the definitions.
    const uint16_t number = SubtableNumberOf(defs, field);
    const Handle child = sub ? gTableContextHooks.newStructureContext(sub, name) : 0;
    if (child == 0) {
        // A sub-table field without definitions is no error: it simply stays without a child.
        if (sub && *first == 0) *first = mac::memFullErr;
        return;
    }
    if (mac::GetHandleSize(child) >= kStructureContextHeaderSize)
        mac::StoreLE16(mac::HandleData(child) + kStructureContextNumberOffset, number);
    // The entry's address is worked out again here, as the context may have moved while the child
    // was made.
    mac::StoreLE32(ContextEntryAt(context, field) + kEntryChildOffset, child);
}

// Works in three stages: fit the entries to the fields, write the header if asked, then descend
// into the children. With 5 entries and 3 fields, entries 1 to 3 are checked and 4 and 5 dropped;
// with 3 entries and 5 fields, 4 and 5 are added.
void SyncAt(Handle context, Handle defs, const uint8_t* name, uint16_t number, int32_t depth, OSErr* first) {
    if (context == 0 || defs == 0 || !mac::IsValidHandle(context) || depth >= kMaxSubtableDepth) return;
    const int32_t fields = DefsFieldCount(defs);
    int32_t entries = EntryCountOf(context);
    const int32_t kept = std::min(entries, fields);
    // The blocks stay put until a child is made or freed; then both are
    // looked up again.
    const uint8_t* d = mac::HandleData(defs);
    const uint8_t* c = mac::HandleData(context);
    for (int32_t i = 1; i <= kept; ++i) {
        const uint8_t type = d[kDefsFieldsOffset + kFieldDefinitionSize * (i - 1) + kFieldTypeOffset];
        const Handle child =
            mac::LoadLE32(c + kStructureContextHeaderSize + kStructureContextEntrySize * (i - 1) + kEntryChildOffset);
        if (type == kFieldTypeSubtable) {
            AttachSubtable(context, defs, i, first);
        } else if (child != 0) {
            // The field is no longer a sub-table, so the child left from its earlier type is freed
            // before the entry that names it is cleared.
            DisposeContextAt(child, depth + 1);
            ClearEntry(context, i);
        } else {
            // Nothing was made or freed, so both pointers still hold and need no new look-up. This
            // is the usual case for plain fields.
            continue;
        }
        d = mac::HandleData(defs);
        c = mac::HandleData(context);
    }
    if (fields != entries) {
        const Handle saved = context;
        if (fields < entries) {
            // Fields past the end no longer exist: their children go first.
            for (int32_t i = fields + 1; i <= entries; ++i) DisposeContextAt(EntryChildOf(saved, i), depth + 1);
            // Cleared as well as freed: if the resize below fails, the entries remain, and they
            // must not hold handles of disposed children.
            for (int32_t i = fields + 1; i <= entries; ++i) ClearEntry(saved, i);
        }
        SetHandleSizeChecked(context, StructureContextSize(fields));
        if (LastToolboxError() == 0) {
            for (int32_t i = entries + 1; i <= fields; ++i) {
                // The added bytes must be zero before AttachSubtable looks at them, or garbage
                // would pass for an existing child.
                ClearEntry(context, i);
                if (DefsFieldType(defs, i) == kFieldTypeSubtable) AttachSubtable(context, defs, i, first);
            }
            entries = fields;
        } else {
            KeepFirstError(first);
            // After a failed resize the sync goes on with the entries that are really there.
            entries = EntryCountOf(context);
        }
    }
    // kKeepStructureNumber leaves both name and number alone; any other number rewrites both, and
    // a null name then empties the name.
    if (number != kKeepStructureNumber && mac::GetHandleSize(context) >= kStructureContextHeaderSize) {
        uint8_t* header = mac::HandleData(context);
        uint8_t* slot = header + kStructureContextNameOffset;
        // All 32 bytes are zeroed first, so a shorter name leaves no tail of the longer one.
        std::memset(slot, 0, 32);
        if (name) {
            const uint8_t length = std::min<uint8_t>(name[0], 31);
            slot[0] = length;
            std::memcpy(slot + 1, name + 1, length);
        }
        mac::StoreLE16(header + kStructureContextNumberOffset, number);
    }
    for (int32_t i = 1, n = std::min(entries, DefsFieldCount(defs)); i <= n; ++i) {
        if (mac::HandleData(defs)[kDefsFieldsOffset + kFieldDefinitionSize * (i - 1) + kFieldTypeOffset] !=
            kFieldTypeSubtable)
            continue;
        const Handle child = EntryChildOf(context, i);
        // No child could be made for this field earlier; the remaining fields are still synced.
        if (child == 0) continue;
        uint8_t childName[32];
        CopyFieldName(defs, i, childName);
        // The copied name is passed, not a pointer into the definitions, because the deeper sync
        // can make children and so move blocks.
        SyncAt(child, SubtableDefsOf(defs, i), childName, SubtableNumberOf(defs, i), depth + 1, first);
    }
}

Handle FindSubtableAt(Handle defs, Handle context, Handle target, int32_t depth) {
    if (defs == 0 || context == 0 || depth >= kMaxSubtableDepth) return 0;
    if (mac::GetHandleSize(defs) < kDefsFieldsOffset) return 0;
    // Definitions that state no sub-tables end this branch without a look at their fields.
    if (mac::HandleData(defs)[kDefsHasSubtablesOffset] == 0) return 0;
    const int32_t n = std::min(DefsFieldCount(defs), EntryCountOf(context));
    // The whole level is tested before any descent, so a direct match wins over a deeper one. If
    // the matching entry has no child, the answer is 0 and the search goes no deeper here.
    for (int32_t i = 1; i <= n; ++i)
        if (DefsFieldType(defs, i) == kFieldTypeSubtable && SubtableDefsOf(defs, i) == target)
            return EntryChildOf(context, i);
    for (int32_t i = 1; i <= n; ++i) {
        if (DefsFieldType(defs, i) != kFieldTypeSubtable) continue;
        if (Handle found = FindSubtableAt(SubtableDefsOf(defs, i), EntryChildOf(context, i), target, depth + 1))
            return found;
    }
    return 0;
}

Handle StructureContextOfTable(int16_t table) {
    TableContextFields fields;
    // Both are needed: the hook may know no such table, or may fill the fields without a structure
    // context pointer.
    if (!gTableContextHooks.currentTableContext(table, &fields) || !fields.structureContext) return 0;
    return *fields.structureContext;
}

// Answers the definitions that directly contain the target, which can themselves be a sub-table's.
// For a sub-table B inside sub-table A, the parent of B is A and not the table.
Handle FindParentAt(Handle defs, Handle target, int32_t depth) {
    if (defs == 0 || depth >= kMaxSubtableDepth) return 0;
    const int32_t n = DefsFieldCount(defs);
    for (int32_t i = 1; i <= n; ++i)
        if (DefsFieldType(defs, i) == kFieldTypeSubtable && SubtableDefsOf(defs, i) == target) return defs;
    for (int32_t i = 1; i <= n; ++i) {
        if (DefsFieldType(defs, i) != kFieldTypeSubtable) continue;
        if (Handle found = FindParentAt(SubtableDefsOf(defs, i), target, depth + 1)) return found;
    }
    return 0;
}

// Table sets count from the end of their 32 bytes.
bool TestTableBit(const uint8_t set[32], int32_t t) { return (set[31 - t / 8] >> (t % 8)) & 1; }
void SetTableBit(uint8_t set[32], int32_t t, bool on) {
    // Table 10 is byte 31 - 1 = 30, bit 2; tables 0 to 7 share the last byte.
    uint8_t& byte = set[31 - t / 8];
    byte = on ? uint8_t(byte | (1u << (t % 8))) : uint8_t(byte & ~(1u << (t % 8)));
}

// Answers true when the block's table is unmarked or an unmarked table can be reached from it, and
// takes the mark off the tables on the way. With relations 1 to 2 to 3 and only 3 unmarked, 3
// answers true, 2 loses its mark, then 1 does.
bool PropagateAt(uint8_t marks[32], uint8_t visited[32], Handle defs, int32_t depth) {
    if (defs == 0 || depth >= kMaxSubtableDepth) return false;
    // A sub-table is part of its table: it has no mark of its own.
    const int16_t t = TopTableNumber(defs);
    bool answer = false;
    if (t != 0) {
        // The table is already on the current path, so its present mark is the answer; walking it
        // again would go round in circles.
        if (TestTableBit(visited, t)) return !TestTableBit(marks, t);
        SetTableBit(visited, t, true);
        answer = !TestTableBit(marks, t);
    }
    const int16_t tables = gTableContextHooks.tableCount();
    for (int32_t i = 1, n = DefsFieldCount(defs); i <= n; ++i) {
        Handle next = 0;
        if (DefsFieldType(defs, i) == kFieldTypeSubtable) {
            next = SubtableDefsOf(defs, i);
        } else {
            const uint8_t* field = DefsFieldAt(defs, i);
            const auto related = int16_t(mac::LoadLE16(field + kFieldRelatedTableOffset));
            const uint16_t attributes = mac::LoadLE16(field + kFieldAttributesOffset);
            // The relation is followed only when its kFieldAutomaticRelation bit is clear and the
            // number names an existing table.
            if (related >= 1 && related <= tables && (attributes & kFieldAutomaticRelation) == 0)
                next = gTableContextHooks.tableDefinitions(related);
        }
        // The loop does not stop at the first true answer, because the later fields lead to tables
        // whose marks have to be worked out too.
        if (next != 0 && PropagateAt(marks, visited, next, depth + 1)) {
            if (t != 0) SetTableBit(marks, t, false);
            answer = true;
        }
    }
    // Taken off again on the way out, so visited describes the current path only, and a table
    // reached by a second path is walked once more.
    if (t != 0) SetTableBit(visited, t, false);
    return answer;
}

uint8_t* DirectoryBytes(int32_t needed) {
    const Handle directory = GetDataFileHooks().tableDirectory();
    // A directory shorter than the caller needs counts as none, so the callers test one null
    // pointer instead of sizes.
    if (directory == 0 || mac::GetHandleSize(directory) < needed) return nullptr;
    return mac::HandleData(directory);
}

}  // namespace

void SetTableContextHooks(const TableContextHooks& hooks) {
    // Each null member is replaced by its default on its own, so a caller can install some
    // look-ups and leave the rest out.
    const TableContextHooks& d = kDefaultTableContextHooks;
    gTableContextHooks.tableCount = hooks.tableCount ? hooks.tableCount : d.tableCount;
    gTableContextHooks.tableDefinitions = hooks.tableDefinitions ? hooks.tableDefinitions : d.tableDefinitions;
    gTableContextHooks.currentTableContext =
        hooks.currentTableContext ? hooks.currentTableContext : d.currentTableContext;
    gTableContextHooks.newStructureContext =
        hooks.newStructureContext ? hooks.newStructureContext : d.newStructureContext;
    gTableContextHooks.dataFileError = hooks.dataFileError ? hooks.dataFileError : d.dataFileError;
    // Another look-up of the definitions may answer other blocks.
    StructureChanged();
}
const TableContextHooks& DefaultTableContextHooks() { return kDefaultTableContextHooks; }

const TableContextHooks& GetTableContextHooks() { return gTableContextHooks; }
void ResetTableContextHooks() { gTableContextHooks = kDefaultTableContextHooks; }

void SyncRecordStructureContext(Handle context, Handle definitions, const uint8_t* name, uint16_t number) {
    OSErr first = 0;
    SyncAt(context, definitions, name, number, 0, &first);
    // Sets the error in every case: after a sync without failures it is 0, whatever was there
    // before.
    SetLastToolboxError(uint16_t(first));
}

void SyncTableContextsInAllProcesses(Handle definitions) {
    // The walk lends itself the contexts of other processes and is not to be started from within
    // such a loan.
    assert(!BorrowedContexts());
    taskuser* const savedRecord = CurrentProcessRecord();
    const uint32_t savedContexts = CurrentRecordContexts();
    const int16_t table = TopTableNumber(definitions);
    OSErr first = 0;
    SetBorrowedContexts(true);
    for (int16_t slot = 1, count = GetProcessRecordCount(); slot <= count; ++slot) {
        auto* record = dynamic_cast<taskuser*>(GetProcessRecordBySlot(slot));
        if (!record || record->ended || !record->inUse) continue;
        // The look-ups below take no process argument, so each record and its contexts are made
        // current before its context is sought.
        SetCurrentProcessRecord(record);
        SetCurrentRecordContexts(record->recordContexts);
        // A table's context comes straight from its number, worked out once above; a sub-table's
        // has to be searched for in each process.
        const Handle context = table != 0 ? StructureContextOfTable(table) : FindTableOfRecord(definitions);
        if (context == 0) continue;
        SyncRecordStructureContext(context, definitions, nullptr, kKeepStructureNumber);
        // The sync just replaced the toolbox error with its own, so it is collected here before
        // the next process overwrites it.
        KeepFirstError(&first);
    }
    // Record and contexts are put back together, before the loan is declared over; code after this
    // must see the process that called.
    SetCurrentProcessRecord(savedRecord);
    SetCurrentRecordContexts(savedContexts);
    SetBorrowedContexts(false);
    SetLastToolboxError(uint16_t(first));
}

void DisposeRecordStructureContext(Handle context) { DisposeContextAt(context, 0); }

Handle FindSubtableRecordContext(Handle definitions, Handle context, Handle target) {
    return FindSubtableAt(definitions, context, target, 0);
}

Handle FindTableOfRecord(Handle definitions) {
    const int16_t tables = gTableContextHooks.tableCount();
    if (tables <= 0 || definitions == 0) return 0;
    // Definitions of a table need no search. Only a sub-table's are looked for, through each table
    // that has a context in the current process.
    if (const int16_t t = TopTableNumber(definitions)) return StructureContextOfTable(t);
    for (int16_t t = 1; t <= tables; ++t) {
        const Handle context = StructureContextOfTable(t);
        if (context == 0) continue;
        if (Handle found = FindSubtableRecordContext(gTableContextHooks.tableDefinitions(t), context, definitions))
            return found;
    }
    return 0;
}

void AddSortCriterion(int16_t table, bool isField, uint8_t flag, int16_t field, int16_t subtable, Handle formula) {
    TableContextFields ctx;
    if (!gTableContextHooks.currentTableContext(table, &ctx) || !ctx.sortList || !ctx.sortCount) return;
    // A stale list is dropped before anything is added, so old criteria do not mix with the new
    // ones. This also happens when the criterion itself is refused below.
    if (ctx.sortStale && *ctx.sortStale) DisposeTableHandleList(table);
    if (ctx.sortStale) *ctx.sortStale = 0;
    if (isField) {
        if (field == 0) return;
        // A nonzero subtable is looked up as a table number, and the field is then checked against
        // that table's definitions.
        const Handle defs = gTableContextHooks.tableDefinitions(subtable != 0 ? subtable : table);
        if (defs == 0 || field < 1 || field > DefsFieldCount(defs)) return;
        switch (DefsFieldType(defs, field)) {
            // Fields of these four types are refused without an error; the list stays as it is.
            case kFieldTypeSubtable:
            case kFieldTypeText:
            case kFieldTypePicture:
            case kFieldTypeBlob: return;
            default: break;
        }
    } else if (formula == 0) {
        return;
    }
    const int32_t count = std::max<int32_t>(0, *ctx.sortCount);
    // With 2 criteria in the list, room is made for 3 and the new one goes to index 2.
    const int32_t size = (count + 1) * kSortEntrySize;
    if (*ctx.sortList == 0) {
        const Handle list = NewHandleChecked(size);
        if (list == 0) return;
        *ctx.sortList = list;
    } else {
        SetHandleSizeChecked(*ctx.sortList, size);
        // The count is raised only at the very end, so a failed resize leaves it describing the
        // old entries.
        if (LastToolboxError() != 0) return;
    }
    // Taken after the resize, which may have moved the block.
    uint8_t* entry = mac::HandleData(*ctx.sortList) + count * kSortEntrySize;
    entry[0] = flag;
    // This byte also decides the clean-up: DisposeTableHandleList treats an entry with 0 here as
    // holding a formula handle.
    entry[1] = isField ? 1 : 0;
    if (isField) {
        mac::StoreLE16(entry + 2, uint16_t(field));
        mac::StoreLE16(entry + 4, uint16_t(subtable));
    } else {
        // From here on the list owns the formula and disposes of it with the entry; on the earlier
        // returns it was not taken over.
        mac::StoreLE32(entry + 2, formula);
    }
    *ctx.sortCount = int16_t(count + 1);
}

void DisposeTableHandleList(int16_t table) {
    TableContextFields ctx;
    if (!gTableContextHooks.currentTableContext(table, &ctx) || !ctx.sortList) return;
    if (const Handle list = *ctx.sortList; list != 0) {
        const int32_t stated = ctx.sortCount ? *ctx.sortCount : 0;
        // The count is limited to the entries the block has room for, so no bytes past its end are
        // taken for a formula handle.
        const int32_t n = std::clamp<int32_t>(stated, 0, mac::GetHandleSize(list) / kSortEntrySize);
        for (int32_t i = 0; i < n; ++i) {
            const uint8_t* entry = mac::HandleData(list) + i * kSortEntrySize;
            if (entry[1] == 0)
                if (const Handle f = mac::LoadLE32(entry + 2); f != 0) mac::DisposeHandle(f);
        }
        mac::DisposeHandle(list);
        *ctx.sortList = 0;
    }
    // Reset even when there was no list, so count and stale mark agree with an empty one.
    if (ctx.sortCount) *ctx.sortCount = 0;
    if (ctx.sortStale) *ctx.sortStale = 0;
}

Handle FindParentOfSubtable(Handle definitions, Handle target) { return FindParentAt(definitions, target, 0); }

Handle FindParentTable(Handle target) {
    for (int16_t t = 1, n = gTableContextHooks.tableCount(); t <= n; ++t)
        if (Handle parent = FindParentOfSubtable(gTableContextHooks.tableDefinitions(t), target)) return parent;
    return 0;
}

// Climbs from parent to parent until a table is met: a sub-table within a sub-table of table 4
// takes two climbs and answers 4. Definitions without a parent answer 0.
int16_t TableNumberOfSubtable(Handle definitions) {
    Handle defs = definitions;
    for (int32_t level = 0; defs != 0 && level < kMaxSubtableDepth; ++level) {
        if (const int16_t t = TopTableNumber(defs)) return t;
        defs = FindParentTable(defs);
    }
    return 0;
}

// A bit already set in visited is read as a table on the current path, so the set should come in
// empty; it goes back as it came.
bool PropagateTableMarks(uint8_t marks[32], uint8_t visited[32], Handle definitions) {
    return PropagateAt(marks, visited, definitions, 0);
}

uint32_t TableRecordCountOf(int16_t table) {
    if (table < 1) return 0;
    const int32_t offset = kTableDirectoryHeaderSize + kTableDirectoryEntrySize * (table - 1);
    // The size asked for covers the table's entire entry, so the count read below lies inside the
    // block.
    const uint8_t* directory = DirectoryBytes(offset + kTableDirectoryEntrySize);
    // The directory's own table count must reach the number too, even if the block is large
    // enough.
    if (!directory || table > int16_t(mac::LoadLE16(directory))) return 0;
    return mac::LoadLE32(directory + offset + kDirectoryEntryCountOffset);
}

void RenewStructureStamp() {
    uint8_t* header = DirectoryBytes(kTableDirectoryHeaderSize);
    if (!header) return;
    const uint32_t low = mac::LoadLE32(header + kDirectoryCounterLowOffset) + 1;
    mac::StoreLE32(header + kDirectoryCounterLowOffset, low);
    // The two halves form one 64-bit counter: when the low one goes from 0xFFFFFFFF to 0, one is
    // carried to the high one.
    if (low == 0)
        mac::StoreLE32(header + kDirectoryCounterHighOffset, mac::LoadLE32(header + kDirectoryCounterHighOffset) + 1);
    // With a data file error pending, the counter has moved, but the stamp and both flags stay for
    // a later call.
    if (gTableContextHooks.dataFileError() != 0) return;
    if (header[kDirectoryRenewOffset] != 0) {
        const uint32_t stamp = uint32_t(int32_t(mac::Random())) * mac::TickCount();
        mac::StoreLE32(header + kDirectoryStampOffset, stamp);
        // The request is used up, so later calls keep this stamp until SetRenewStampFlag asks for
        // another.
        header[kDirectoryRenewOffset] = 0;
    }
    header[kDirectoryFlagOffset] = 0;
}

uint32_t DataFileStamp() {
    const uint8_t* header = DirectoryBytes(kTableDirectoryHeaderSize);
    // 0 also stands for a missing or short directory, so it does not prove that a stamp was
    // stored.
    return header ? mac::LoadLE32(header + kDirectoryStampOffset) : 0;
}

void SetRenewStampFlag(bool renew) {
    // Only notes the wish; the new stamp is made by the next RenewStructureStamp that finds no
    // data file error. Without a directory nothing is noted.
    if (uint8_t* header = DirectoryBytes(kTableDirectoryHeaderSize)) header[kDirectoryRenewOffset] = renew ? 1 : 0;
}
