// A statement given as text run in the calling method's context (63), and
// a folder chosen by the user (670).
#pragma once

#include <span>

#include "language/commands/ValueArguments.h"

namespace lang {

// The statement is longer than a text may be, or more than its code can
// hold: it is not complete.
inline constexpr int16_t kErrStatementIncomplete = 37;

std::span<const CommandBodyEntry> ExecuteCommandBodies();

}  // namespace lang
