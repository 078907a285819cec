// The maintenance and miscellaneous commands: a field's index created or
// deleted (waiting for the indexing process unless told not to), the
// server asked to quit, a table form checked by name, a module's resource
// number, the tray notice, requests left for the objects of the form a
// statement runs for; and the dialogs no one answers on a server (a data
// segment added, the settings opened), which end cancelled.
#pragma once

#include <cstdint>
#include <span>

#include "language/commands/ValueArguments.h"

namespace lang {

// The tray notice stays this long when no time is given.
inline constexpr int32_t kDefaultNoticeSeconds = 999999;

// The marker that follows a form marker: the used markers lie in the order
// 1; 13 to q + 12; 2; 3 to p + 2; 0. -1 for 0 and any unused index.
int32_t NextMarker(int32_t marker, int32_t p, int32_t q);

// Every field of the definitions marked changed and to be stored in the
// record buffer, through its sub-records for a sub-table field.
void MarkRecordFieldsChanged(Handle definitions, Handle buffer);

std::span<const CommandBodyEntry> MaintenanceCommandBodies();

}  // namespace lang
