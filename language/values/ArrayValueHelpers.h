// The array primitives that the dialogs, the command bodies returning lists,
// the plug-in requests and the engine object layer share to build, fill and
// search array values without the interpreter: empty arrays of each kind,
// appending and setting elements, reading, searching and deleting them, and
// a few byte-level helpers.
//
// Elements are numbered 0 to count; element 0 always exists and is not part
// of the user's data. Appending grows the block by one element; a failed
// allocation answers false and leaves the array as it was. Operations on a
// kind they do not handle do nothing and answer false, 0, -1 or empty.
#pragma once

#include <cstdint>
#include <span>

#include "engine/core/DateTimeText.h"
#include "language/values/LangValue.h"

namespace lang {

// --- empty arrays (count 0, current 0, element 0 zeroed). The previous
// content is not freed; false when memory ran out (the value is then
// undefined).
bool NewRealArrayValue(LangValue& value);
bool NewIntegerArrayValue(LangValue& value);
bool NewLongArrayValue(LangValue& value);
bool NewDateArrayValue(LangValue& value);
bool NewTextArrayValue(LangValue& value);
bool NewPictureArrayValue(LangValue& value);
bool NewPointerArrayValue(LangValue& value);
// elementSize: bytes of one element, its length byte included (2 to 256).
bool NewStringArrayValue(LangValue& value, int16_t elementSize);
bool NewBooleanArrayValue(LangValue& value);
// Undefined first, then the constructor of kinds 14 to 22; other kinds stay
// undefined (and answer false).
bool NewArrayValueOfKind(LangValue& value, uint8_t kind, int16_t elementSize);

// --- appending one element after the last
// Text arrays: a new handle of the characters (none for an empty text);
// string arrays: cut to the element's room on a character boundary.
bool AppendTextToArray(LangValue& array, const uint8_t* pascal);
// The same from the characters of a handle (null: an empty element); a
// string array takes at most 255 of them.
bool AppendTextHandleToArray(LangValue& array, Handle text);
// Longint arrays; real, integer and boolean arrays by their own appenders.
bool AppendNumberToArray(LangValue& array, int32_t number);
bool AppendIntegerToArray(LangValue& array, int16_t number);
// Other kinds than real arrays get the number truncated.
bool AppendRealToArray(LangValue& array, double number);
bool AppendDateToArray(LangValue& array, const DateRecord& date);
// A copy of the handle (null: an empty picture).
bool AppendPictureToArray(LangValue& array, Handle picture);
// The pointer record the value holds, zeros when it holds none.
bool AppendPointerToArray(LangValue& array, const LangValue& pointer);
bool AppendBooleanToArray(LangValue& array, bool on);
// A scalar by its kind: alpha, string and text as text; real; date;
// boolean, integer, longint and time as numbers; picture and BLOB as a
// picture; pointer. Any other kind answers false.
bool AppendValueToArray(LangValue& array, const LangValue& value);

// --- setting element index (0..count; other indexes change nothing)
// Real, integer and longint arrays, converted to the element's type.
void SetArrayElementNumber(LangValue& array, int32_t index, int32_t number);
void SetTextArrayElement(LangValue& array, int32_t index, const uint8_t* pascal);
void SetTextArrayElementFromHandle(LangValue& array, int32_t index, Handle text);
void SetPictureArrayElement(LangValue& array, int32_t index, Handle picture);

// --- reading
// The count of an array value (kinds 13 to 22, 26, 29, 31 and 32), -1 for
// any other value.
int32_t GetArrayValueSize(const LangValue& value);
// At most maximum characters (0 to 255) of a text or string element into
// out, cut on a character boundary; empty otherwise.
void GetArrayElementText(const LangValue& array, int32_t index, uint8_t* out, int16_t maximum);
void GetStringArrayElement(const LangValue& array, int32_t index, uint8_t* out, int16_t maximum);
// Longint as is, real truncated, integer sign-extended; 0 otherwise.
int32_t GetArrayElementNumber(const LangValue& array, int32_t index);
double GetArrayElementReal(const LangValue& array, int32_t index);
int16_t GetIntegerArrayElement(const LangValue& array, int32_t index);
bool GetBooleanArrayElement(const LangValue& array, int32_t index);
// Nothing is written unless the array is a date array and index is in range.
void GetDateArrayElement(const LangValue& array, int32_t index, DateRecord* out);
// Sizes the handle to the characters of a text or string element and copies
// them; otherwise empties it.
void GetArrayElementTextHandle(const LangValue& array, int32_t index, Handle text);

// --- searching from max(start, 1) to count: the index found, or -1
int32_t FindTextInArray(const LangValue& array, const uint8_t* pascal, int32_t start);
int32_t FindLongInArray(const LangValue& array, int32_t number, int32_t start);
int32_t FindIntegerInArray(const LangValue& array, int16_t number, int32_t start);
int32_t FindRealInArray(const LangValue& array, double number, int32_t start);

// --- deleting count elements from element from (never element 0); false
// when the array is of another kind or its block could not be resized.
bool DeleteArrayElements(LangValue& array, int32_t from, int32_t count);

// --- byte-level helpers
// Copies count units from the lowest address up, so a move towards lower
// addresses within one block is safe; never past either span.
void CopyBytesForward(std::span<const uint8_t> source, std::span<uint8_t> destination, int32_t count);
void CopyWordsForward(std::span<const uint8_t> source, std::span<uint8_t> destination, int32_t count);
// True when the first count bytes (32-bit words) are zero; true for 0.
bool AllBytesZero(std::span<const uint8_t> block, int16_t count);
bool AllLongsZero(std::span<const uint8_t> block, int16_t count);
// out: the length byte, the characters (at most 255) and a closing zero.
void CStringToPString(const char* source, uint8_t* out);
// out: the characters and a closing zero.
void PStringToCString(const uint8_t* source, char* out);

}  // namespace lang
