// The relation commands: loading the one record a field points to (by its
// current or its old value, or by another field of the related table),
// saving it, selecting the many records that point to the current record,
// and loading or creating the related record.
#pragma once

#include <span>

#include "language/commands/ValueArguments.h"
#include "language/values/CommandCall.h"

namespace lang {

void RelateOneCommand(CommandCall& call);          // 42, 44
void SaveRelatedOneCommand(CommandCall& call);     // 43, 45
void RelateManyCommand(CommandCall& call);         // 262, 263
void RelateOneOrCreateCommand(CommandCall& call);  // 65

std::span<const CommandBodyEntry> RelationCommandBodies();

}  // namespace lang
