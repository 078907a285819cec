// The per-process field states of a table (see FieldStates.h).
#include "engine/records/FieldStates.h"

#include <cstring>

#include "engine/cache/CacheZone.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/TableDefinition.h"
#include "engine/records/TableEntries.h"

namespace {

// Bounds the walk in CurrentSubrecordIn at 16,777,216 members, so a list whose links form a loop
// still ends.
constexpr int32_t kMaxStateSubrecords = 1 << 24;

// Counts by probing fields 1, 2, 3 and on until one fails to load: with three fields the probe of
// 4 fails and n stays 3. The count stops at 512.
int16_t StateFieldCount(Handle definitions) {
    FieldDefinition d;
    int16_t n = 0;
    while (n < 512 && LoadRecordFieldDefinition(definitions, n + 1, &d)) ++n;
    return n;
}

// subDefinitions may be null when only the answer matters; it is written only when the result is
// true.
bool IsStateSubtableField(Handle definitions, int16_t field, Handle* subDefinitions) {
    FieldDefinition d;
    if (!LoadRecordFieldDefinition(definitions, field, &d) || d.type != uint8_t(FieldType::subtable)) return false;
    if (subDefinitions) *subDefinitions = SubtableDefinitionsOf(d);
    return true;
}

// A handle that is invalid or too small for a record header gives 0, which ends the caller's walk
// as the end of the list does.
Handle NextStateSubrecord(Handle subrecord) {
    if (!IsValidCacheHandle(subrecord) || GetCacheHandleSize(subrecord) < kRecordHeaderSize) return 0;
    RecordBufferHeader h;
    std::memcpy(&h, CacheHandleData(subrecord), sizeof h);
    return h.next;
}

// Clears every level under state but leaves state itself to the caller. The recursion also enters
// entries with no current sub-record, and counters move only where one was cleared.
void ClearStatesBelow(FieldStateEntry& state) {
    for (FieldStateEntry& s : state.subtableState) {
        if (s.currentSubrecord != 0) {
            s.currentSubrecord = 0;
            ++s.changeCounterA;
            ++s.changeCounterB;
        }
        ClearStatesBelow(s);
    }
}

}  // namespace

FieldStateEntry* FieldStateOf(int16_t table, int16_t field) {
    TableSelectionEntry* e = TableEntryOf(table);
    if (e == nullptr || field < 1) return nullptr;
    if (size_t(field) > e->fieldStates.size()) {
        const int16_t n = StateFieldCount(StateTableDefinitions(table));
        if (field > n) return nullptr;
        // Grows to the table's full field count at once. This can move the entries, so a pointer
        // returned by an earlier call may no longer hold.
        e->fieldStates.resize(size_t(n));
    }
    return &e->fieldStates[size_t(field - 1)];
}

FieldStateEntry* SubfieldStateOf(FieldStateEntry& subtable, int16_t field) {
    if (field < 1 || field > 511) return nullptr;
    // Grows only as far as the field asked for: after field 2, asking for field 5 resizes again
    // and can move the states of its siblings.
    if (size_t(field) > subtable.subtableState.size()) subtable.subtableState.resize(size_t(field));
    return &subtable.subtableState[size_t(field - 1)];
}

std::vector<FieldStateEntry>* ExistingFieldStates(int16_t table) {
    TableSelectionEntry* e = ExistingTableEntry(table);
    return e ? &e->fieldStates : nullptr;
}

Handle CurrentSubrecordIn(const FieldStateEntry& state, Handle definitions, Handle holder, int16_t field) {
    if (state.currentSubrecord == 0 || holder == 0 || !IsStateSubtableField(definitions, field, nullptr)) return 0;
    // A buffer freed since (a record unloaded, a sub-record removed) may
    // have its handle given again: only a member of the list counts.
    FieldValue v;
    GetRecordFieldValue(definitions, holder, field, &v);
    int32_t walked = 0;
    // v.handle is the head of the field's list, and the stored handle is compared but never
    // followed.
    for (Handle h = v.handle; h != 0 && walked < kMaxStateSubrecords; h = NextStateSubrecord(h), ++walked)
        if (h == state.currentSubrecord) return h;
    return 0;
}

void SetCurrentSubrecordState(FieldStateEntry& state, Handle subrecord) {
    // Choosing the same sub-record again keeps the selections beneath it; a different one makes
    // them meaningless.
    if (state.currentSubrecord != subrecord) ClearStatesBelow(state);
    state.currentSubrecord = subrecord;
    ++state.changeCounterB;
}

// Returns the stored handle without checking that it is still in a list; TakeTableCurrentSubrecord
// returns the checked one.
Handle TakeCurrentSubrecordState(FieldStateEntry& state) {
    const Handle taken = state.currentSubrecord;
    ClearStatesBelow(state);
    state.currentSubrecord = 0;
    ++state.changeCounterA;
    ++state.changeCounterB;
    return taken;
}

void ResetFieldStates(std::vector<FieldStateEntry>& states, Handle definitions) {
    // Most tables have no sub-table: their loads have nothing to reset.
    if (definitions == 0 || !IsValidCacheHandle(definitions) ||
        GetCacheHandleSize(definitions) < kTableDefinitionHeaderSize)
        return;
    TableDefinition header;
    std::memcpy(&header, CacheHandleData(definitions), sizeof header);
    if (!header.hasSubtables) return;
    // f is the field number, one above its index, so counting down to 1 keeps the unsigned value
    // from wrapping and skips an empty vector.
    for (size_t f = states.size(); f >= 1; --f) {
        Handle sub = 0;
        if (!IsStateSubtableField(definitions, int16_t(f), &sub)) continue;
        FieldStateEntry& s = states[f - 1];
        s.currentSubrecord = 0;
        // Unlike in ClearStatesBelow, the counters move even when no sub-record was current.
        ++s.changeCounterA;
        ++s.changeCounterB;
        ResetFieldStates(s.subtableState, sub);
    }
}

Handle TableCurrentSubrecord(int16_t table, int16_t field) {
    const TableSelectionEntry* e = ExistingTableEntry(table);
    if (e == nullptr || !e->loaded || e->recordBuffer == 0 || field < 1 || size_t(field) > e->fieldStates.size())
        return 0;
    return CurrentSubrecordIn(e->fieldStates[size_t(field - 1)], StateTableDefinitions(table), e->recordBuffer,
                              field);
}

void SetTableCurrentSubrecord(int16_t table, int16_t field, Handle subrecord) {
    if (FieldStateEntry* s = FieldStateOf(table, field)) SetCurrentSubrecordState(*s, subrecord);
}

Handle TakeTableCurrentSubrecord(int16_t table, int16_t field) {
    // Read before the state is cleared, since afterwards the answer would be 0.
    const Handle current = TableCurrentSubrecord(table, field);
    if (FieldStateEntry* s = FieldStateOf(table, field)) TakeCurrentSubrecordState(*s);
    return current;
}
