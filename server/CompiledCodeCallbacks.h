// The record of engine routines handed to compiled database code: its
// layout is what compiled code reads, so every offset is fixed. This server
// never enters compiled code, so each slot holds the registry id of the
// routine (or variable) it stands for, never a machine address; an id names
// that one thing and nothing else.
#pragma once

#include <cstddef>
#include <cstdint>

namespace shell {

struct CompiledCodeCallbacks {
    uint16_t version;  // 1
    uint16_t unused;
    uint32_t newHandle;
    uint32_t newHandleBlockVariant;
    uint32_t disposeHandle;
    uint32_t blockMove;  // source, destination, count
    uint32_t setHandleSize;
    uint32_t memError;
    uint32_t handleOfData;  // the handle of a block from the address of its data
    uint32_t newPointerBlock;
    uint32_t disposePointerBlock;
    uint32_t hLock;
    uint32_t hUnlock;
    uint32_t saveHandleFlags;
    uint32_t restoreHandleFlags;
    uint32_t getHandleSize;
    uint32_t null60;
    uint32_t notSet64;
    uint32_t freeStackSpace;
    uint32_t alertBeep;  // a duration in ticks
    uint32_t breakToDebugger;
    uint32_t showDebugMessage;
    uint32_t commandDispatcher;
    uint32_t pseudoGetResource;
    uint32_t pseudoHPurge;
    uint32_t runtimeError;
    uint32_t pluginAreaEvent;
    uint32_t pluginAreaCall;
    // The compiled-code interface's variables: the status word, the call
    // selector, five parameter slots and four more words.
    uint32_t interfaceVariables[11];
    uint32_t realEpsilon;
    uint32_t moreVariables[3];
};
static_assert(sizeof(CompiledCodeCallbacks) == 168);
static_assert(offsetof(CompiledCodeCallbacks, newHandle) == 4);
static_assert(offsetof(CompiledCodeCallbacks, blockMove) == 16);
static_assert(offsetof(CompiledCodeCallbacks, handleOfData) == 28);
static_assert(offsetof(CompiledCodeCallbacks, getHandleSize) == 56);
static_assert(offsetof(CompiledCodeCallbacks, null60) == 60);
static_assert(offsetof(CompiledCodeCallbacks, freeStackSpace) == 68);
static_assert(offsetof(CompiledCodeCallbacks, commandDispatcher) == 84);
static_assert(offsetof(CompiledCodeCallbacks, runtimeError) == 96);
static_assert(offsetof(CompiledCodeCallbacks, pluginAreaCall) == 104);
static_assert(offsetof(CompiledCodeCallbacks, interfaceVariables) == 108);
static_assert(offsetof(CompiledCodeCallbacks, realEpsilon) == 152);
static_assert(offsetof(CompiledCodeCallbacks, moreVariables) == 156);

// The one record of the process, filled by InitCompiledCodeCallbacks.
const CompiledCodeCallbacks& GetCompiledCodeCallbacks();
// Writes the version and every entry; the variables are the compiled
// runtime's own (the ids of its interface block).
void InitCompiledCodeCallbacks();
// Gives back the ids and clears the record.
void ResetCompiledCodeCallbacks();

}  // namespace shell
