// A table's definitions replaced while its data file is open (a designer's
// remote change): the new form is prepared whole beside the loaded one and
// only then copied over it, so that a refused or failed change leaves the
// loaded definitions, the structure and the indexes as they were. Records
// stored before keep their own field types; they are read through the new
// definitions with the record layer's conversions.
//
// Fields are never taken away (records still hold them); a sub-table field
// keeps its sub-table; index numbers are the engine's, never the block's:
// a field that gains an index or changes type gets a build queued, and an
// index that no longer belongs to its field is queued for deletion.
#pragma once

#include <cstdint>
#include <span>

namespace opening {

// The table (1-based) takes the definitions block (the stored 'FIQ7' form:
// header, then one 66-byte record a field; sub-table handles and index
// numbers in it are ignored). 0, or structure::kBadTableError,
// kBadFieldError, kHeldExclusivelyError (an index of the table is being
// built) or a memory error, with nothing changed. On success the
// structure's resource is written and the change journalled.
int16_t ChangeTableDefinitions(int16_t table, std::span<const uint8_t> block);

// The table whose definitions are stored under that 'FIQ7' id, 0 when none.
int16_t TableOfDefinitionsId(int16_t id);
// The id belongs to the definitions of a sub-table of an open table.
bool IsLoadedSubtableDefinitions(int16_t id);

}  // namespace opening
