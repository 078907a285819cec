// The printer commands of the print-to-document plug-in: install, update
// and remove a slot's virtual printer, its formats, lock, type, job count,
// multi-page switch, file merge and the default-printer selection.
#pragma once

#include <cstdint>

#include "plugins/support/PluginApi.h"

namespace papyrel {

// Printer command `number` (6 to 9, 32, 33, 35, 36, 38, 39, 41 to 44).
// Until the set-up has read the root folder, and for a slot whose printer
// is not installed, each answers its failure value.
void PrinterCommand(int32_t number, PA_PluginParameters params);

}  // namespace papyrel
