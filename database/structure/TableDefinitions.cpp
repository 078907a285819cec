// Table and field definitions (see TableDefinitions.h).
#include "database/structure/TableDefinitions.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <vector>

#include "database/structure/StructureState.h"
#include "engine/core/StructureEpoch.h"
#include "engine/process/Scheduler.h"
#include "engine/resources/PseudoResManager.h"
#include "platform/toolbox/Resources.h"
#include "toolbox/system/memory/CheckedMemory.h"

namespace structure {

namespace {

// Reads, changes and creates definition blocks: a header whose first word is the field count, then
// field records of fixed size numbered from 1. The same accessors serve blocks loaded in memory
// and blocks held as resources. A request that names a file makes it current for the call, changes
// its resources, updates it and leaves the result in PseudoResError as well.
// InstallTableDefinition instead replaces the last table's loaded definitions and then the
// structure's resource. The final part keeps each table's pending record numbers, with the process
// that added each, in the table's runtime entry.
constexpr int16_t kDefinitionsResourceMissing = -192;
// Bounds the recursion into sub-tables, so definitions that refer to each other in a circle end
// the walk instead of using up the stack.
constexpr int16_t kMaxSubtableDepth = 8;
// Entries with this number are left in the list by RemovePendingRecord and TakePendingRecord.
constexpr int32_t kNewRecordWithoutNumber = -3;

// The resource file made current for a call, the former one back after it.
class DefinitionsFileScope {
public:
    // The destructor runs on each way out of a request, early error returns included, so the
    // caller finds its own file current again. Copying is ruled out because a second destructor
    // would switch files once more.
    explicit DefinitionsFileScope(int16_t file) : fFormer(PseudoCurResFile()) { PseudoUseResFile(file); }
    ~DefinitionsFileScope() { PseudoUseResFile(fFormer); }
    DefinitionsFileScope(const DefinitionsFileScope&) = delete;
    DefinitionsFileScope& operator=(const DefinitionsFileScope&) = delete;

private:
    int16_t fFormer;
};

// A request names its file; another file must never be changed instead.
bool IsOpenFile(int16_t file) { return FindPseudoFileByRef(file) != nullptr; }

// The resource layer can fail without setting an error. The fallback keeps such a failure from
// being answered as 0, which callers take for success.
int16_t DefinitionsLayerErrorOr(int16_t fallback) { return PseudoResError != 0 ? PseudoResError : fallback; }

// A slot is one length byte and 31 characters: a name of 40 is cut to 31. The slot is zeroed
// first, so no old bytes remain behind a short name, and a null name becomes an empty one.
void CopyNameToSlot(uint8_t* slot, const uint8_t* name) {
    std::memset(slot, 0, 32);
    if (name == nullptr) return;
    const uint8_t length = std::min<uint8_t>(name[0], 31);
    slot[0] = length;
    std::memcpy(slot + 1, name + 1, length);
}

// Does not check the offset; callers have compared the block's size with the header's or the
// list's size before.
int16_t LoadDefinitionsWord(Handle h, int32_t offset) {
    int16_t v;
    std::memcpy(&v, mac::HandleData(h) + offset, sizeof v);
    return v;
}

void StoreDefinitionsWord(Handle h, int32_t offset, int16_t v) {
    std::memcpy(mac::HandleData(h) + offset, &v, sizeof v);
    // The functions that write a word, a header or a field record report the change themselves.
    // Code that copies bytes into loaded definitions directly has to do it on its own, as
    // InstallTableDefinition does.
    StructureChanged();
}

// A table list held in a resource: its count when the block holds every entry.
bool TableListCountOf(Handle list, int16_t* count) {
    // Refuses a block that is too short for its count, where TableCount would lower the count. A
    // new table's entry is placed by this count, so a lowered one would hide damage and overwrite
    // the numbering.
    const int32_t size = mac::GetHandleSize(list);
    if (size < kTableListHeaderSize) return false;
    *count = LoadDefinitionsWord(list, 0);
    return *count >= 0 && TableListSize(*count) <= size;
}

// A block longer than its count needs passes; a shorter one does not, since field records would be
// read past its end.
bool IsDefinitionsBlockWhole(Handle defs) {
    const int32_t size = mac::GetHandleSize(defs);
    if (size < kTableDefinitionHeaderSize) return false;
    const int16_t n = LoadDefinitionsWord(defs, 0);
    return n >= 0 && TableDefinitionSize(n) <= size;
}

// The types that may hold the many side of a relation. SetFieldRelation and the check of plug-in
// definitions both ask here, so a type added to the list is accepted by both.
bool CanCarryRelation(uint8_t type) {
    switch (FieldType(type)) {
        case FieldType::alpha:
        case FieldType::real:
        case FieldType::date:
        case FieldType::boolean:
        case FieldType::integer:
        case FieldType::longInteger:
        case FieldType::time: return true;
        default: return false;
    }
}

}  // namespace

// The smaller of the stated count and the number of records that fit: 5 stated with room for 3
// gives 3. No handle, or a block shorter than the header, gives 0, so loops over the fields need
// no check of their own.
int16_t DefinitionsFieldCount(Handle definitions) {
    const int32_t size = definitions == 0 ? 0 : mac::GetHandleSize(definitions);
    if (size < kTableDefinitionHeaderSize) return 0;
    const int32_t fits = (size - kTableDefinitionHeaderSize) / kFieldDefinitionRecordSize;
    return int16_t(std::clamp<int32_t>(LoadDefinitionsWord(definitions, 0), 0, fits));
}

bool ReadDefinitionsHeader(Handle definitions, TableDefinition* header) {
    if (definitions == 0 || mac::GetHandleSize(definitions) < kTableDefinitionHeaderSize) return false;
    std::memcpy(header, mac::HandleData(definitions), sizeof *header);
    return true;
}

void WriteDefinitionsHeader(Handle definitions, const TableDefinition& header) {
    if (definitions == 0 || mac::GetHandleSize(definitions) < kTableDefinitionHeaderSize) return;
    std::memcpy(mac::HandleData(definitions), &header, sizeof header);
    StructureChanged();
}

// On false the output is left untouched, which is why callers pass in a zeroed record.
bool ReadFieldDefinition(Handle definitions, int16_t field, FieldDefinition* out) {
    if (field < 1 || field > DefinitionsFieldCount(definitions)) return false;
    std::memcpy(out, mac::HandleData(definitions) + FieldDefinitionOffset(field), sizeof *out);
    return true;
}

void WriteFieldDefinition(Handle definitions, int16_t field, const FieldDefinition& record) {
    if (field < 1 || field > DefinitionsFieldCount(definitions)) return;
    std::memcpy(mac::HandleData(definitions) + FieldDefinitionOffset(field), &record, sizeof record);
    StructureChanged();
}

namespace {

// A field counts when it is marked as indexed and has an index number; one still waiting for its
// number does not. A sub-table field is never tested for the mark, because its attributes word
// holds a resource id and not flags.
int16_t CountIndexedAt(Handle definitions, int32_t depth) {
    if (depth >= kMaxSubtableDepth) return 0;
    int16_t count = 0;
    const int16_t n = DefinitionsFieldCount(definitions);
    for (int16_t f = 1; f <= n; ++f) {
        FieldDefinition field{};
        ReadFieldDefinition(definitions, f, &field);
        if (field.type == uint8_t(FieldType::subtable)) {
            const Handle sub = SubtableDefinitionsOf(field);
            // Only sub-tables already in memory are counted. One whose definitions are not loaded
            // adds nothing and is not loaded for this.
            if (sub != 0 && mac::IsValidHandle(sub)) count = int16_t(count + CountIndexedAt(sub, depth + 1));
        } else if ((field.attributes & kFieldIndexed) != 0 && field.indexNumber != kNoIndexNumber) {
            ++count;
        }
    }
    return count;
}

}  // namespace

int16_t CountIndexedFields(Handle definitions) { return CountIndexedAt(definitions, 0); }

// Gives each field the offset of its data in an empty record, which is the sum of the sizes before
// it: sizes 4, 2 and 8 give offsets 0, 4 and 6 and a record of 14. It has to run again after
// fields are added or their types change.
void ComputeEmptyRecordLayout(Handle definitions) {
    TableDefinition header{};
    if (!ReadDefinitionsHeader(definitions, &header)) return;
    // Both marks are cleared first, so they reflect only the fields found in this pass.
    header.hasOutsideData = 0;
    header.hasSubtables = 0;
    int32_t offset = 0;
    const int16_t n = DefinitionsFieldCount(definitions);
    for (int16_t f = 1; f <= n; ++f) {
        FieldDefinition field{};
        ReadFieldDefinition(definitions, f, &field);
        field.dataOffset = int16_t(offset);
        if (field.type == uint8_t(FieldType::subtable)) header.hasSubtables = 1;
        if (IsOutsideDataType(field.type)) header.hasOutsideData = 1;
        offset += EmptyFieldDataSize(field.type);
        WriteFieldDefinition(definitions, f, field);
    }
    header.emptyRecordSize = int16_t(offset);
    // The header copy read before the loop can still be written, because the loop changed field
    // records only.
    WriteDefinitionsHeader(definitions, header);
}

// Finds the definitions resource and field that a field points to. A sub-table field points to its
// own definitions, with target field 0; another field follows its relation through the loaded
// table list. The outputs are set only when the answer is true.
bool ResolveRelationTarget(int16_t field, Handle definitions, int16_t* resourceId, int16_t* targetField) {
    FieldDefinition record{};
    if (!ReadFieldDefinition(definitions, field, &record)) return false;
    if (record.type == uint8_t(FieldType::subtable)) {
        *resourceId = int16_t(record.attributes);
        *targetField = 0;
        return true;
    }
    if (IsOutsideDataType(record.type) || record.relatedTable == 0) return false;
    TableListEntry entry;
    if (!GetTableListEntry(record.relatedTable, &entry)) return false;
    int16_t id = entry.definitionsId;
    if (record.relationDepth != 0) {
        // The innermost sub-table on the path through the related table.
        Handle defs = TableDefinitions(record.relatedTable);
        const int16_t depth = std::min<int16_t>(record.relationDepth, 4);
        // With depth 2 and path {3, 1}, field 3 of the related table leads to a first sub-table
        // and field 1 of that one to a second, whose id is the result. A step that does not meet a
        // sub-table field makes the whole look-up fail.
        for (int16_t step = 0; step < depth; ++step) {
            FieldDefinition sub{};
            if (!ReadFieldDefinition(defs, record.relationPath[step], &sub) || sub.type != uint8_t(FieldType::subtable))
                return false;
            id = int16_t(sub.attributes);
            // When this yields 0, a further step fails in ReadFieldDefinition; the last step needs
            // only the id, not the loaded definitions.
            defs = SubtableDefinitionsOf(sub);
        }
    }
    *resourceId = id;
    *targetField = record.relatedField;
    return true;
}

namespace {

// Searches depth first for the handle wanted and loads missing sub-tables on the way. It returns
// at the first hit, so sub-tables after the path are not loaded by this call.
bool LoadPathAt(Handle definitions, Handle wanted, SubtablePath* path, int16_t depth) {
    if (depth >= kMaxSubtableDepth) return false;
    const int16_t n = DefinitionsFieldCount(definitions);
    for (int16_t f = 1; f <= n; ++f) {
        FieldDefinition field{};
        ReadFieldDefinition(definitions, f, &field);
        if (field.type != uint8_t(FieldType::subtable)) continue;
        Handle sub = SubtableDefinitionsOf(field);
        if (sub == 0 || !mac::IsValidHandle(sub)) {
            // The new handle is put into the field and the field is written back, because field is
            // only a copy. Without the write the loaded block would be lost and loaded again at
            // the next search.
            sub = PseudoGetResourceCopy(kDefinitionsType, int16_t(field.attributes), nullptr);
            // A sub-table whose resource cannot be had is passed over, and the search goes on with
            // the next field.
            if (sub == 0) continue;
            SetSubtableDefinitions(field, sub);
            WriteFieldDefinition(definitions, f, field);
        }
        path->fields[depth] = f;
        // Handles are compared, not contents, so wanted has to be the handle that the tree itself
        // holds.
        if (sub == wanted || LoadPathAt(sub, wanted, path, int16_t(depth + 1))) {
            // Only the innermost call sets the depth: a hit two levels down stores 2, and the
            // outer call finds it set and leaves it.
            if (path->depth == 0) path->depth = int16_t(depth + 1);
            return true;
        }
        // Nothing was found below this field, so its step is taken out of the path again.
        path->fields[depth] = 0;
    }
    return false;
}

}  // namespace

bool LoadSubtableDefinitionsToPath(Handle definitions, Handle wanted, int32_t, SubtablePath* path) {
    *path = SubtablePath{};
    return definitions != 0 && LoadPathAt(definitions, wanted, path, 0);
}

// --- structure requests

namespace {

// The header of new definitions whose box starts at (left, top).
TableDefinition NewDefinitionsHeader(const uint8_t* name, int16_t tableInfoId, int16_t number, int16_t left,
                                     int16_t top) {
    TableDefinition header{};
    header.tableInfoId = tableInfoId;
    header.tableNumber = number;
    header.boxTop = top;
    header.boxLeft = left;
    header.boxBottom = int16_t(top + 55);
    // At the fallback width of 7, a name of 8 characters in a box at left 100 gives a right edge
    // of 100 + 56 + 35 = 191.
    header.boxRight = int16_t(left + InterfaceTextWidth(name, false) + 35);
    return header;
}

// Adds a table-info resource and an empty definitions resource that names it. A sub-table ends
// there and answers the id of its definitions; a table also gets a name slot and a list entry, and
// answers its number. The file must already be current, and updating it is left to the caller.
int16_t CreateTableInFile(const uint8_t* name, bool subtable, bool visible, int16_t left, int16_t top,
                          int16_t* newNumber) {
    Handle list = 0, names = 0;
    int16_t count = 0;
    if (!subtable) {
        // Both lists are fetched and checked before anything is added, so a refusal here leaves
        // the file unchanged.
        list = PseudoGet1Resource(kTableListType, 0);
        if (list == 0) return DefinitionsLayerErrorOr(kDefinitionsResourceMissing);
        if (!TableListCountOf(list, &count)) return kBadTableError;
        if (count >= kMaxTables) return kBadTableError;
        names = PseudoGet1Resource(kTableNamesType, 0);
        if (names == 0) return DefinitionsLayerErrorOr(kDefinitionsResourceMissing);
    }
    const int16_t infoId = PseudoUnique1ID(kTableInfoType);
    const Handle info = NewHandleChecked(kTableInfoSize);
    if (info == 0) return int16_t(mac::memFullErr);
    std::memset(mac::HandleData(info), 0, kTableInfoSize);
    if (!PseudoAddResource(info, kTableInfoType, infoId)) {
        // Not added, so the block still belongs to this function. Once the addition has succeeded,
        // it is taken back with PseudoRemoveResource instead.
        mac::DisposeHandle(info);
        return DefinitionsLayerErrorOr(kDefinitionsResourceMissing);
    }
    // A sub-table has no place in the table list and carries number 1; a table takes the next
    // number, count + 1.
    const TableDefinition header = NewDefinitionsHeader(name, infoId, subtable ? 1 : int16_t(count + 1), left, top);
    const int16_t defsId = PseudoUnique1ID(kDefinitionsType);
    const Handle defs = NewHandleChecked(kTableDefinitionHeaderSize);
    bool added = defs != 0;
    if (added) {
        std::memcpy(mac::HandleData(defs), &header, sizeof header);
        added = PseudoAddResource(defs, kDefinitionsType, defsId);
        if (!added) mac::DisposeHandle(defs);
    }
    if (!added) {
        const int16_t error =
            defs == 0 ? int16_t(mac::memFullErr) : DefinitionsLayerErrorOr(kDefinitionsResourceMissing);
        PseudoRemoveResource(info);
        return error;
    }
    if (subtable) {
        *newNumber = defsId;
        return 0;
    }
    const int32_t namesSize = mac::GetHandleSize(names);
    // Taken from the count and not from the handle, so the new entry directly follows the last
    // counted one.
    const int32_t listSize = TableListSize(count);
    // Both blocks grow before either is filled. If memory runs out, the names go back to their old
    // size, the two new resources are removed, and the count has not changed.
    SetHandleSizeChecked(names, namesSize + kTableNameSlotSize);
    // Tried only after the first growth succeeded, so the error tested next is not covered up by a
    // later success.
    if (mac::MemError() == mac::noErr) SetHandleSizeChecked(list, listSize + int32_t(sizeof(TableListEntry)));
    if (mac::MemError() != mac::noErr) {
        const int16_t error = mac::MemError();
        SetHandleSizeChecked(names, namesSize);
        PseudoRemoveResource(defs);
        PseudoRemoveResource(info);
        return error;
    }
    CopyNameToSlot(mac::HandleData(names) + namesSize, name);
    TableListEntry entry{};
    entry.definitionsId = defsId;
    entry.hidden = visible ? 0 : 1;
    std::memcpy(mac::HandleData(list) + listSize, &entry, sizeof entry);
    // The count goes up after the entry is in place, so it never covers an entry that has not been
    // filled.
    StoreDefinitionsWord(list, 0, int16_t(count + 1));
    if (!PseudoWriteResource(names) || !PseudoWriteResource(list))
        return DefinitionsLayerErrorOr(kDefinitionsResourceMissing);
    *newNumber = int16_t(count + 1);
    return 0;
}

}  // namespace

int16_t CreateTableDefinition(int16_t file, const uint8_t* name, bool subtable, bool visible, int16_t left, int16_t top,
                              int16_t* newNumber) {
    if (!IsOpenFile(file)) return int16_t(mac::resFNotFound);
    DefinitionsFileScope scope(file);
    // Cleared so that an error from before the request is not reported by DefinitionsLayerErrorOr
    // as this request's own.
    PseudoResError = 0;
    int16_t number = 0;
    int16_t error = CreateTableInFile(name, subtable, visible, left, top, &number);
    if (error == 0 && !PseudoUpdateResFile(file)) error = DefinitionsLayerErrorOr(kDefinitionsResourceMissing);
    // The number is handed out only after the file was updated; on an error the caller's variable
    // keeps its value. The pointer may be null.
    if (error == 0 && newNumber) *newNumber = number;
    PseudoResError = error;
    return error;
}

namespace {

// The table's definitions resource in the current file, checked whole.
int16_t TableDefinitionsResource(int16_t table, Handle* out) {
    // The table is looked up in the file's own list, not in the loaded one, because the request
    // may name a file other than the open structure.
    const Handle list = PseudoGet1Resource(kTableListType, 0);
    if (list == 0) return DefinitionsLayerErrorOr(kDefinitionsResourceMissing);
    int16_t count = 0;
    if (!TableListCountOf(list, &count) || table < 1 || table > count) return kBadTableError;
    TableListEntry entry;
    std::memcpy(&entry, mac::HandleData(list) + TableListEntryOffset(table), sizeof entry);
    const Handle defs = PseudoGet1Resource(kDefinitionsType, entry.definitionsId);
    if (defs == 0) return DefinitionsLayerErrorOr(kDefinitionsResourceMissing);
    if (!IsDefinitionsBlockWhole(defs)) return kBadTableError;
    *out = defs;
    return 0;
}

// A box that grows with its field lines while the table is short.
void FitBoxToFields(TableDefinition& header, int16_t fieldCount, const uint8_t* newName) {
    // The count includes the new field: 21 fields still fit the box anew, while from 22 on it
    // keeps its size.
    if (fieldCount - 1 >= 21) return;
    const TableBoxMetrics& metrics = BoxMetrics();
    // With a line height of 13 and a title of 16, a table of 3 fields at top 100 ends at 39 + 100
    // + 16 + 14 = 169.
    header.boxBottom = int16_t(fieldCount * metrics.fieldLineHeight + header.boxTop + metrics.titleHeight + 14);
    const int32_t w = InterfaceTextWidth(newName, true) + 2 * FontMeasures().regular.widestChar + 23;
    // The width only grows, so a short field name does not narrow a box that an earlier, longer
    // one widened.
    if (header.boxRight - header.boxLeft < w) header.boxRight = int16_t(header.boxLeft + w);
}

// The resources of a sub-table made for a field that could not be added.
void RemoveSubtableResources(int16_t definitionsId) {
    const Handle defs = PseudoGet1Resource(kDefinitionsType, definitionsId);
    if (defs == 0) return;
    TableDefinition header{};
    ReadDefinitionsHeader(defs, &header);
    // The info resource's id stands in the definitions' header, so it has to be found before the
    // definitions are removed.
    if (const Handle info = PseudoGet1Resource(kTableInfoType, header.tableInfoId)) PseudoRemoveResource(info);
    PseudoRemoveResource(defs);
}

// Appends a field to the table or, when subtableField is not 0, to the sub-table behind that
// field. Checks come first, then the resources of a new sub-table, then the growth of the block,
// so that each failure has little to take back.
int16_t AddFieldInFile(const uint8_t* name, int16_t table, int16_t subtableField, uint8_t type, int16_t alphaLength,
                       uint16_t attributes, int16_t* newField) {
    if (!IsKnownFieldType(type)) return kBadFieldError;
    Handle defs = 0;
    if (const int16_t error = TableDefinitionsResource(table, &defs)) return error;
    if (subtableField != 0) {
        FieldDefinition parent{};
        if (!ReadFieldDefinition(defs, subtableField, &parent) || parent.type != uint8_t(FieldType::subtable))
            return kBadSubtableFieldError;
        // For a sub-table field the attributes word is the resource id of its definitions.
        defs = PseudoGet1Resource(kDefinitionsType, int16_t(parent.attributes));
        if (defs == 0) return DefinitionsLayerErrorOr(kDefinitionsResourceMissing);
        if (!IsDefinitionsBlockWhole(defs)) return kBadSubtableFieldError;
    }
    const int16_t n = LoadDefinitionsWord(defs, 0);
    if (n >= kMaxFieldsPerTable) return kBadFieldError;
    TableDefinition header{};
    ReadDefinitionsHeader(defs, &header);

    FieldDefinition field{};
    CopyNameToSlot(field.name, name);
    field.type = type;
    field.alphaLength = alphaLength;
    field.indexNumber = kNoIndexNumber;
    field.word46 = 0xFFFF;
    field.origin = kFieldCreatedByEngine;
    field.attributes = attributes;
    // The sub-table's resources are made before the block grows, because the field record needs
    // their id. That id replaces the attributes the caller passed. The new box starts 260 to the
    // right of the parent's left edge, level with the parent's bottom.
    if (type == uint8_t(FieldType::subtable)) {
        int16_t subId = 0;
        const int16_t error =
            CreateTableInFile(name, true, false, int16_t(header.boxLeft + 260), header.boxBottom, &subId);
        if (error != 0) return error;
        field.attributes = uint16_t(subId);
    }
    SetHandleSizeChecked(defs, TableDefinitionSize(n + 1));
    if (mac::MemError() != mac::noErr) {
        const int16_t error = mac::MemError();
        // The field that would have named these resources is not added, so nothing would refer to
        // them any more.
        if (type == uint8_t(FieldType::subtable)) RemoveSubtableResources(int16_t(field.attributes));
        return error;
    }
    // The count has to be raised before the record is written: WriteFieldDefinition ignores a
    // field number above the count.
    StoreDefinitionsWord(defs, 0, int16_t(n + 1));
    WriteFieldDefinition(defs, int16_t(n + 1), field);
    // Read again because the count is part of the header. Writing back the copy from before would
    // restore the old count and drop the new field.
    ReadDefinitionsHeader(defs, &header);
    FitBoxToFields(header, int16_t(n + 1), name);
    WriteDefinitionsHeader(defs, header);
    // Follows the new record and count, since the record size has to include the new field.
    ComputeEmptyRecordLayout(defs);
    if (!PseudoWriteResource(defs)) return DefinitionsLayerErrorOr(kDefinitionsResourceMissing);
    *newField = int16_t(n + 1);
    return 0;
}

}  // namespace

int16_t AddFieldDefinition(int16_t file, const uint8_t* name, int16_t table, int16_t subtableField, uint8_t type,
                           int16_t alphaLength, uint16_t attributes, int16_t* newField) {
    if (!IsOpenFile(file)) return int16_t(mac::resFNotFound);
    DefinitionsFileScope scope(file);
    PseudoResError = 0;
    int16_t number = 0;
    // The field, and the sub-table's resources where there are any, are all in place before the
    // single file update below.
    int16_t error = AddFieldInFile(name, table, subtableField, type, alphaLength, attributes, &number);
    if (error == 0 && !PseudoUpdateResFile(file)) error = DefinitionsLayerErrorOr(kDefinitionsResourceMissing);
    if (error == 0 && newField) *newField = number;
    PseudoResError = error;
    return error;
}

// Stores a relation in the many field; the one table is only read. Both definitions and both
// fields are checked before anything changes. The many field must be of a type that can carry a
// relation, while the one field only has to exist.
int16_t SetFieldRelation(int16_t file, int16_t manyTable, int16_t manyField, int16_t oneTable, int16_t oneField) {
    if (!IsOpenFile(file)) return int16_t(mac::resFNotFound);
    DefinitionsFileScope scope(file);
    PseudoResError = 0;
    int16_t error = 0;
    Handle many = 0, one = 0;
    error = TableDefinitionsResource(manyTable, &many);
    if (error == 0) error = TableDefinitionsResource(oneTable, &one);
    FieldDefinition target{}, field{};
    if (error == 0 && (!ReadFieldDefinition(one, oneField, &target) || !ReadFieldDefinition(many, manyField, &field) ||
                       !CanCarryRelation(field.type)))
        error = kBadFieldError;
    if (error == 0) {
        // The field is marked as indexed with its index still to be built; the building itself is
        // not started here.
        field.attributes = uint16_t(field.attributes | kFieldIndexed | kFieldIndexToBuild);
        field.relatedTable = oneTable;
        field.relatedField = oneField;
        // A depth left from an earlier relation would make ResolveRelationTarget walk a sub-table
        // path instead of stopping at the table.
        field.relationDepth = 0;
        WriteFieldDefinition(many, manyField, field);
        if (!PseudoWriteResource(many) || !PseudoUpdateResFile(file))
            error = DefinitionsLayerErrorOr(kDefinitionsResourceMissing);
    }
    PseudoResError = error;
    return error;
}

// --- definitions from a plug-in

namespace {

// The field count of a table that a relation may name; -1 when none.
int16_t RelationTargetFields(int16_t table, int16_t installing, int16_t installingFields) {
    // The table being installed is measured by its new block, because its loaded definitions are
    // about to be replaced. For another table, -1 means that its count is unknown, and the caller
    // then checks only that the field number is at least 1.
    if (table == installing) return installingFields;
    const Handle defs = TableDefinitions(table);
    return defs == 0 ? int16_t(-1) : DefinitionsFieldCount(defs);
}

bool IsAcceptableDefinitions(Handle defs, int16_t table, int16_t tables) {
    const int32_t size = mac::GetHandleSize(defs);
    if (size < kTableDefinitionHeaderSize) return false;
    const int16_t n = LoadDefinitionsWord(defs, 0);
    // The size has to match the count exactly, which is stricter than IsDefinitionsBlockWhole:
    // neither missing nor surplus bytes are taken from a plug-in.
    if (n < 0 || n > kMaxFieldsPerTable || size != TableDefinitionSize(n)) return false;
    for (int16_t f = 1; f <= n; ++f) {
        FieldDefinition field{};
        std::memcpy(&field, mac::HandleData(defs) + FieldDefinitionOffset(f), sizeof field);
        if (!IsKnownFieldType(field.type) || field.name[0] > 31) return false;
        if (field.type == uint8_t(FieldType::subtable)) continue;
        const bool picture =
            field.type == uint8_t(FieldType::picture) || field.type == uint8_t(FieldType::olderPicture);
        // InstallTableDefinition clears the relation of a picture field, so what stands there is
        // not judged.
        if (picture || field.relatedTable == 0) continue;
        if (!CanCarryRelation(field.type) || field.relatedTable < 1 || field.relatedTable > tables) return false;
        if (field.relationDepth != 0) return false;  // plug-ins name no paths through sub-tables
        const int16_t targetFields = RelationTargetFields(field.relatedTable, table, n);
        if (field.relatedField < 1 || (targetFields >= 0 && field.relatedField > targetFields)) return false;
    }
    return true;
}

}  // namespace

// Replaces the definitions of the last table in the list. The order is: refuse, check, prepare a
// copy, change the loaded definitions, change the resource, then notify. The handle passed in is
// only read and stays the caller's.
int16_t InstallTableDefinition(Handle definitions) {
    const StructureHooks& hooks = GetStructureHooks();
    if (hooks.heldExclusively && hooks.heldExclusively()) return kHeldExclusivelyError;
    const int16_t tables = TableCount();
    TableListEntry entry;
    if (TableList() == 0 || tables < 1 || !GetTableListEntry(tables, &entry)) return kNoTableListError;
    if (definitions == 0 || !IsAcceptableDefinitions(definitions, tables, tables)) return kBadFieldError;

    // Worked on a copy, so that a failure leaves everything as it was.
    std::vector<uint8_t> bytes(mac::HandleData(definitions),
                               mac::HandleData(definitions) + mac::GetHandleSize(definitions));
    const Handle work = NewHandleChecked(int32_t(bytes.size()));
    if (work == 0) return int16_t(mac::memFullErr);
    std::memcpy(mac::HandleData(work), bytes.data(), bytes.size());
    const int16_t n = LoadDefinitionsWord(work, 0);
    for (int16_t f = 1; f <= n; ++f) {
        FieldDefinition field{};
        ReadFieldDefinition(work, f, &field);
        // The attributes of a sub-table field are a resource id, which the mask below would
        // damage.
        if (field.type == uint8_t(FieldType::subtable)) continue;
        // Clears bits 3, 7, 8 and 9 and keeps the others: 0x0381 becomes 0x0001.
        field.attributes = uint16_t(field.attributes & ~uint16_t(0x0388));
        if (field.type == uint8_t(FieldType::picture) || field.type == uint8_t(FieldType::olderPicture)) {
            // Both picture types are stored as the one current type, and their relation words are
            // emptied.
            field.type = uint8_t(FieldType::picture);
            field.relatedTable = 0;
            field.relatedField = 0;
            field.relationDepth = 0;
            field.word46 = 0xFFFF;
            // Only the top two bits of the word are kept.
            field.relationPath[0] = int16_t(uint16_t(field.relationPath[0]) & 0xC000);
        }
        field.indexNumber = kNoIndexNumber;
        WriteFieldDefinition(work, f, field);
    }
    // Runs after the loop, because sizes and offsets depend on the types settled there.
    ComputeEmptyRecordLayout(work);

    Handle target = TableDefinitions(tables);
    TableDefinition header, former{};
    ReadDefinitionsHeader(work, &header);
    if (target != 0) ReadDefinitionsHeader(target, &former);
    // These two values come from the definitions already loaded, and the number is the table's
    // place in the list; what the plug-in wrote there is not used. With no definitions loaded,
    // former is all zero.
    header.tableInfoId = former.tableInfoId;
    header.keptValue = former.keptValue;
    header.tableNumber = tables;
    WriteDefinitionsHeader(work, header);
    if (target != 0) {
        // The loaded handle is resized and filled, not exchanged, so other holders of it see the
        // new definitions. The work copy is then no longer needed.
        SetHandleSizeChecked(target, mac::GetHandleSize(work));
        if (mac::MemError() != mac::noErr) {
            const int16_t error = mac::MemError();
            mac::DisposeHandle(work);
            return error;
        }
        std::memcpy(mac::HandleData(target), mac::HandleData(work), size_t(mac::GetHandleSize(work)));
        mac::DisposeHandle(work);
        // The bytes were copied in directly, so the change is reported here.
        StructureChanged();
    } else {
        // The work copy itself becomes the loaded definitions, so it must not be freed on this
        // path.
        target = work;
        SetTableDefinitions(tables, target);
    }

    // The structure's resource follows the loaded definitions.
    int16_t error = 0;
    // Without a structure file only the loaded definitions change and the answer is 0.
    if (CPseudoResFile* file = StructureFile()) {
        DefinitionsFileScope scope(file->GetFileRef());
        PseudoResError = 0;
        Handle stored = PseudoGet1Resource(kDefinitionsType, entry.definitionsId);
        // The resource may be the very block that is loaded; it then has the new bytes already and
        // only needs writing.
        if (stored != 0 && stored != target) {
            SetHandleSizeChecked(stored, mac::GetHandleSize(target));
            if (mac::MemError() == mac::noErr)
                std::memcpy(mac::HandleData(stored), mac::HandleData(target), size_t(mac::GetHandleSize(target)));
        }
        if (stored != 0 && mac::MemError() == mac::noErr && PseudoWriteResource(stored))
            PseudoUpdateResFile(file->GetFileRef());
        error = PseudoResError;
    }
    if (hooks.resourceChanged) {
        hooks.resourceChanged(kDefinitionsType, entry.definitionsId);
        hooks.resourceChanged(kTableInfoType, header.tableInfoId);
        hooks.resourceChanged(kTableListType, 0);
        hooks.resourceChanged(kTableNamesType, 0);
    }
    if (hooks.queueIndexBuild) {
        for (int16_t f = 1; f <= n; ++f) {
            FieldDefinition field{};
            // Read from target, since the work copy may have been freed above.
            ReadFieldDefinition(target, f, &field);
            if (field.type != uint8_t(FieldType::subtable) && (field.attributes & kFieldIndexed) != 0)
                hooks.queueIndexBuild(tables, f);
        }
    }
    return error;
}

// --- pending records

namespace {

// Inline: every record stored takes its number off the list through here.
PendingRecordEntry* PendingEntries(const TableRuntimeEntry& table) {
    return reinterpret_cast<PendingRecordEntry*>(mac::BytesOfHandle(table.pending.entries).data);
}

// The entry the current process may see for a record; -1 when none.
int32_t FindPending(const TableRuntimeEntry& table, int32_t record, bool ownOnly) {
    // Walks from the newest end. A number from the transaction base upward counts only for the
    // process that added it, because two processes may use the same one; a number below it is seen
    // by all unless ownOnly is set.
    if (table.pending.entries == 0) return -1;
    const int16_t self = int16_t(GetCurrentProcessNumber());
    const PendingRecordEntry* entries = PendingEntries(table);
    for (int32_t i = table.pending.count - 1; i >= 0; --i) {
        if (entries[i].recordNumber != record) continue;
        if ((record >= kTransactionRecordBase || ownOnly) && entries[i].process != self) continue;
        return i;
    }
    return -1;
}

void RemovePendingAt(TableRuntimeEntry& table, int32_t index) {
    PendingRecordEntry* entries = PendingEntries(table);
    const int32_t count = table.pending.count;
    // The last entry fills the gap, so the order is not kept: A, B, C, D without index 1 becomes
    // A, D, C.
    entries[index] = entries[count - 1];
    table.pending.count = count - 1;
}

// AddPendingRecord where the list has no room left: it grows first.
[[gnu::noinline]] bool AddGrowingPendingList(int16_t table, int32_t record, TableRuntimeEntry* entry) {
    // Worked on as a copy and stored back at the end, so a failure to get memory leaves the
    // runtime entry as it was.
    PendingRecordList list = entry->pending;
    if (list.count >= list.capacity) {
        const int32_t capacity = list.capacity + kPendingRecordGrowth;
        const int32_t size = capacity * int32_t(sizeof(PendingRecordEntry));
        if (list.entries == 0) {
            list.entries = NewHandleChecked(size);
            if (list.entries == 0) return false;
        } else {
            SetHandleSizeChecked(list.entries, size);
            if (mac::MemError() != mac::noErr) return false;
        }
        list.capacity = capacity;
        // The memory the list took may have moved the runtime entries.
        entry = RuntimeEntry(table);
    }
    PendingRecordEntry added{record, int16_t(GetCurrentProcessNumber())};
    std::memcpy(mac::HandleData(list.entries) + sizeof added * size_t(list.count), &added, sizeof added);
    ++list.count;
    entry->pending = list;
    return true;
}

}  // namespace

// A caller that already has the table's entry passes it as known to save the look-up. It must be
// the entry's present address; a pointer kept from before the array moved is not valid.
bool AddPendingRecord(int16_t table, int32_t record, TableRuntimeEntry* known) {
    assert(known == nullptr || known == RuntimeEntry(table));
    TableRuntimeEntry* entry = known != nullptr ? known : RuntimeEntry(table);
    if (entry == nullptr) return false;
    // Every new record passes here: with room left, one look-up and a write.
    const int32_t count = entry->pending.count;
    if (count < entry->pending.capacity) {
        if (PendingRecordEntry* entries = PendingEntries(*entry)) {
            entries[count] = PendingRecordEntry{record, int16_t(GetCurrentProcessNumber())};
            entry->pending.count = count + 1;
            return true;
        }
    }
    return AddGrowingPendingList(table, record, entry);
}

// Another process's entry counts for an ordinary number, but not for a transaction number.
bool IsRecordPending(int16_t table, int32_t record) {
    const TableRuntimeEntry* entry = RuntimeEntry(table);
    return entry != nullptr && FindPending(*entry, record, false) >= 0;
}

// Takes off at most one entry, and only one of the current process: a number added twice has to be
// removed twice.
void RemovePendingRecord(int16_t table, int32_t record) {
    TableRuntimeEntry* entry = RuntimeEntry(table);
    if (entry == nullptr || record == kNewRecordWithoutNumber) return;
    const int32_t index = FindPending(*entry, record, true);
    if (index >= 0) RemovePendingAt(*entry, index);
}

// Gives the answer of IsRecordPending and removes the process's own entry in the same pass. If
// only another process holds an ordinary number, the answer is true and the list stays as it is.
bool TakePendingRecord(int16_t table, int32_t record, TableRuntimeEntry* known) {
    assert(known == nullptr || known == RuntimeEntry(table));
    TableRuntimeEntry* entry = known != nullptr ? known : RuntimeEntry(table);
    if (entry == nullptr || entry->pending.entries == 0) return false;
    // One walk for both answers: the entry seen (any process's for a number
    // below the transaction base) and, from there down, this process's own.
    // A store takes the number its reservation added last: found first,
    // and taken off without moving another entry.
    const int16_t self = int16_t(GetCurrentProcessNumber());
    PendingRecordEntry* const entries = PendingEntries(*entry);
    const int32_t last = entry->pending.count - 1;
    if (last >= 0 && entries[last].recordNumber == record && entries[last].process == self) {
        if (record != kNewRecordWithoutNumber) entry->pending.count = last;
        return true;
    }
    const bool anyones = record < kTransactionRecordBase;
    bool seen = false;
    // Another process's match is only noted and the walk goes on, because this process's own entry
    // may lie further down.
    for (int32_t i = last; i >= 0; --i) {
        if (entries[i].recordNumber != record) continue;
        if (entries[i].process == self) {
            if (record != kNewRecordWithoutNumber) {
                // The last entry moves into the gap, as in RemovePendingAt; for the last entry
                // itself lowering the count is enough.
                if (i != last) entries[i] = entries[last];
                entry->pending.count = last;
            }
            return true;
        }
        seen = seen || anyones;
    }
    return seen;
}

void RemoveProcessPendingRecords(int16_t table, int16_t process) {
    TableRuntimeEntry* entry = RuntimeEntry(table);
    if (entry == nullptr || entry->pending.entries == 0) return;
    // Going down matters: the entry that a removal moves into place i comes from above and has
    // been examined already, so none is skipped.
    for (int32_t i = entry->pending.count - 1; i >= 0; --i)
        if (PendingEntries(*entry)[i].process == process) RemovePendingAt(*entry, i);
}

void ForEachPendingRecord(PendingRecordVisitor visit, void* context) {
    const int16_t tables = RuntimeTableCount();
    for (int16_t t = 1; t <= tables; ++t) {
        // Count and list handle are taken once for the table, so the visitor must not add or
        // remove pending records.
        const TableRuntimeEntry entry = *RuntimeEntry(t);
        if (entry.pending.entries == 0) continue;
        for (int32_t i = 0; i < entry.pending.count; ++i) {
            const PendingRecordEntry pending = PendingEntries(entry)[i];
            // Transaction numbers are left out. The visitor gets the table counted from 0: table 1
            // is passed as 0.
            if (pending.recordNumber < kTransactionRecordBase) visit(context, pending.recordNumber, int16_t(t - 1));
        }
    }
}

}  // namespace structure
