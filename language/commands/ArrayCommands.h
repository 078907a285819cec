// The two commands that insert and delete elements of an array variable,
// and the element work they share.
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

}  // namespace lang
