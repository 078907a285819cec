// The form-dialog event filter behind request 360, which the task loop and
// plug-ins send before they handle an event. The form dialogs are above the
// executor's reach at start-up; the composition root installs their
// filter. Without one, no event is consumed.
#pragma once

#include <cstdint>

#include "platform/toolbox/Events.h"

// True when the event was consumed outside the dialogs (flag: the low byte
// of the request's first parameter, passed on).
using FormDialogEventFilter = bool (*)(mac::EventRecord* event, uint8_t flag);
void SetFormDialogEventFilter(FormDialogEventFilter filter);
