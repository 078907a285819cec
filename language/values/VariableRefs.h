// References to variables: a VariableRef names a variable, or one element of
// an array variable (also inside a row of a two-dimensional array), once;
// the operations here read and write through it. Whole variables go through
// the variable tables' by-name access, elements through the array element
// access. The indexes reach the element code through the pending reference
// fields of the current process, which every operation here sets first.
#pragma once

#include <cstdint>
#include <span>

#include "engine/process/ProcessRecords.h"
#include "language/values/LangValue.h"

namespace lang {

inline constexpr int32_t kVariableRefNameSize = 32;  // Pascal, at most 31 characters
inline constexpr int32_t kWholeVariable = -1;

struct VariableRef {
    uint8_t name[kVariableRefNameSize] = {};  // or an encoded compiled reference
    int32_t index = kWholeVariable;           // element index, -1 for the whole variable
    int32_t secondIndex = kWholeVariable;     // element inside a row, -1 for none
    uint8_t scope = kScopeLocal;
    uint32_t frameKey = 0;  // local frame on the call chain, 0 = running call
};

// The pending reference fields of the current process. Without a running
// process they live in one record of the main fiber.
struct PendingReference {
    uint8_t scope = kScopeLocal;
    int32_t index = kWholeVariable;
    int32_t secondIndex = kWholeVariable;
};
namespace detail {
PendingReference& MainFiberPending();
}  // namespace detail
// Inline: every variable read and every kept command walk reads or sets them.
inline PendingReference GetPendingReference() {
    if (const taskuser* record = CurrentProcessRecord())
        return PendingReference{record->pendingScope, record->pendingIndex, record->pendingSecondIndex};
    return detail::MainFiberPending();
}
inline void SetPendingReference(const PendingReference& pending) {
    if (taskuser* record = CurrentProcessRecord()) {
        record->pendingScope = pending.scope;
        record->pendingIndex = pending.index;
        record->pendingSecondIndex = pending.secondIndex;
        return;
    }
    detail::MainFiberPending() = pending;
}
void SetPendingFromRef(const VariableRef& ref);

// A compiled designator of an element inside a row of a two-dimensional
// array: the row's index is the element index, and the element's index
// follows the encoded name, marked.
inline constexpr int32_t kOffRowElementMark = 9;
inline constexpr int32_t kOffRowElement = 10;
inline constexpr uint8_t kRowElementMark = 0xFF;

// From a variable pointer record (the 42-byte record of a pointer value).
// The record keeps only the low 16 bits of a frame key.
void MakeVariableRef(std::span<const uint8_t, kPointerRecordSize> pointerRecord, VariableRef& ref);

// Read: a whole variable comes out as a shallow copy (it still belongs to
// the variable); an element as an owned copy (a row of a two-dimensional
// array shallowly). An element index on a variable that is no array raises
// error 52 (unless the compatibility preference is set) and the variable
// named name + index is used instead: ref.name is rewritten.
void GetVariableByRef(VariableRef& ref, LangValue& out);
void ReadVariableByRef(VariableRef& ref, LangValue& out, uint32_t frameKey);

// Write: a whole variable takes over the value's handles; an element
// receives a copy and the value stays the caller's, except that a row of a
// two-dimensional array given a whole array takes over that array's block.
// Both answer whether the variable was written; when it was not, a whole
// variable's value still owns its handles and the variable kept its own.
bool SetVariableByRef(VariableRef& ref, LangValue& value);
bool WriteVariableByRef(VariableRef& ref, LangValue& value, uint32_t frameKey);

// The element at the pending indexes, as an owned copy.
void GetPendingArrayElement(const LangValue& array, LangValue& out);

// Ends the use of a value read through ref: an element copy is freed; a
// whole variable or a shared row is only marked undefined.
void ReleaseValueFromRef(const VariableRef& ref, LangValue& value);

// Typed writers.
void SetVariableByRefToText(VariableRef& ref, const uint8_t* pascalText);
void SetVariableByRefToTextHandle(VariableRef& ref, Handle text);
void SetVariableByRefToNumber(VariableRef& ref, int32_t number);
void SetVariableByRefToReal(VariableRef& ref, double number);
void SetVariableByRefToTime(VariableRef& ref, uint32_t seconds);
void SetVariableByRefToBoolean(VariableRef& ref, uint8_t flag);
void SetVariableByRefToDate(VariableRef& ref, uint16_t day, uint16_t month, uint16_t year);

// The designated value as a number: reals rounded, booleans 0 or 1, other
// non-numbers 0.
int32_t GetVariableByRefAsLong(VariableRef& ref);

// Writes value converted to the target's kind; the value stays the
// caller's. The answer is the conversion result (whole variables: the
// variable table's assignment result).
bool AssignValueByRef(VariableRef& ref, LangValue& value, bool convertMode);

// The name to show for a variable designator (a Pascal name; in compiled
// mode an encoded reference that compiled code resolves). out: 81 bytes.
struct VariableNameHooks {
    // Compiled code's name of the variable at an address (code 1, 3, 5 or 7
    // and its 32-bit number); false leaves out untouched.
    bool (*compiledVariableName)(uint8_t code, uint32_t number, uint8_t* out81) = nullptr;
};
void SetVariableNameHooks(const VariableNameHooks& hooks);
const VariableNameHooks& GetVariableNameHooks();
void GetVariableDisplayName(const uint8_t* designator, uint8_t* out81);

// Pointer front ends: a command's result array designated by a pointer is
// emptied or made (see ResetTextArrayResult). work receives the array as it
// was written; it belongs to the variable afterwards.
void ResetTextArrayByPointer(std::span<const uint8_t, kPointerRecordSize> pointerRecord, LangValue& work);
void ResetNumberArrayByPointer(std::span<const uint8_t, kPointerRecordSize> pointerRecord, LangValue& work);

}  // namespace lang
