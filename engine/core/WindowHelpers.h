// The engine's window helpers: marking an area of a port's window for
// redrawing, the busy level and the window metrics measured at start-up.
#pragma once

#include <cstdint>

#include "platform/toolbox/Regions.h"
#include "platform/toolbox/Windows.h"

// Mark an area of a port's window for redrawing; the current port stays. 0.
int32_t InvalRectInPort(mac::GrafPort* port, const mac::Rect& rect);
int32_t InvalRgnInPort(mac::GrafPort* port, mac::RgnHandle region);

// Busy level and window metrics.
void IncrementBusyLevel();
void DecrementBusyLevel();
uint16_t BusyLevel();
// Measured once at start-up on a window of the engine.
void SetWindowTitleHeight(int16_t height);
int16_t GetWindowTitleHeight();
inline constexpr int16_t kWindowFrameMargin = 20;
int16_t GetWindowFrameMargin();
// The activity statistics' depth is 1: the scheduler is between activities.
bool IsBetweenTimedActivities();
