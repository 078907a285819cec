// Array values of the language: giving a value an array kind and size,
// reading one element into a value and writing one from a value (with the
// range and kind checks that raise run-time errors 52, 53 and 54), searching
// an array for a value, bringing compiled code's declared arrays to life,
// and emptying an array that a command fills as its result.
//
// Element positions run from 0 to count; element 0 always exists. An array
// owns its block and, for text, picture and BLOB arrays, every element handle.
#pragma once

#include <cstdint>

#include "language/values/LangValue.h"

namespace lang {

// Gives the value the array kind that matches the requested type and
// elements 0..newCount. The kind is rebuilt (old content freed) when forceNew
// is set or the kind or string element size changes; otherwise the block is
// resized in place. stringLength > 0 asks for a string array of that declared
// length. False for a refused type, for a kind change in compiled mode
// (error 61 unless quiet), and when memory runs out (action error unless
// quiet); the value is then left consistent.
bool ResizeArrayValue(LangValue& array, uint8_t requestedType, int32_t newCount, bool quiet, int16_t stringLength,
                      bool forceNew);

// Compiled mode: an undefined value carrying a declared array kind becomes an
// empty array of that kind. False when there is nothing to do or no memory.
bool MaterializeDeclaredArray(LangValue& value);

// Reads element index (and, for a row of a two-dimensional array, element
// second of it; -1 for the whole row) into out. With copy the result owns
// its handles; without, it shares the array's. out is overwritten, not
// cleared first. Bad index: out undefined and error 53.
void GetArrayElement(const LangValue& array, int32_t index, int32_t second, bool copy, LangValue& out);

// Writes value at the current process's pending indexes. The array takes
// copies of the value's content, except that a row of a two-dimensional
// array given a whole array takes over that array's block.
void SetArrayElement(LangValue& array, const LangValue& value);
// The same at explicit positions (sets the pending indexes for the call and
// puts them back).
void SetArrayElementAt(LangValue& array, int32_t index, int32_t second, const LangValue& value);

// First position from start holding a value equal to value, -1 when none.
// With countOut all elements are tested; it receives the number of matches
// and the answer is the last matching position.
int32_t FindInArray(const LangValue& array, const LangValue& value, int32_t start, int32_t* countOut);

// A command's result array: an existing text or string array (number array
// for the second) is emptied; other values become an empty text (longint)
// array, under the compiled-mode rules for declared kinds.
void ResetTextArrayResult(LangValue& value);
void ResetNumberArrayResult(LangValue& value);

}  // namespace lang
