// The engine requests the toolbox sends: the engine's alert, the pending
// key-down query and the event-queue read behind VSystem::TakePendingKey,
// and yielding the processor. The engine sits above the toolbox and installs
// its table at start-up; until then (tools, tests) each request answers
// neutrally: an alert goes to the debugging message, no event is pending,
// and yielding does nothing.
#pragma once

#include <cstdint>

#include "toolbox/system/hooks/UiHooks.h"

class VString;

// Request numbers as the engine knows them.
inline constexpr int16_t kRequestAlert = -249;
inline constexpr int16_t kRequestPendingEvent = 362;
inline constexpr int16_t kRequestWaitNextEvent = -361;
inline constexpr int16_t kRequestYield = -93;
inline constexpr int16_t kRequestYieldAbsolute = -122;

// Event kinds and masks of the engine's queue.
inline constexpr int16_t kEventKeyDown = 3;
inline constexpr int16_t kEventAutoKey = 5;
inline constexpr int16_t kEventMaskKeyDown = 0x08;
inline constexpr int16_t kEventMaskKeyDownOrAutoKey = 0x28;

struct EngineCallbacks {
    // Shows the engine's alert with the text (-249).
    void (*alert)(const VString& text) = nullptr;
    // The first pending event of the mask, left in the queue (362); false
    // when there is none.
    bool (*pendingEvent)(int16_t mask, UiEventRecord* event) = nullptr;
    // Takes the next event of the mask from the queue without waiting
    // (-361); false when there is none.
    bool (*waitNextEvent)(int16_t mask, UiEventRecord* event) = nullptr;
    // Gives the processor to the next process (-93), or to the scheduler
    // itself (-122).
    void (*yield)() = nullptr;
    void (*yieldAbsolute)() = nullptr;
};

// Installs the engine's table (a copy is kept); a default-constructed table
// uninstalls it.
void SetEngineCallbacks(const EngineCallbacks& callbacks);
const EngineCallbacks& GetEngineCallbacks();

void EngineAlert(const VString& text);
bool EngineCall362(int16_t mask, UiEventRecord* event);
bool WaitNextEvent(int16_t mask, UiEventRecord* event);
// count > 0: yields count times; otherwise gives the processor to the
// scheduler once.
void EngineYield(int32_t count);
