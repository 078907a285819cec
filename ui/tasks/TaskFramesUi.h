// Installs the toolkit's side of the engine's tasks: the frame operations
// the task loop calls on a task's listeners (window frames), the window
// drag and the tip. Once at start-up; the engine's reset takes them out.
#pragma once

void InstallTaskFrames();
