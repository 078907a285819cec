// The query and sort commands: criteria lines gathered call by call and
// run as one query, queries and per-record formulas, the query editor, and
// sorting the selection by fields, by formulas or through an index.
#pragma once

#include <cstdint>
#include <span>

#include "engine/query/QueryLines.h"
#include "language/commands/ValueArguments.h"
#include "language/values/CommandCall.h"

struct taskuser;

namespace lang {

// Lines stored for a table before a query runs (a line is still added when
// one less is stored), and field levels a sort accepts.
inline constexpr int32_t kMaxQueryLines = 1025;
inline constexpr int32_t kMaxSortFields = 30;

void QueryByFormulaCommand(CommandCall& call);  // 48, 70, 207
void QueryLineCommand(CommandCall& call);       // 277, 341
void QueryEditorCommand(CommandCall& call);     // 292
void SortByFormulasCommand(CommandCall& call);  // 296, 300
void SortByFieldsCommand(CommandCall& call);    // 49
void SortByIndexCommand(CommandCall& call);     // 170

// QueryLineCommand of a call of four arguments: a table's node, the node of a field of it, a
// comparator's text and a value, as its argument list holds them, the comparator given as its
// text names it (QueryComparatorOfText of its first two characters); false, the lines left as
// they were, for a call the command must read itself (another table, a field through a path,
// a value the field does not take, an error pending, lines at their most, memory running
// out). What a quick line calls instead.
bool QueryLineOfQuickLine(int16_t command, const LangValue& table, const LangValue& field, uint8_t comparator,
                          const LangValue& value);

// The lines waiting for the running process's query on a table (null when
// none), and the query they make.
const QueryDescription* PendingQueryLines(int16_t table);

// The lines run by the engine's query over the table (or its selection)
// into the process's query destination; the commands' query unless another
// is installed through DataCommandHooks::runQuery.
bool RunQueryThroughEngine(int16_t table, const QueryDescription& query, bool inSelection);

// At a process's end: its waiting lines and query setting dropped, and
// the engine's query options, search results and relation switches of its
// number, so that a later process of that number starts with none.
void ReleaseProcessQueryState(taskuser& record);
// Forgets every process's waiting lines.
void ResetQueryCommands();

std::span<const CommandBodyEntry> QueryCommandBodies();

}  // namespace lang
