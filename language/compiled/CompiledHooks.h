// What the files of the runtime share beyond its public headers: the
// installation of the runtime into the value layer's hooks while code is
// loaded, and the loaded code's internals.
#pragma once

#include <cstdint>

#include "language/compiled/CompiledAddresses.h"
#include "platform/toolbox/Memory.h"

namespace compiled {

// The value layer's hooks (variables by name, binding, name bases, pointer
// relocation, variable names, the error's compiled place) point at the
// runtime while code is loaded, and are put back to neutral at unload.
void InstallValueHooks();
void RemoveValueHooks();
// The current process's block became another one.
void RefreshProcessBases();

void PurgeSegments(bool keepResident, bool ignoreUseCounts);
void SetSlotAddress(uint32_t index, uint32_t address);
Handle SegmentMap();
double RuntimePrecision();
CompiledAddress CurrentProcessBlock();
// The fields at a block pointer, or null.
uint8_t* ProcessBlockFields(CompiledAddress blockPointer);
// The running compiled method (range-checked code only).
bool RunningMethodName(uint8_t* name, uint32_t* number);
void ResetCompiledMode();
// While set (not 0), the block that stands for the current process's: a
// command acting on another process's variables.
void SetBorrowedProcessBlock(CompiledAddress block);

}  // namespace compiled
