// The current record and selection commands: creating, saving, loading
// again, walking, deleting, pushing and popping, duplicating the current
// record of a table; selecting all records, one record, a record by number
// or by position, the first records; read-only and read-write use.
#pragma once

#include <span>

#include "language/commands/ValueArguments.h"
#include "language/values/CommandCall.h"

namespace lang {

// 47, 50-53, 58, 66, 68, 105, 110, 145, 146, 176, 177, 189, 200, 212, 225.
void RecordModeCommand(CommandCall& call);
void GotoRecordCommand(CommandCall& call);       // 242, 245
// 245's work on a table's selection: the record at position (from 1)
// becomes current; 0 leaves none.
void GotoSelectedRecord(int16_t table, int32_t position);
void ReduceSelectionCommand(CommandCall& call);  // 351
void WebRecordEntryCommand(CommandCall& call);   // 59, 204

std::span<const CommandBodyEntry> RecordCommandBodies();

}  // namespace lang
