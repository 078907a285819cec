// What the record, selection and search requests share: the checks of
// tables, fields and record numbers a request names, the field value list
// (field, type, value) read whole and checked before anything changes, a
// field's value written in its wire form, and the current record a change
// applies to.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/records/RecordBuffers.h"
#include "engine/records/TableDefinition.h"
#include "engine/records/TableEntries.h"
#include "server/ArgumentReader.h"

namespace clientserver {

int16_t DataTableCount();
bool IsDataTable(int16_t table);
int16_t FieldCountOf(int16_t table);
// The field's definition; false outside 1..count.
bool DataFieldOf(int16_t table, int16_t field, FieldDefinition* out);
// The type a field is read and written as (the older picture is a picture).
uint8_t WireType(uint8_t fieldType);
bool TableHasSubtables(int16_t table);

// The data file is read-only for a process not in a transaction.
bool WritesRefused();

// A record number of the table: 0 when it names a slot of the table (or a
// record the running transaction numbered), else -9963 (below 0, or a
// transaction number that is not the transaction's) or -39 (past the end).
int16_t CheckRecordNumber(int16_t table, int32_t record);
// The slot holds a stored record (not a deleted one).
bool RecordStored(int16_t table, int32_t record);

// One entry of a field value list, its value ready to be stored (a text,
// picture or BLOB in a block of its own, freed unless taken).
struct FieldAssignment {
    int16_t field = 0;
    uint8_t type = 0;
    FieldValue value;
    bool hasValue = false;
};
class FieldAssignments {
public:
    FieldAssignments() = default;
    ~FieldAssignments();
    FieldAssignments(const FieldAssignments&) = delete;
    FieldAssignments& operator=(const FieldAssignments&) = delete;
    std::vector<FieldAssignment> entries;
    // Stores every value into buffer (the blocks taken over) and marks them changed.
    void ApplyTo(Handle definitions, Handle buffer);
};
// Reads entries from at to the end of the data for the table: 0, -9971,
// -9966, -50 (a value cut short) or -108; nothing is kept on failure.
int16_t ReadFieldValueList(const ArgumentReader& a, size_t at, int16_t table, FieldAssignments* out);
// A value of the wire type from the data at at (the bytes it took in *used):
// false when it was cut short. A text, picture or BLOB gets a block.
bool ReadWireValue(const ArgumentReader& a, size_t at, uint8_t type, int16_t alphaLength, FieldValue* out,
                   size_t* used, int16_t* error);
void DisposeWireValue(uint8_t type, FieldValue& value);

// Appends a field's value in its wire form: alpha as a Pascal string, a
// real as 10 bytes, text, picture and BLOB as a 32-bit length and the
// bytes (longBlockHeader: a 16-bit type first), date 6 bytes, boolean and
// integer 2, long integer and time 4, 8-byte integer 8.
void AppendFieldValue(ReplyBytes& out, Handle definitions, Handle buffer, int16_t field, bool longBlockHeader);

// The record a change of the table applies to: the one at the current
// position of the selection, made current when it is not; else the loaded
// one. 0, or -9982 (none), -9967 (locked by another process) or the load's error.
int16_t MakeChangeableCurrent(int16_t table, TableSelectionEntry** out);

}  // namespace clientserver
