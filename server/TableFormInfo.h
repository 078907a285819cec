// The record structure context of a table or sub-table as the shell builds
// it (its table form information): the definitions handle, the name, the
// number of lines its list shows, and for every sub-table field the
// sub-table's own context, made recursively. InstallTableFormInfo makes it
// the engine's constructor of these contexts. The per-process table
// contexts of the structure's tables are made here too, each with its form
// information; the opening makes the opening process's, and a table added
// later reaches every process's. The two form references stay zero: tables
// have no forms here.
#pragma once

#include <cstdint>

#include "platform/toolbox/Memory.h"

namespace shell {

// A new context of 130 + 24 bytes a field, zero-filled first; a sub-table's
// context takes its field's sub-table id as its number. 0 when a block
// cannot be had (nothing is left allocated).
Handle BuildTableFormInfo(Handle fieldDefinitions, const uint8_t* tableName);

void InstallTableFormInfo();

// Where the header keeps the number of list lines.
inline constexpr int32_t kFormInfoListLinesOffset = 8;

// The lines a list of the table's box shows at a line height: (bottom - top
// - h - 2) / h of the box in the definitions; 0 for a height not above 0.
int16_t FormInfoListLines(Handle fieldDefinitions, int16_t lineHeight);

// Makes sure the current process has its table contexts and creates the
// contexts of the tables after firstTable (from the first table when the
// process had none).
void CreateTableContexts(int16_t firstTable);
// Creates the contexts of tables firstTable + 1 to the table count in the
// current process's table contexts (none: nothing); a context that exists
// keeps its state and gets form information when it had none.
void AddTableContexts(int16_t firstTable);
// A table was added (now tables in all): every live process that has
// table contexts gets the new table's.
void AddTableContextsInAllProcesses(int16_t tables);

}  // namespace shell
