// The request families of the executor, internal to this folder: each runs
// the requests it knows on the block (the number already positive) and
// answers false for one it does not, which the executor then answers -1.
#pragma once

#include <cstdint>
#include <string>

#include "engine/objects/EngineBlock.h"
#include "platform/toolbox/Memory.h"

// The executor's own requests on engine-wide switches and registry ids.
bool RunExecutorSwitchRequest(int16_t request, EngineBlock& block);

// Processes, windows and events: the forwarders to the process kernel, and
// the new-process and dying-process requests.
bool RunProcessRequest(int16_t request, EngineBlock& block);

// The task loop: the form-dialog event filter, the event wait, the focus
// flag of a window.
bool RunTaskLoopRequest(int16_t request, EngineBlock& block);
void ResetTaskLoopRequests();

// The engine's packages and processes for plug-ins, and the web server's
// slots (64, 94, 169, 170, 171, 174, 176, 177, 535).
bool RunEngineInfoRequest(int16_t request, EngineBlock& block);
void ResetEngineInfoRequests();

// Resources and resource files.
bool RunResourceRequest(int16_t request, EngineBlock& block);
void ResetResourceRequests();

// The structure: new tables, fields and relations.
bool RunStructureRequest(int16_t request, EngineBlock& block);

// Form dialogs: their life, events, objects, variables, arrays and lists.
bool RunDialogRequest(int16_t request, EngineBlock& block);

// The requests the shell's runtime answers in this folder: code run for
// plug-ins, variables, pointed values, sub-records, the keyed record range,
// text conversions, the tool bar and the change notifiers.
bool RunShellRuntimeRequest(int16_t request, EngineBlock& block);
bool RunVariableRequest(int16_t request, EngineBlock& block);
// 19 and 20 when they touch no more than a known variable's value and the
// caller's, both owning nothing: nothing run, allocated, freed or raised,
// no busy level changed. False, nothing done, for any other call, which
// then takes RunVariableRequest. The reals as CallerSentNativeReals says.
bool RunPlainVariableRequest(int16_t request, EngineBlock& block, bool nativeReals);
// RunPlainVariableRequest within the executor's frame of a call of 19 or
// 20 (the selector sent negated or not) nothing traces or times
// (NativeReals 1 and Error 0 on entry, the pending error cleared after); a
// call it does not take goes, the block as it came, to ExecuteInWholeFrame.
void RunUntracedPlainVariableRead(int16_t selector, EngineBlock& block);
void RunUntracedPlainVariableWrite(int16_t selector, EngineBlock& block);
// The executor's whole frame around any request.
void ExecuteInWholeFrame(int16_t selector, EngineBlock& block);
bool RunNotifierRequest(int16_t request, EngineBlock& block);

// Formulas: tokenising, running and converting tokens.
bool RunFormulaRequest(int16_t request, EngineBlock& block);

// Values: formatting and converting values, language variables by name,
// command and method names and numbers.
bool RunValueRequest(int16_t request, EngineBlock& block);

// Structure and field values: tables, fields, field values, queries and
// sorts.
bool RunFieldRequest(int16_t request, EngineBlock& block);

// The value of field b.fieldNumber of a record buffer into the block's
// value slots by the field's type, as request 17 answers it.
void ReadBlockFieldValue(EngineBlock& block, Handle definitions, Handle buffer, uint8_t type);

// The open database beyond a table's record: named selections, relations
// between selections, true and virtual numbers, users and groups, the
// engine's folders and instance, the project methods.
bool RunDatabaseRequest(int16_t request, EngineBlock& block);

// The engine's standard dialogs (alert, confirmation, request, formula
// editor), windows of a plug-in's own, the Edit menu, tips, web addresses,
// the current page, the thermometer and the print session.
bool RunStandardRequest(int16_t request, EngineBlock& block);
void ResetStandardRequests();

// A table's current record, its selection and the named sets.
bool RunRecordRequest(int16_t request, EngineBlock& block);

// Engine services: text comparison, block compression, the requests the
// toolbox answers itself, semaphores and the file digest.
bool RunServiceRequest(int16_t request, EngineBlock& block);
// One of the semaphore requests 602 to 605 on the block's name, error and
// first two parameters.
void RunSemaphore(int16_t request, EngineBlock& block);

// A path (UTF-8) into the name field as a Pascal string of Mac
// characters; Error -1 and an empty name when it does not fit whole.
void AnswerPathInName(EngineBlock& block, const std::string& path);

// A NUL-terminated text (a path) that a block slot names by registry id,
// read within at most capacity bytes; false without a NUL in them.
bool ReadBlockPath(uint32_t id, char* out, int32_t capacity);
