// The operating-system layer's part of the start-up sequence: nothing to
// install, only state to put back.
#pragma once

namespace os {

// Back to the state at load: no write failure armed, no shared group, the
// event log's default socket, and the children let go of that have ended
// are collected (the others still run; they are collected later as always).
void ResetOs();

}  // namespace os
