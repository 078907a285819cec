// The array commands: declaring an array variable of a type and size (or a
// two-dimensional one), inserting and deleting elements, and sorting
// several arrays together by keys.
#pragma once

#include <cstdint>

#include "language/values/ActionErrors.h"
#include "language/values/ArrayValues.h"
#include "language/values/CommandCall.h"
#include "language/values/LangValue.h"
#include "language/values/RuntimeErrors.h"

namespace lang {

// Body of both commands: selector 1 inserts, 0 deletes. Arguments: the array
// variable; the position; the number of elements (1 when absent, a negative
// number taken as 0).
void ArrayElementsCommand(CommandCall& call, uint8_t selector);

// Inserts (insert != 0) or deletes count elements at position in array and
// writes the array back into the variable that variableArgument names.
// Answers 0 or kErrIndexOutOfRange (53: a deletion position outside the
// array).
// Nothing happens when an error is pending, position < 0, count < 1 or no
// variable is given. A memory shortage reports action error 62 and leaves
// the array as it was.
int16_t InsertOrDeleteArrayElements(int32_t count, int32_t position, LangValue* array, uint8_t insert,
                                    const LangValue* variableArgument);
// The name the toolbox side knows the same work by.
inline int16_t ArrayElementsWorker(int32_t count, int32_t position, LangValue* array, uint8_t selector,
                                   const LangValue* variableArgument) {
    return InsertOrDeleteArrayElements(count, position, array, selector, variableArgument);
}

// Run-time errors of the sort of several arrays.
inline constexpr int16_t kErrSortDirectionKind = 73;
inline constexpr int16_t kErrSortCounts = 74;
inline constexpr int16_t kErrSortUndefined = 75;
inline constexpr int16_t kErrSortNotArray = 76;
inline constexpr int16_t kErrSortOperator = 78;

// The array type each declaring command makes (0 for other numbers).
uint8_t DeclaredArrayType(int32_t command);
// Gives array the type (14 to 22) and elements 0..size; for string arrays
// capacity is the declared length (cut to 1..255). The same type (and
// element size) is resized in place; another type replaces the value
// (error 61 in compiled code unless the value is undefined). Answers false
// when nothing could be made (an action error or run-time error is then
// reported).
bool DeclareArray(uint8_t type, int32_t size, int32_t capacity, LangValue& array);
// Makes array a two-dimensional array of rows 0..rows, each an array of
// type with elements 0..columns. A failure frees the whole value.
bool DeclareArray2D(uint8_t type, int32_t rows, int32_t columns, int32_t capacity, LangValue& array);

// Commands 218 to 224, 279, 280: [capacity;] array; size [; second size].
void DeclareArrayCommand(CommandCall& call);
// Command 718: arrays each followed by an optional < or >, or a pointer
// array and a direction array.
void SortArraysCommand(CommandCall& call);

}  // namespace lang
