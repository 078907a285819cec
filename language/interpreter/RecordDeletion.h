// Record deletion, table triggers and selections of the running process:
// deleting one record (locks, the deletion trigger, deletion control,
// index keys, the free chain and the data file's space), deleting a
// selection, running a table trigger, and selecting all records. They run
// only through the installed record access.
#pragma once

#include <cstdint>

namespace lang {

inline constexpr int16_t kErrRecordLocked = -9986;
inline constexpr int16_t kErrDeleteAccess = -9991;
inline constexpr int16_t kErrTableReadOnly = -9985;
inline constexpr int16_t kErrChangedInTrigger = -9938;
inline constexpr int16_t kErrRelatedRecords = -9987;
inline constexpr int16_t kActionDelete = 65;
// Relation flags of a field: it relates to a field of another table;
// deletion control is on; with it, related records refuse the deletion
// (else they are deleted too).
inline constexpr uint16_t kRelationRelated = 0x0004;
inline constexpr uint16_t kRelationDeletionControl = 0x8000;
inline constexpr uint16_t kRelationRefuses = 0x0002;
inline constexpr int16_t kActionTriggerChange = 118;
// A link of the free chain below this is a free record number.
inline constexpr int32_t kFreeChainEnd = 17000000;
// Deletion control follows relations from sub-tables this deep (as deep
// as an index path goes).
inline constexpr int32_t kMaxRelatedSubTableDepth = 5;
// Records created inside the running transaction are numbered from here.
inline constexpr int32_t kFirstTransactionRecord = 18000000;

bool DeleteRecordOfTable(int16_t table, int32_t record, bool reportLocked, bool checkReadOnly);
// Deletes the current selection from its last record to its first; the
// records that stay locked become the named set "LockedSet". Answers their number.
int32_t DeleteSelectionOfTable(int16_t table, bool reportLocked);
// True when the operation may go on; the trigger's answer (any non-zero
// 32-bit number refuses) becomes the pending error.
bool RunTableTrigger(uint8_t event, int16_t table);
// Whether RunTableTrigger would answer true running nothing.
bool TableTriggerIdle(uint8_t event, int16_t table);
int32_t SelectAllRecords(int16_t table);
// Deletion control for the table's current record, which is being deleted:
// each field of another table (or of its sub-tables) related to it with
// deletion control either refuses (-9987 reported and made the pending
// error) or has its records deleted, inside a transaction of their own
// when none is open. False when refused.
bool DeleteRelatedRecords(int16_t table, int32_t record);

}  // namespace lang
