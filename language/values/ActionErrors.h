// The engine's reporter of failed actions ("action error": an action number
// of the engine's string list 91 and an error code). The runtime and the
// command bodies report through it; the user interface installs the one that
// shows the error dialog. Without one, a report does nothing.
#pragma once

#include <cstdint>

namespace lang {

// Action numbers the runtime and the bodies report with.
inline constexpr int16_t kActionMemory = 62;  // sizing arrays, building outputs
inline constexpr int16_t kActionSort = 68;

using ActionErrorReporter = void (*)(int16_t action, int16_t error);
// Installs the reporter (null restores the silent default); answers the
// previous one so that a caller can put it back.
ActionErrorReporter SetActionErrorReporter(ActionErrorReporter reporter);
void ReportActionError(int16_t action, int16_t error);

}  // namespace lang
