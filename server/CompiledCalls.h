// The interpreter's calls of compiled code, handed to the compiled-code
// runtime: a piece of compiled code run at the current frame (selector 15)
// and a compiled method run by number, with or without parameters
// (selectors 8 and 3).
#pragma once

namespace shell {

void InstallCompiledCalls();

}  // namespace shell
