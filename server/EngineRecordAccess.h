// The interpreter's record access over the database engine: the structure's
// table and field definitions, the running process's current records and
// their fields, record locks, the address tables' free chain, the data
// file's space, the index keys, the selections and the table triggers; and
// the record state's on-load trigger and the store's save trigger, which
// run the table's trigger.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/query/Queries.h"
#include "language/commands/DataArguments.h"
#include "language/commands/ParameterCommands.h"
#include "platform/toolbox/Memory.h"

namespace shell {

// The trigger method of a table: its line list and signed count (0 when
// the table has none). Without one installed, the table's method is the
// structure's 'CCQ7' that its definitions name.
using TableTriggerSource = Handle (*)(int16_t table, int16_t* lineCount);

void InstallEngineRecordAccess();
// The query hook formulaReadsInPlace for the interpreter's formulas run alone over this access:
// nothing read but the table's number fields and constants, no on-load trigger to run.
std::unique_ptr<PreparedFormula> FormulaReadsInPlace(int16_t table, Handle formula);
void SetTableTriggerSource(TableTriggerSource source);
TableTriggerSource GetTableTriggerSource();
void ResetEngineRecordAccess();
// The running process's language context as the data commands read it: the
// database events in progress, the running method's name and the tables
// left out of the lists.
void FillDataCommandContext(lang::DataCommandHooks& hooks);
// The structure's title lists as the title commands reach them.
void FillTitleListHooks(lang::TitleListHooks& hooks);

}  // namespace shell
