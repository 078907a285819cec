// Automatic relations: when a record becomes current, the records of its
// one tables whose related field holds its values become current
// (many-to-one), and the selections of its many tables become the records
// related to it (one-to-many), each through the related field's index.
// Every table is entered once per load, so relations in both directions
// end. A log of what changed (255 entries at most) is kept when asked for.
#pragma once

#include <bitset>
#include <cstdint>
#include <vector>

#include "engine/records/RecordBuffers.h"
#include "engine/records/TableDefinition.h"
#include "platform/toolbox/Memory.h"

inline constexpr uint16_t kFieldOneToManyAutomatic = 0x0020;
inline constexpr uint16_t kFieldRelationTarget = 0x0010;
inline constexpr int32_t kAutoRelationLogEntries = 255;

// The running process's relation set: a table whose bit is set counts as
// already visited, so the automatic relations of its record loads never
// enter it (a sort or a walk along a path narrows them this way and puts
// the set back afterwards).
using RelationSet = std::bitset<256>;
RelationSet ProcessRelationSet();
void SetProcessRelationSet(const RelationSet& set);
// The switch that makes every many-to-one relation automatic.
bool AllManyToOneAutomatic();
bool AllOneToManyAutomatic();

// Per process: the switches that make every relation automatic, and the
// modes of a field (0 as in the structure, 1 manual, 2 automatic).
void SetAllRelationsAutomatic(bool manyToOne, bool oneToMany);
bool IsManyToOneAutomatic(Handle definitions, int16_t table, int16_t field);
bool IsOneToManyAutomatic(Handle definitions, int16_t table, int16_t field);
// Modes 0 leave, 1 as in the structure, 2 manual, 3 automatic; false for a
// field without relation, a sub-table or picture field.
bool SetFieldRelationModes(int16_t table, int16_t field, uint8_t manyToOne, uint8_t oneToMany);

struct AutoRelationLogEntry {
    int16_t table;
    int32_t record;  // -1: a selection set by relate many
    int16_t lockedElsewhere;
    int32_t selectionCount;
};
// The log of the running process: started empty, taken (and ended).
void StartAutoRelationLog();
std::vector<AutoRelationLogEntry> TakeAutoRelationLog();
// The log as its 12-byte entries in the given byte order.
std::vector<uint8_t> AutoRelationLogBytes(const std::vector<AutoRelationLogEntry>& log, bool bigEndian);

// The walks, as the record state's relation hooks.
void RelateOneAutomatic(int16_t table, Handle definitions, Handle buffer);
void RelateManyAutomatic(int16_t table);
// No field of the table relates to another or holds sub-records: relate
// one finds nothing to do when one of its records loads.
bool LoadRelatesNothing(int16_t table);
// Whether a field of some table relates or holds a sub-table: else no load
// of any table's record has a relation to follow either way.
bool AnyTableMayRelate();
// The record of table whose field equals the value of field `from` of the
// buffer, through the field's index (-1: none, no index, a busy index).
int32_t FindRecordByIndexedValue(int16_t table, int16_t field, Handle fromDefinitions, Handle buffer,
                                 int16_t fromField);

// A relation into a sub-table of the related table (d, the relating field's
// definition): its path leads down through the current sub-records of the
// related table's current record to the last sub-table field, whose first
// sub-record holding key in the related field becomes its current
// sub-record (none without one or without a key; with create, a new empty
// sub-record appended to the field's lists, the record marked modified).
// False when the path does not lead there.
bool RelateIntoSubtable(const FieldDefinition& d, const FieldValue* key, bool create);

// Installs the walks in the record state's hooks; reset forgets the modes.
void StartAutomaticRelations();
// At a process's end: its switches, modes and log forgotten.
void ReleaseProcessRelationState(uint16_t process);
void ResetAutomaticRelations();
