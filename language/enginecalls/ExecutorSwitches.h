// The engine-wide switches that the executor's own requests set and read
// (the database lock, the data-modified marks, the main-frame window style,
// the tips, the speller hook, the progress procedures), and the registry
// ids it hands out for engine routines. Set up by the executor's start and
// cleared by its reset.
#pragma once

#include <cstdint>

struct ExecutorSwitches {
    bool databaseLocked = false;
    // Read by the cache flush and by the table-change bookkeeping.
    bool dataModified = false;
    bool tablesModified = false;
    bool mainFrameWindows = false;
    bool tipsEnabled = true;
    int16_t webPort = 0;
    uint32_t spellerHook = 0;
    // The progress and print-progress procedures a package installed, with
    // the 16-bit value each was given.
    uint32_t progressProcedure = 0;
    int16_t progressValue = 0;
    uint32_t printProgressProcedure = 0;
    int16_t printProgressValue = 0;
    // The ids of the engine routines handed to packages (0 until asked).
    uint32_t growZoneId = 0;
    uint32_t formatRoutineIds[6] = {};
};
ExecutorSwitches& EngineSwitches();
// Forgets the switches and unregisters the ids handed out.
void ResetExecutorSwitches();
