// The application's event handler in its least form: the engine's start
// sets it up and the application's end deletes its four objects. A
// headless server routes no window events through it yet; it holds only
// whether it is up and how many objects it keeps.
#pragma once

#include <cstdint>

namespace forms {

inline constexpr int32_t kApplicationEventHandlerObjects = 4;

void InitApplicationEventHandler();
void DeleteApplicationEventHandler();
// The objects the handler keeps: 4 while it is up, else 0.
int32_t ApplicationEventHandlerObjects();

}  // namespace forms
