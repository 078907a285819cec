// The selection commands along relations and indexes: the records related
// to another table's selection (both directions), the first or last
// records along a field's index, and a field's values of the selection
// into an array, and the check of a field's index.
#pragma once

#include <span>

#include "language/commands/ValueArguments.h"
#include "language/values/CommandCall.h"

namespace lang {

void RelateManySelectionCommand(CommandCall& call);  // 340
void RelateOneSelectionCommand(CommandCall& call);   // 349
void SelectThroughIndexCommand(CommandCall& call);   // 350
void FieldValuesToArrayCommand(CommandCall& call);   // 339
void CheckIndexCommand(CommandCall& call);           // 701

std::span<const CommandBodyEntry> RelationSelectionCommandBodies();

}  // namespace lang
