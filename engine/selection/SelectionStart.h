// Start-up and reset of the per-process record state: the table entries in
// the processes, the release of a process's selections, sets, named
// selections and accumulators when its entries go.
#pragma once

void StartSelections();
void ResetSelectionState();
