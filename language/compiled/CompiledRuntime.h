// The compiled-code runtime: the call block, the engine interface block, the
// one entry the compiled-code hook names, and what it does with the code of
// a structure (load and unload, lazy segments with their fixups and purge,
// process blocks, variable lookups).
//
// This server never enters compiled code: the selectors that would run it
// (3, 8, 15) answer -1 and raise a run-time error saying so. Everything else
// works on the bytes of the structure's resources, with 32-bit registry ids
// and compiled addresses (CompiledAddresses.h) in every slot that would hold
// a machine address.
#pragma once

#include <cstdint>

#include "language/compiled/CompiledAddresses.h"
#include "language/compiled/CompiledFormats.h"
#include "platform/toolbox/Memory.h"

namespace compiled {

enum Selector : int16_t {
    kSelLoad = 1,
    kSelUnload = 2,
    kSelRunMethod = 3,
    kSelFindProcessVariable = 4,
    kSelPurge = 6,
    kSelHashName = 7,
    kSelRunWithParameters = 8,
    kSelRequestAbort = 9,
    kSelCurrentMethod = 10,
    kSelNewProcess = 11,
    kSelEndProcess = 12,
    kSelFindInterprocessVariable = 13,
    kSelVariableType = 14,
    kSelCallAtFrame = 15,
    kSelCodeFlags = 16,
    kSelPrecisionChanged = 17,
    kSelVariableName = 18,
};
inline constexpr uint32_t kPartialPurge = 0xFF000001u;
inline constexpr int16_t kResultAbort = -2000;
inline constexpr uint8_t kScopeNotFound = 255;

// The globals the hook reads and answers through.
struct CompiledCallBlock {
    int16_t selector = 0;
    uint16_t methodNumber = 0;
    uint32_t nameOrPointer = 0;  // purge code in, type word out (selector 14)
    uint8_t* name = nullptr;     // the Pascal buffer of selectors 4, 7, 10, 13, 18
    uint32_t value = 0;
    int16_t resultWord = 0;
    uint8_t foundScope = 0;
    uint16_t parameterCount = 0;
    uint32_t parameterArray = 0;
    uint16_t pluginCount = 0;
    uint32_t pluginParameters = 0;
    uint32_t pluginResult = 0;
    uint16_t commandNumber = 0;
    uint32_t commandResult = 0;
    double precision = 1e-06;
    CompiledAddress codeHeader = 0;
    CompiledAddress processBlock = 0;
};
CompiledCallBlock& CallBlock();

// The interface block (168 bytes) filled at start-up; its id is the hook's
// argument.
const uint8_t* EngineInterface();
uint32_t EngineInterfaceId();

// The hook's target: performs the call block's selector.
void CompiledRuntimeEntry(uint32_t interfaceId);
// Sets the selector (and name buffer) and calls the entry.
void CallCompiled(int16_t selector, uint8_t* name = nullptr);

// ---- The loaded code (all 0 when nothing is loaded)
bool CodeLoaded();
const CodeHeader& LoadedHeader();
CompiledAddress HeaderAddress();
Handle GlobalArea();
Handle InterprocessTable();
Handle ProcessTable();
// The jump table's entry of an index (0 .. routines + segments - 1).
uint32_t SlotAddress(uint32_t index);
uint16_t SlotUseCount(uint32_t index);
void SetSlotUseCount(uint32_t index, uint16_t count);
// The registry ids of the routine entries and of the lazy stub.
uint32_t RoutineId(uint32_t routine);
uint32_t LazyStubId();

// Position (1-based) of the method in the segment map, searched from the
// end; the number itself without a map or when it is not in it.
int32_t MethodToSegment(int32_t methodNumber);
// Loads, fixes up and binds the segment of a jump-table index; null (and a
// run-time error of the running process) when its resource is missing or
// damaged.
Handle LoadCodeSegment(uint32_t index);

// The process block of a process (0: the current one); 0 when it has none.
CompiledAddress ProcessBlockOf(int16_t process);
// The process block's handle, from the field at its block pointer.
Handle ProcessBlockHandle(CompiledAddress blockPointer);

// The hash of selector 7.
uint32_t HashName(const uint8_t* pascal);

// Engine start-up and reset.
void StartCompiledRuntime();
void ResetCompiledRuntime();

}  // namespace compiled
