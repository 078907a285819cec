// The scheduler's timing parameters per process kind as the structure keeps
// them ('schd' resources of the current structure file, id = the kind), and
// the pseudo resource access through which the scheduler reads them.
#pragma once

#include <cstdint>

// Process kinds 1 to 3; -1 reads the kind-2 values. Answers the resource
// error of the read (the values are then 0, 0, 256).
int16_t GetSchedulerParameters(int16_t kind, int32_t* ticksBetween, int32_t* minTime, int32_t* maxTime);
// Writes the kind's resource with the preset the values match and updates
// the structure file; 0 or the resource layer's error.
int16_t SetSchedulerParameters(int16_t kind, int32_t ticksBetween, int32_t minTime, int32_t maxTime);
// The engine's current values (those of the running class).
void CurrentSchedulerParameters(int32_t* ticksBetween, int32_t* minTime, int32_t* maxTime);
void SetCurrentSchedulerParameters(int32_t ticksBetween, int32_t minTime, int32_t maxTime);

// Makes the scheduler's settings resources those of the current pseudo
// resource file.
void InstallSchedulerStructureResources();
