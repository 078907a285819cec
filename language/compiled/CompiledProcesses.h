// The compiled runtime's part in the command dispatcher and in the lives of
// processes: whether compiled code is loaded (the hook is set), a request
// sent by the dispatcher after an error (9: abort), and a process's start
// and end, which make and free its compiled variables. The layers above
// register these at start-up.
#pragma once

#include <cstdint>

namespace compiled {

bool CompiledCodeRunning();
void SendCompiledRequest(int32_t selector);
// Selector 11 for the running process when code is loaded and the process
// has no block yet; selector 12 when it has one.
void CompiledProcessStarted();
void CompiledProcessEnded();

}  // namespace compiled
