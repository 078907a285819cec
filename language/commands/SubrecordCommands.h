// The sub-record commands: walking a sub-table field's sub-selection,
// adding sub-records, restoring the sub-selection to all sub-records,
// sorting it by sub-fields, and telling whether a sub-record is current.
#pragma once

#include <span>

#include "language/commands/ValueArguments.h"
#include "language/values/CommandCall.h"

namespace lang {

void SubrecordEndCommand(CommandCall& call);      // 37, 199
void SubrecordWalkCommand(CommandCall& call);     // 61, 62, 72, 109
void SubrecordFormulaCommand(CommandCall& call);  // 73, 108
void SubrecordSortCommand(CommandCall& call);     // 107

std::span<const CommandBodyEntry> SubrecordCommandBodies();

}  // namespace lang
