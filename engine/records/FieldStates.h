// The per-process state of each field of a table, held by the table's
// entry: for a sub-table field its current sub-record (set by the
// sub-record commands or matched by a relation into the sub-table) and the
// states of the sub-table's own fields; the relation modes the process set
// on the field; and whether an automatic one-to-many relation points at it.
// The two change counters let a viewer see that the current sub-record
// moved: A when the states are reset, B also when a relation sets it.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/toolbox/Memory.h"

struct FieldStateEntry {
    std::vector<FieldStateEntry> subtableState;  // a sub-table field: its fields, made on first use
    Handle currentSubrecord = 0;
    uint32_t changeCounterA = 0;
    uint32_t changeCounterB = 0;
    uint8_t manyToOneMode = 0;  // 0 as in the structure, 1 manual, 2 automatic
    uint8_t oneToManyMode = 0;
    uint8_t automaticTargetCache = 0;  // 0 not known, 1 no automatic one-to-many points here, 2 one does
};

inline constexpr uint8_t kTargetNotKnown = 0, kNoAutomaticSource = 1, kAutomaticSource = 2;

// The state of a table's field in the running process (made with the
// entry); null for a table or field out of range.
FieldStateEntry* FieldStateOf(int16_t table, int16_t field);
// The state of a field of a sub-table, inside its sub-table field's state.
FieldStateEntry* SubfieldStateOf(FieldStateEntry& subtable, int16_t field);
// The table's field states when they exist, without making them.
std::vector<FieldStateEntry>* ExistingFieldStates(int16_t table);

// The field's current sub-record when it is still one of the sub-records
// of field in holder (a record, or a sub-record, of definitions); else 0.
Handle CurrentSubrecordIn(const FieldStateEntry& state, Handle definitions, Handle holder, int16_t field);
// The sub-record a relation or a command makes current (0: none): counter
// B advances and the states below it start over.
void SetCurrentSubrecordState(FieldStateEntry& state, Handle subrecord);
// What a sub-record's removal takes: its handle, cleared there, both
// counters advanced.
Handle TakeCurrentSubrecordState(FieldStateEntry& state);

// Every sub-table field of the table's states (from the last to the first,
// and the sub-tables' own fields) loses its current sub-record, its two
// counters advanced; nothing when the process never touched them.
void ResetFieldStates(std::vector<FieldStateEntry>& states, Handle definitions);

// The current sub-record of a table's sub-table field in its loaded record
// (0 when none), and setting it; the defaults of the current-record hooks.
Handle TableCurrentSubrecord(int16_t table, int16_t field);
void SetTableCurrentSubrecord(int16_t table, int16_t field, Handle subrecord);
Handle TakeTableCurrentSubrecord(int16_t table, int16_t field);
