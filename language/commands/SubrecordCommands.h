// The sub-record commands: walking a sub-table field's sub-selection,
// adding sub-records, restoring the sub-selection to all sub-records,
// sorting it by sub-fields, telling whether a sub-record is current, and
// deleting the current one or moving back through the sub-selection.
#pragma once

#include <span>

#include "language/commands/ValueArguments.h"
#include "language/values/CommandCall.h"

namespace lang {

void SubrecordEndCommand(CommandCall& call);      // 37, 199
void SubrecordWalkCommand(CommandCall& call);     // 61, 62, 72, 109
void SubrecordFormulaCommand(CommandCall& call);  // 73, 108
void SubrecordSortCommand(CommandCall& call);     // 107
// The dispatcher's sub-record commands on the field of argument 1: 96
// deletes the current sub-record, 111 makes the one before it in the
// sub-selection current, 201 the last. False when the field is of another
// type than sub-table; a field that names nothing is left alone.
bool SubrecordListCommand(int16_t command, CommandCall& call);

std::span<const CommandBodyEntry> SubrecordCommandBodies();

}  // namespace lang
