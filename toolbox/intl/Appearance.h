// The appearance test: the structure's appearance setting, the system's
// version and the current process decide whether the system's look applies.
#pragma once

// Whether the system's appearance applies to the current process.
bool UseSystemAppearance();
