// The interpreter's part of the start-up sequence: the internal operations
// of compiled code that read and assign fields and apply an operator, and
// the dispatcher's call of the error handler.
#pragma once

namespace lang {

void StartInterpreter();

}  // namespace lang
