// The compiled process and interprocess variables: laying out and freeing a
// table's variables in their area, finding them by name or by address, and
// the engine's access to them by designator (a name, or an encoded
// reference: 1 offset from the code header, 3 compiled address, 7 offset
// from the process block). A variable's value has the language value layout
// (type at +0, storage mark at +1, payload from +2); a tracked one carries a
// flag word at -6 (bit 15 the display flag) and a change counter at -4.
#pragma once

#include <cstdint>
#include <span>

#include "language/compiled/CompiledAddresses.h"
#include "language/values/LangValue.h"
#include "platform/toolbox/Memory.h"

namespace compiled {

// Lays out count variables of a 'VART' table relative to base.
void InitVariableArea(Handle table, CompiledAddress base, uint32_t count, bool interprocess);
// Frees what the variables own, chosen by their entries' types.
void ClearVariableArea(Handle table, CompiledAddress base, uint32_t count);

// Binary search of the sorted entries, bytewise; the shorter of a name and
// its prefix sorts first. Index, or -1 when absent (or the name is empty).
int32_t FindVariableByName(const uint8_t* name, uint32_t count, std::span<const uint8_t> entries);
// The entry whose offset is offset; -1 when none.
int32_t FindVariableByAddress(int32_t offset, std::span<const uint8_t> entries, uint32_t count);

// The table entry of an address in the process block or the global area,
// with the scope (1 process, 2 interprocess); false when it is no variable.
bool EntryOfAddress(CompiledAddress address, CompiledAddress processBlock, const uint8_t** entry, uint8_t* scope);

// The variable of that name in the interprocess table or the process
// block's table; 0 when none or the name is empty.
CompiledAddress FindNamedVariable(const uint8_t* name, bool interprocess, CompiledAddress processBlock);

// ---- Access by designator (all answer not found unless code is loaded)
CompiledAddress ResolveCompiledVariable(const uint8_t* designator, uint8_t scope, CompiledAddress processBlock);
bool GetCompiledVariable(uint8_t scope, const uint8_t* designator, CompiledAddress processBlock, lang::LangValue* value,
                         bool* displayFlag, uint32_t* changeCounter);
// mode 0 counts a change only when the value differs; any other mode
// counts every store of a source.
void StoreCompiledValue(CompiledAddress variable, const lang::LangValue* source, int32_t mode, const bool* displayFlag,
                        const uint32_t* changeCounter);
bool SetCompiledVariableByName(uint8_t scope, const uint8_t* designator, CompiledAddress processBlock,
                               const lang::LangValue& source, const bool* displayFlag, const uint32_t* changeCounter);
bool AssignCompiledVariable(uint8_t scope, const uint8_t* designator, CompiledAddress processBlock,
                            const lang::LangValue& source, bool convertMode, int32_t mode, const bool* displayFlag,
                            const uint32_t* changeCounter, bool* converted);
// Sets the abort flag of a live process's block.
void RequestCompiledAbort(int16_t process);

// Payload bytes a compiled variable of this type holds (reading).
int32_t CompiledPayloadSize(const uint8_t* variable);

}  // namespace compiled
