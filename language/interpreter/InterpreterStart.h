// The interpreter's part of the start-up sequence: the internal operations
// of compiled code that read and assign fields and apply an operator, the
// dispatcher's call of the error handler, and the table the constant lists
// are loaded into.
#pragma once

namespace lang {

void StartInterpreter();

}  // namespace lang
