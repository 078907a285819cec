// The table-state commands: the selection's count and position, the
// current record's number, state and sequence number, the records of a
// table and of a sub-table field, the number of tables, a field's
// properties, releasing the process's record locks, and the error-handling
// method of the process.
#pragma once

#include <span>

#include "language/commands/ValueArguments.h"
#include "language/values/CommandCall.h"

namespace lang {

void SelectionStateCommand(CommandCall& call);      // 36, 76, 83, 147, 198, 314, 362
void RecordPositionCommand(CommandCall& call);      // 243, 244, 246
void RecordKindCommand(CommandCall& call);          // 668, 669
void TableCountCommand(CommandCall& call);          // 254
void SubrecordCountCommand(CommandCall& call);      // 7
void FieldPropertiesCommand(CommandCall& call);     // 258
void ReleaseRecordLocksCommand(CommandCall& call);  // 662
void ErrorMethodCommand(CommandCall& call);         // 155
void ErrorMethodNameCommand(CommandCall& call);     // 704
void DatabaseEventCommand(CommandCall& call);       // 369

std::span<const CommandBodyEntry> TableStateCommandBodies();

}  // namespace lang
