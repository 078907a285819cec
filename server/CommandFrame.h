// The command frame's ties to the engine, made at start-up: the structure
// folder that the document commands run in, and what the engine-call
// executor's record requests and progress switch ask of the dispatcher and
// the interpreter.
#pragma once

#include "language/dispatch/CallState.h"

namespace shell {

// The folder of the open structure file; false when none is open or its
// folder cannot be opened.
bool StructureFolder(lang::FolderRef* out);

// The bracket around a document command: the running process's default
// folder is saved in `saved` and becomes the structure file's folder (left
// as it is when that folder cannot be opened); leaving puts back the saved one.
void EnterStructureFolder(lang::FolderRef& saved);
void LeaveStructureFolder(const lang::FolderRef& saved);

// Installs the structure folder into the dispatcher's folder guard, the
// executor's hooks that need the dispatcher or the interpreter, and the
// compiled runtime into the dispatcher and the end of every process.
void InstallCommandFrame();
// Takes the compiled runtime's process end out of the chain again, so that
// a later start chains it afresh.
void ResetCommandFrame();

}  // namespace shell
