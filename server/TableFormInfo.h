// The record structure context of a table or sub-table as the shell builds
// it (its table form information): the definitions handle, the name, and for
// every sub-table field the sub-table's own context, made recursively.
// InstallTableFormInfo makes it the engine's constructor of these contexts.
//
// Not built yet: the two form references and the number of list lines (they
// come with the forms), which stay zero.
#pragma once

#include <cstdint>

#include "platform/toolbox/Memory.h"

namespace shell {

// A new context of 130 + 24 bytes a field, zero-filled first; a sub-table's
// context takes its field's sub-table id as its number. 0 when a block
// cannot be had (nothing is left allocated).
Handle BuildTableFormInfo(Handle fieldDefinitions, const uint8_t* tableName);

void InstallTableFormInfo();

}  // namespace shell
