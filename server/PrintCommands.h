// The language's commands that print through a form: 5 prints one area of
// a table's form at the print position of the current page (opening the
// job and its first page when none is open, ending the page when the area
// does not fit) and answers the height printed; 6 ends the page, starts a
// new one (with an argument) or cancels the job (with `*`), and without an
// argument ends the job, which the spooler's default destination receives.
#pragma once

#include <cstdint>
#include <span>

#include "language/commands/ValueArguments.h"

namespace shell {

inline constexpr int16_t kPrintFormCommand = 5;
inline constexpr int16_t kPageBreakCommand = 6;
// The printer error reported for a failed page, as the print commands
// report it.
inline constexpr int16_t kPrintPageAction = 46;

std::span<const lang::CommandBodyEntry> PrintCommandBodies();

}  // namespace shell
