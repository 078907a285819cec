// The relation commands over the relations the structure records on the
// many-side fields, followed through the related fields' indexes.
#include "language/commands/RelationCommands.h"

#include <array>
#include <cstring>

#include "engine/index/IndexAccess.h"
#include "engine/index/IndexKeys.h"
#include "engine/index/IndexSearch.h"
#include "engine/query/AutomaticRelations.h"
#include "engine/records/CurrentRecord.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/RecordStore.h"
#include "engine/records/TableDefinition.h"
#include "engine/records/TableEntries.h"
#include "engine/selection/Selections.h"
#include "language/commands/DataArguments.h"
#include "language/values/RuntimeErrors.h"

namespace lang {
namespace {

// Follows relations from a field of the many side to the related table and back, turning a field's
// key into a selection and a current record. A command first reads its field argument, then takes
// the key from the current record in memory, then searches an index with it. Going to the one side
// ends in a single record or none; going to the many side rebuilds the selection of each table
// that has a relating field. An index access opened for a search is closed before the selection is
// changed. Record number -1 stands for "none" throughout, since 0 is a usable record number.
constexpr int16_t kErrNotOfRelatedTable = 36;
constexpr int16_t kErrNotAKeyField = 26;

// Decides two things: whether a second field argument is accepted, and whether a lookup is tried
// at all. Text, pictures, blobs and sub-tables fall to the default and are refused.
bool IsKeyType(uint8_t type) {
    switch (type) {
        case uint8_t(FieldType::alpha):
        case uint8_t(FieldType::real):
        case uint8_t(FieldType::date):
        case uint8_t(FieldType::boolean):
        case uint8_t(FieldType::integer):
        case uint8_t(FieldType::longInteger):
        case uint8_t(FieldType::time): return true;
        default: return false;
    }
}

// A field argument with its definition and the table's current record.
struct RelationField {
    int16_t table = 0;
    int16_t field = 0;
    // Meaningful only after ReadRelationField has returned true.
    FieldDefinition definition{};
};

// A designator without a table takes the statement's table. Table and field are filled in even
// when the result is false, so a caller must test the result before using them. The definition is
// loaded last, because the tests before it rule out a null handle, a zero field and a field inside
// a sub-table.
bool ReadRelationField(const LangValue& designator, RelationField* out) {
    out->table = DesignatorTable(designator) != 0 ? DesignatorTable(designator) : StatementTable();
    out->field = DesignatorField(designator);
    const Handle definitions = StateTableDefinitions(out->table);
    return out->table > 0 && out->field > 0 && DesignatorDepth(designator) == 0 && definitions &&
           LoadRecordFieldDefinition(definitions, out->field, &out->definition);
}

// The field's current or old value in the table's current record; false
// when no record is loaded.
bool KeyOf(const RelationField& f, bool old, FieldValue* out) {
    const TableSelectionEntry* e = TableEntryOf(f.table);
    if (!e || !e->loaded || !e->recordBuffer) return false;
    const Handle definitions = StateTableDefinitions(f.table);
    if (old)
        GetOldRecordFieldValue(definitions, e->recordBuffer, f.field, out);
    else
        GetRecordFieldValue(definitions, e->recordBuffer, f.field, out);
    // The first byte of an alpha value is its length, so lowering it shortens the key and leaves
    // the characters in place.
    if (f.definition.type == uint8_t(FieldType::alpha) && out->alpha[0] > kMaxAlphaValueLength)
        out->alpha[0] = kMaxAlphaValueLength;
    return true;
}

// The index of a field of the key's type, under access; 0 when it has none.
int16_t BeginKeyAccess(int16_t table, int16_t field, uint8_t type) {
    // A result other than 0 leaves the access open, and the caller must end it; on 0 nothing is
    // left open. The types must be equal, not merely alike: an integer key is not looked up in a
    // longInteger field.
    uint8_t own = 0;
    if (!FieldDefinitionOf(table, field, &own, nullptr) || own != type || !IsIndexedField(table, field)) return 0;
    const int32_t index = FieldIndexNumber(StateTableDefinitions(table), field);
    if (index < 1 || !BeginTableIndexAccess(int16_t(index))) return 0;
    return int16_t(index);
}

int32_t FindByKey(int16_t table, int16_t field, uint8_t type, const FieldValue& key) {
    // A missing index and a field of another type give the same -1 as a key that is not found.
    if (!BeginKeyAccess(table, field, type)) return -1;
    // The key is built after the access has begun, because its form depends on the key type of the
    // index now open.
    SearchValue value = ScalarSearchValue(FieldIndexKey(key, CurrentIndexAccess().keyType));
    const int32_t record = SearchFieldIndex(&value, table, false);
    EndTableIndexAccess();
    return record;
}

// The record (or none) made current and the table's only record.
void MakeOnlyRecord(int16_t table, int32_t record) {
    TableSelectionEntry* e = TableEntryOf(table);
    if (!e) return;
    e->currentPosition = 0;
    // Record 0 passes this test and is selected like the others; a negative number unloads the
    // current record and empties the selection.
    if (record >= 0) {
        SetTableCurrentRecord(table, record);
        SelectOneRecord(table, record);
    } else {
        UnloadCurrentRecord(table);
        ResizeSelection(table, 0);
    }
}

// The table's selection becomes the records whose field (of definitions,
// the table's or one of its sub-tables') holds the key.
void SelectByKey(int16_t table, Handle definitions, int16_t field, uint8_t type, const FieldValue* key) {
    TableSelectionEntry* e = TableEntryOf(table);
    if (!e) return;
    // No key means the many side has no record to point from, so the selection is emptied rather
    // than left as it was.
    if (!key) {
        UnloadCurrentRecord(table);
        ResizeSelection(table, 0);
        e->currentPosition = 0;
        return;
    }
    // Comparing the handles tells whether the field belongs to the table itself or to one of its
    // sub-tables. In both branches a return for want of a suitable index leaves the selection
    // unchanged.
    if (definitions == StateTableDefinitions(table)) {
        if (!BeginKeyAccess(table, field, type)) return;
    } else {
        // A sub-table's field: its own index, whose keys name the records.
        FieldDefinition d{};
        const int32_t index = FieldIndexNumber(definitions, field);
        if (!LoadRecordFieldDefinition(definitions, field, &d) || d.type != type || index < 1 ||
            !BeginTableIndexAccess(int16_t(index)))
            return;
    }
    SearchValue value = ScalarSearchValue(FieldIndexKey(*key, CurrentIndexAccess().keyType));
    SearchIndex(StateTableDefinitions(table), field, table, &value, nullptr, false, false, false);
    EndTableIndexAccess();
    SearchResults& results = CurrentSearchResults();
    UnloadCurrentRecord(table);
    if (results.records)
        SelectionFromSet(results.records, int16_t(table + kTransactionTableOffset));
    else
        ResizeSelection(table, 0);
    // Appended after the selection has been rebuilt from the stored records or emptied, so that
    // these records join the new selection and not the old one.
    if (results.transaction) AppendTransactionRecords(results.transaction, table);
    // The sets are read up to this point, so they can be released only now.
    DisposeSearchResults();
    MakeFirstRecordCurrent(table);
}

// The first field of definitions (a table's, then, recursively, its
// sub-tables') that relates plainly to the field; false when none does.
bool RelatingField(Handle definitions, const RelationField& f, int32_t depth, Handle* outDefinitions,
                   int16_t* outField) {
    FieldDefinition d{};
    // Fields are numbered from 1 without gaps here: the walk stops at the first number whose
    // definition does not load.
    for (int16_t g = 1; definitions && LoadRecordFieldDefinition(definitions, g, &d); ++g) {
        if (d.type == uint8_t(FieldType::subtable)) continue;
        if (d.relatedTable != f.table || d.relatedField != f.field || d.relationDepth != 0) continue;
        *outDefinitions = definitions;
        *outField = g;
        return true;
    }
    if (depth >= kMaxSubrecordDepth) return false;
    // Sub-tables are searched in a second pass, so a field of the table itself wins whatever its
    // number. With a sub-table in field 2 and a relating field 5, field 5 is found although the
    // sub-table may hold one too.
    for (int16_t g = 1; definitions && LoadRecordFieldDefinition(definitions, g, &d); ++g)
        if (d.type == uint8_t(FieldType::subtable) &&
            RelatingField(SubtableDefinitionsOf(d), f, depth + 1, outDefinitions, outField))
            return true;
    return false;
}

}  // namespace

void RelateOneCommand(CommandCall& call) {
    // Both command numbers share this body; 44 takes the key from the field's old value, 42 from
    // its current one.
    const bool old = call.commandNumber == 44;
    if (call.argumentCount == 0 || IsTableArgument(call, 1)) {
        int16_t table = call.argumentCount == 0 ? int16_t(0) : DesignatorTable(*CommandArgument(call, 1));
        if (table == 0) table = ProcessDefaultTable();
        if (table == 0) {
            RaiseDataError(kErrNoTableChosen);
            return;
        }
        // With a table instead of a field no key is read here; the loader follows the relations.
        // RelateManyCommand makes the same call with the two flags the other way round.
        LoadRecordAsCurrent(kKeepCurrentRecord, table, true, false, 0, 0, 0);
        return;
    }
    RelationField f;
    if (!IsFieldArgument(call, 1) || !ReadRelationField(*CommandArgument(call, 1), &f)) return;
    if (f.definition.type == uint8_t(FieldType::subtable)) return;
    const int16_t related = f.definition.relatedTable;
    if (related == 0 || f.definition.relatedField == 0) {
        RaiseDataError(kErrNoRelation);
        return;
    }
    // Into a sub-table of the related table: its matching sub-record.
    if (f.definition.relationDepth > 0) {
        FieldValue key;
        const bool loaded = KeyOf(f, old, &key);
        // A null key tells the callee that no record is loaded. The last argument is true only in
        // RelateOneOrCreateCommand.
        RelateIntoSubtable(f.definition, loaded ? &key : nullptr, false);
        return;
    }
    int16_t byField = f.definition.relatedField;
    if (call.argumentCount >= 2) {
        const LangValue* second = CommandArgument(call, 2);
        uint8_t type = 0;
        // An argument that is not a field becomes -1, which fails the comparison with the related
        // table. A designator without a table fails it as well, since there is no fallback to the
        // statement's table here.
        const int16_t t = IsFieldArgument(call, 2) ? DesignatorTable(*second) : int16_t(-1);
        if (t != related || !FieldDefinitionOf(related, DesignatorField(*second), &type, nullptr)) {
            RaiseDataError(kErrNotOfRelatedTable);
            return;
        }
        if (!IsKeyType(type)) {
            RaiseDataError(kErrNotAKeyField);
            return;
        }
        byField = DesignatorField(*second);
    }
    FieldValue key;
    const bool loaded = KeyOf(f, old, &key);
    // The search uses the type of the first field, so an alternate field must have that same type
    // and an index. Otherwise the record is -1, and the related table ends with an empty
    // selection.
    const int32_t record =
        loaded && IsKeyType(f.definition.type) ? FindByKey(related, byField, f.definition.type, key) : -1;
    MakeOnlyRecord(related, record);
    // Followed by an alternate key: the true key goes into the many-side field.
    if (call.argumentCount >= 2 && record >= 0) {
        TableSelectionEntry* one = TableEntryOf(related);
        TableSelectionEntry* many = TableEntryOf(f.table);
        if (!one || !many || !one->recordBuffer || !many->recordBuffer) return;
        FieldValue trueKey;
        // Read after MakeOnlyRecord, when the buffer is that of the record found. Say the
        // many-side field holds "Smith", matched through a name field, and that record's key is
        // "C042": the many-side field now becomes "C042".
        GetRecordFieldValue(StateTableDefinitions(related), one->recordBuffer, f.definition.relatedField, &trueKey);
        SetRecordFieldValue(StateTableDefinitions(f.table), many->recordBuffer, f.field, trueKey);
        // The new key is in memory only; the mark records the change, and nothing is saved here.
        many->modified = 1;
    }
}

void SaveRelatedOneCommand(CommandCall& call) {
    RelationField f;
    if (!IsFieldArgument(call, 1) || !ReadRelationField(*CommandArgument(call, 1), &f)) return;
    if (f.definition.type == uint8_t(FieldType::subtable)) return;
    if (f.definition.relatedTable == 0 || f.definition.relatedField == 0 || f.definition.relationDepth > 0) {
        RaiseDataError(kErrNoRelation);
        return;
    }
    // Only the table number is passed on, so the key in the field plays no part in choosing the
    // record to save.
    SaveRecordOfTable(f.definition.relatedTable);
}

void RelateManyCommand(CommandCall& call) {
    const bool old = call.commandNumber == 263;
    if (call.argumentCount == 0 || IsTableArgument(call, 1)) {
        int16_t table = call.argumentCount == 0 ? int16_t(0) : DesignatorTable(*CommandArgument(call, 1));
        // Tells a table named by the caller from the default table; the automatic settings are
        // widened just for the first.
        const bool every = call.argumentCount > 0 && table != 0;
        if (table == 0) table = ProcessDefaultTable();
        if (table == 0) {
            RaiseDataError(kErrNoTableChosen);
            return;
        }
        // A table given: every one-to-many relation of it, for this call.
        const bool manyToOne = IsManyToOneAutomatic(0, 0, 0), oneToMany = IsOneToManyAutomatic(0, 0, 0);
        if (every) SetAllRelationsAutomatic(manyToOne, true);
        LoadRecordAsCurrent(kKeepCurrentRecord, table, false, true, 0, 0, 0);
        // Puts back the settings read before the load. Without this, later loads would go on
        // following every one-to-many relation.
        if (every) SetAllRelationsAutomatic(manyToOne, oneToMany);
        return;
    }
    RelationField f;
    if (!IsFieldArgument(call, 1) || !ReadRelationField(*CommandArgument(call, 1), &f)) return;
    const uint8_t type = f.definition.type;
    if (type == uint8_t(FieldType::subtable) || type == uint8_t(FieldType::picture) ||
        type == uint8_t(FieldType::blob) || type == uint8_t(FieldType::olderPicture))
        return;
    FieldValue key;
    // The key is read before the loop because a table may relate to itself: SelectByKey then
    // unloads the very record the key came from.
    const bool loaded = KeyOf(f, old, &key);
    for (int16_t t = 1; t <= StateTableCount(); ++t) {
        // The first field of the table pointing at this one, else of its
        // sub-tables.
        Handle definitions = 0;
        int16_t g = 0;
        // One field per table is used. If fields 3 and 4 of a table both point at this key, the
        // selection is made through field 3 alone.
        if (RelatingField(StateTableDefinitions(t), f, 0, &definitions, &g))
            SelectByKey(t, definitions, g, type, loaded ? &key : nullptr);
    }
}

void RelateOneOrCreateCommand(CommandCall& call) {
    RelationField f;
    if (!IsFieldArgument(call, 1) || !ReadRelationField(*CommandArgument(call, 1), &f)) return;
    const int16_t related = f.definition.relatedTable;
    if (related == 0 || f.definition.relatedField == 0) {
        RaiseDataError(kErrNoRelation);
        return;
    }
    if (f.definition.relationDepth > 0) {
        FieldValue key;
        const bool loaded = KeyOf(f, false, &key);
        RelateIntoSubtable(f.definition, loaded ? &key : nullptr, true);
        return;
    }
    FieldValue key;
    const bool loaded = KeyOf(f, false, &key);
    const int32_t found = loaded && IsKeyType(f.definition.type)
                              ? FindByKey(related, f.definition.relatedField, f.definition.type, key)
                              : -1;
    // An existing record is selected just as RelateOneCommand does it, and nothing is created.
    if (found >= 0) {
        MakeOnlyRecord(related, found);
        return;
    }
    LoadRecordAsCurrent(kNewRecord, related, false, false, 0, 0, 0);
    StoreNewRecord(related, -1);
    TableSelectionEntry* e = TableEntryOf(related);
    // The entry is fetched after the record has been stored, so that its number is the one given
    // by the store.
    if (!e) return;
    // If no record is loaded after the creation, -1 is passed and the related table is left with
    // an empty selection.
    MakeOnlyRecord(related, e->loaded && e->currentRecord >= 0 ? e->currentRecord : -1);
}

std::span<const CommandBodyEntry> RelationCommandBodies() {
    // Static storage keeps the entries alive behind the returned span. RelateOneCommand and
    // RelateManyCommand tell their two numbers apart by commandNumber; SaveRelatedOneCommand
    // treats its two alike.
    static constexpr std::array<CommandBodyEntry, 7> kBodies{{
        {42, RelateOneCommand},
        {44, RelateOneCommand},
        {43, SaveRelatedOneCommand},
        {45, SaveRelatedOneCommand},
        {262, RelateManyCommand},
        {263, RelateManyCommand},
        {65, RelateOneOrCreateCommand},
    }};
    return kBodies;
}

}  // namespace lang
