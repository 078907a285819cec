// The engine's processes as the printing layer sees them: a process that
// ends and the running process, each handed to the layer's operations, and
// what the engine's other parts ask of the printer.
#pragma once

#include <cstdint>

namespace shell {

// A process that ends leaves no print job behind: its open page and
// document are closed and the printer is free again.
void EndPrintingOfEndingProcess(int16_t process);
// Before another part of the program takes the screen or ends its work,
// the running process's job, when it holds the printer, is ended; `OK`
// tells whether the spooler took it.
void FinishPrintJobOfRunningProcess();
// A job has begun (a page was opened) and has not ended.
bool PrintJobOpen();

}  // namespace shell
