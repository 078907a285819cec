// The open structure's names of tables and fields as the language reads and
// writes them: the parser finds a table by its name (or its title in the
// method-text set when titles are on and defined), a field of a table, of the
// context table or of a sub-table; the token text writes those names back;
// the title lists fall back on the structure's table names ('WNQ7' 0).
#pragma once

#include <cstdint>
#include <span>

#include "platform/toolbox/Memory.h"

namespace shell {

// The title set that the method-text tools (parser and token text) use.
inline constexpr int16_t kMethodTextTitleSet = 1;

// The structure's 'WNQ7' 0 from the structure file (the resource layer's
// handle, not a copy); 0 without an open structure.
Handle StructureTableNames();
// The table's name (at most 31 characters) into out (32 bytes at least);
// empty outside the table list.
void StructureTableName(int16_t table, uint8_t* out);

// Installs the parser's structure look-ups (also the record layer's table
// and field by name), the token text's names and the title lists' table
// names; ResetStructureNames takes them back.
void InstallStructureNames();
void ResetStructureNames();

}  // namespace shell
