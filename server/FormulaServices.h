// The language as plug-ins and the engine object layer reach it through
// requests: formula text tokenised (82), tokens run as an expression (84),
// written back as text (185, 116) and brought into the machine's byte
// order (162); and the database's string lists behind ":list,index"
// labels, in display formats too, and behind the currency conversion.
#pragma once

#include <cstdint>

#include "language/values/LangValue.h"
#include "platform/toolbox/Memory.h"

namespace shell {

// The formula runtime's entries (see FormulaRequests.h).
Handle TokenizeFormula(Handle text);
int16_t RunFormulaAsFunction(Handle tokens, lang::LangValue& result);
int16_t DetokenizeFormula(Handle tokens, Handle* text);
int16_t SwapFormulaTokens(Handle tokens);

// The toolbox-layer file of the open database's own resources (its
// ".RSR"), 0 without one.
int16_t DatabaseStringListFile();

void InstallFormulaServices();
void ResetFormulaServices();

}  // namespace shell
