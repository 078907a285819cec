// The application's event handler (see ApplicationEventHandler.h).
#include "forms/context/ApplicationEventHandler.h"

namespace forms {

namespace {

bool& HandlerUp() {
    static bool up = false;
    return up;
}

}  // namespace

void InitApplicationEventHandler() { HandlerUp() = true; }
void DeleteApplicationEventHandler() { HandlerUp() = false; }
int32_t ApplicationEventHandlerObjects() { return HandlerUp() ? kApplicationEventHandlerObjects : 0; }

}  // namespace forms
