// Numbered engine-callback requests that toolbox code answers. The engine's
// request executor lives in a higher layer; it looks a request up here, copies
// the fields of its parameter block that toolbox handlers use into a
// ToolboxRequestFields, runs the handler and copies the fields back.
//
// The toolbox's own handlers are registered the first time the registry is
// used, so they are in place from toolbox start without a separate call.
#pragma once

#include <cstdint>

#include "platform/toolbox/Memory.h"

// The parameter-block fields toolbox handlers read and write.
struct ToolboxRequestFields {
    uint32_t handle = 0;  // the block's handle field (often a Handle), in and out
    int16_t error = 0;    // the block's error word, out
    int32_t param1 = 0;   // the block's first parameter, in
};

using ToolboxRequestHandler = void (*)(int16_t request, ToolboxRequestFields& fields);

// Request numbers answered by the toolbox.
inline constexpr int16_t kRequestExtendedRealsFromDoubles = 156;
inline constexpr int16_t kRequestDoublesFromExtendedReals = 157;

// Installs (or, with null, removes) the handler of a request; answers the one
// it replaces. Request numbers are taken as given: the executor passes them
// positive. Answers null and installs nothing when the table is full.
ToolboxRequestHandler RegisterToolboxRequest(int16_t request, ToolboxRequestHandler handler);

// The handler of a request, or null when the toolbox does not answer it.
ToolboxRequestHandler FindToolboxRequest(int16_t request);
// Back to the toolbox's own requests only, as at load.
void ResetToolboxRequests();

// Runs the request's handler; false (fields untouched) when there is none.
bool ExecuteToolboxRequest(int16_t request, ToolboxRequestFields& fields);
