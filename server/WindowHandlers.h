// The engine's window handlers by four-character code: the table that ties
// an engine window to the procedure that handles it. The engine's start
// registers the handlers; a headless server has no engine windows yet, so
// the least form registers none and answers none for every code.
#pragma once

#include <cstdint>

namespace shell {

using WindowHandlerProc = int32_t (*)(int16_t message, uint32_t window, int32_t argument);

void RegisterWindowHandler(uint32_t code, WindowHandlerProc handler);
// Null for a code without a handler.
WindowHandlerProc FindWindowHandler(uint32_t code);
// The engine's own handlers (none yet); true once done.
bool RegisterWindowHandlers();
// Whether the engine's start has registered its handlers.
bool WindowHandlersRegistered();
void ResetWindowHandlers();

}  // namespace shell
