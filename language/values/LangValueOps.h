// The operations every part of the runtime uses on a language value:
// freeing what it owns, shallow and deep copies, assignment into existing
// storage, conversion into a target kind, the text accessors, the size of
// the variable record that stores a value, and the equality test.
//
// A value owns the handles in its payload; exactly one owner frees them,
// through ClearValue. A shallow copy shares them, a deep copy owns new ones.
#pragma once

#include <cstdint>

#include "language/values/LangValue.h"

namespace lang {

// Frees what the value owns and makes it undefined (kind 5).
void ClearValue(LangValue& value);
// Kind and payload; the target shares the source's handles and nothing of
// the target is freed.
void CopyValueShallow(const LangValue& source, LangValue& target);
// Clears the target, then copies with new handles; an allocation failure
// leaves the target undefined, never half-owned.
void DuplicateValue(const LangValue& source, LangValue& target);
// Assignment between values of the same kind into the target's storage;
// false when it cannot be made, a failed handle copy included (the target
// then keeps its old length or size).
bool AssignValueInPlace(const LangValue& source, LangValue& target);
// Converts the source into the kind already set in the target: 1
// converted, 0 not convertible (the target is then untouched). convertMode
// lets booleans and numbers convert into each other.
uint8_t ConvertValueToType(const LangValue& source, LangValue& target, bool convertMode);
// Stores a Pascal string into a string value (at most its capacity), or
// makes the value a text holding it (the old payload is not freed: clear
// the value first). An allocation failure gives an empty text.
void SetValueToText(const uint8_t* pascal, LangValue& value);
// The value as a Pascal string of at most 80 (buffer of 81 bytes) or 255
// characters (buffer of 256 bytes); other kinds give an empty string.
bool GetValueString80(const LangValue& value, uint8_t* out);
bool GetValueString255(const LangValue& value, uint8_t* out);
// A new handle with the characters of a non-empty string or text; null
// otherwise. The caller owns it.
Handle GetValueTextHandle(const LangValue& value);
// Makes *target a byte copy of source (created, resized, or freed when the
// source is null or empty); false on a memory error.
bool CopyHandleContents(Handle* target, Handle source);
// Bytes of the variable record that stores the value.
int32_t VariableRecordSize(const LangValue& value);
// True unless both values are of the same comparable kind and equal.
bool ValuesDiffer(const LangValue& a, const LangValue& b);

// Helpers for the holders of values.
// An undefined value with no declared array kind.
inline LangValue UndefinedValue() {
    LangValue v;
    v.MakeUndefined();
    return v;
}
// Scalar values, built in place (the target's payload is overwritten).
void SetValueToLongint(LangValue& value, int32_t number);
void SetValueToReal(LangValue& value, double number);
void SetValueToBoolean(LangValue& value, bool on);
// The date payload of out (its day, month and year, nothing else) set to
// the date of `date` moved by `days` (rounded to a longint) forward, or
// back with subtract: the one date arithmetic of the value operators and
// the interpreter's shortcuts. A null date stays null; a day beyond the
// years' range gives a null date. out may be `date`.
void MoveDateByDays(const LangValue& date, double days, bool subtract, LangValue& out);
// A string value of the given capacity (at most 255) holding the Pascal
// string cut to that capacity.
void SetValueToString(LangValue& value, uint8_t capacity, const uint8_t* pascal);

// A Pascal string cut to at most maxLength characters without splitting a
// double-byte character.
void TruncateValueString(uint8_t* pascal, uint8_t maxLength);

}  // namespace lang
