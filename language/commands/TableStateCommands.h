// The table-state commands: the selection's count and position, the
// current record's number, state and sequence number, the records of a
// table and of a sub-table field, the number of tables, a field's
// and table properties, releasing the process's record locks, the
// destination and setting of the following queries, the error-handling
// method, the running method's name and the database events in progress.
#pragma once

#include <cstdint>
#include <span>

#include "language/commands/ValueArguments.h"
#include "language/values/CommandCall.h"

namespace lang {

void SelectionStateCommand(CommandCall& call);           // 36, 76, 83, 147, 198, 314, 362
void RecordPositionCommand(CommandCall& call);           // 243, 244, 246
void RecordKindCommand(CommandCall& call);               // 668, 669
void TableCountCommand(CommandCall& call);               // 254
void SubrecordCountCommand(CommandCall& call);           // 7
void FieldPropertiesCommand(CommandCall& call);          // 258
void ReleaseRecordLocksCommand(CommandCall& call);       // 662
void ErrorMethodCommand(CommandCall& call);              // 155
void ErrorMethodNameCommand(CommandCall& call);          // 704
void DatabaseEventCommand(CommandCall& call);            // 369
void DatabaseEventLevelCommand(CommandCall& call);       // 399
void RunningMethodNameCommand(CommandCall& call);        // 684
void QueryDestinationCommand(CommandCall& call);         // 396
void QuerySettingCommand(CommandCall& call);             // 661
void FieldEntryPropertiesCommand(CommandCall& call);     // 685
void FieldRelationPropertiesCommand(CommandCall& call);  // 686
void TablePropertiesCommand(CommandCall& call);          // 687

// The query setting a process gave with 661, for the query engine.
struct QuerySetting {
    int32_t value = 0;
    bool given = false;
};
QuerySetting& ProcessQuerySetting();
// At the process's end (by its serial).
void ReleaseProcessQuerySetting(uint32_t serial);
void ResetQuerySettings();

std::span<const CommandBodyEntry> TableStateCommandBodies();

}  // namespace lang
