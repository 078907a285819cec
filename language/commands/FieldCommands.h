// The commands on single fields: sums, averages, extremes and spreads of a
// numeric field over the selection or the current record's sub-records,
// the value a field had when its record was loaded, finding a key in a
// field's index, and the automatic relation switches.
#pragma once

#include <span>

#include "language/commands/ValueArguments.h"
#include "language/values/CommandCall.h"

namespace lang {

void FieldAggregateCommand(CommandCall& call);  // 1, 2, 3, 4
void FieldSpreadCommand(CommandCall& call);     // 26, 27, 28
void OldFieldValueCommand(CommandCall& call);   // 35
void FindInFieldCommand(CommandCall& call);
void QueryThroughIndexesCommand(CommandCall& call);  // 64
void QueryByKeyListCommand(CommandCall& call);       // 644         // 653
// The records whose indexed field holds one of the array's values, to the
// process's query destination: 0, or the data error that refuses it (no
// such field, a field without index, an array of another kind).
int16_t QueryFieldWithArray(int16_t table, int16_t field, const LangValue& array);
void RelationModesCommand(CommandCall& call);        // 919
void AutomaticRelationsCommand(CommandCall& call);   // 310

// The variance of n values of sum s and sum of squares q; 0 under two
// values (a division by zero otherwise).
double VarianceOf(double n, double s, double q);

std::span<const CommandBodyEntry> FieldCommandBodies();

}  // namespace lang
