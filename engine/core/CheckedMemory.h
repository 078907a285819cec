// The engine's memory wrappers beyond the toolbox's checked calls, and the
// grow zone with its emergency reserve: when an allocation cannot be had, the
// layer calls GrowZone, which frees the engine's caches in a fixed order and,
// as a last resort, the 64,000-byte reserve, warning the user once. The
// event pump re-creates the reserve once memory has been calm for a while.
#pragma once

#include <cstdint>

#include "platform/toolbox/Memory.h"
#include "platform/toolbox/QuickDrawText.h"
#include "toolbox/system/memory/CheckedMemory.h"

inline constexpr int32_t kEmergencyReserveSize = 64000;
inline constexpr int32_t kEmergencyReserveProbeSize = 128000;
inline constexpr int32_t kMinimumGrowZoneRequest = 65536;
inline constexpr uint32_t kEngineReadyMarker = 0x44440502;
// Ticks of calm after a grow-zone run before the reserve is made again.
inline constexpr uint32_t kReserveRecreateTicks = 600;

// Engine-wide state of the grow zone and the reserve.
struct MemoryReserveState {
    uint8_t emergencyReserveSwitch = 0;  // 1: the grow zone may spend the reserve
    Handle emergencyReserve = 0;
    int16_t growZoneActive = 0;
    uint32_t lastGrowZoneTick = 0;
    int32_t minimumGrowZoneRequest = 0;
    uint32_t engineReadyMarker = 0;
};
MemoryReserveState& ReserveState();

// What the grow zone asks of services above this layer. Each stage answers
// the bytes it released; a missing entry releases nothing.
struct GrowZoneHooks {
    int32_t (*designCache)(int32_t target) = nullptr;
    int32_t (*iconCache)() = nullptr;
    int32_t (*pseudoResources)(int32_t bytes) = nullptr;
    // True when a database is open and compiled code is in use.
    bool (*compiledCodeInUse)() = nullptr;
    void (*callCompiledCode)(int32_t request) = nullptr;
    int32_t (*webCache)() = nullptr;
    void (*endIdleWebProcesses)() = nullptr;
    // Every package gets the selector; answers the highest answer of any.
    int32_t (*callPackages)(int32_t selector) = nullptr;
    int32_t (*debuggerCaches)(int32_t freed, int32_t target) = nullptr;
    // True while the engine waits inside the layer's event wait.
    bool (*insideEventWait)() = nullptr;
    // Makes only the current process runnable and takes input capture away
    // while the warning is up, then puts both back.
    void (*enterWarningModal)(uint16_t process) = nullptr;
    void (*leaveWarningModal)() = nullptr;
    // Shows the low-memory dialog 900 until its OK button; false when the
    // dialog is missing from the resources.
    bool (*lowMemoryDialog)() = nullptr;
    // Tick counter (1/60 s); the scheduler's ticks when missing.
    uint32_t (*ticks)() = nullptr;
};
void SetGrowZoneHooks(const GrowZoneHooks& hooks);
const GrowZoneHooks& GetGrowZoneHooks();

// As NewHandleChecked and SetHandleSizeChecked, with the reserve switched off
// meanwhile (its former value put back afterwards).
Handle NewHandleNoReserve(int32_t size);
void SetHandleSizeNoReserve(Handle h, int32_t size);
// Resizes and fills the bytes a growth adds; the current size changes nothing.
void SetHandleSizeFilled(Handle h, int32_t size, uint8_t fill);
// Disposes a non-null *h and sets it to none.
void DisposeHandleAndClear(Handle* h);

void HLockHandle(Handle h);
void HUnlockHandle(Handle h);
void HPurgeHandle(Handle h);
void HNoPurgeHandle(Handle h);

// Draws a picture with the reserve switched off meanwhile. The drawing goes
// to the routine installed here; none draws nothing.
using PictureDrawer = void (*)(Handle picture, const mac::Rect& bounds);
void SetPictureDrawer(PictureDrawer drawer);
void DrawPictureSafe(Handle picture, const mac::Rect& bounds);

// The grow-zone routine; answers the bytes freed.
int32_t GrowZone(int32_t needed);

// Start-up: installs GrowZone in the layer (least request 65,536), stores the
// ready marker, and allocates the reserve with the switch set to 1.
void InstallGrowZone();
void MarkEngineReady();
void AllocateEmergencyReserve();
// Event pump: re-creates a missing reserve after 600 calm ticks when a
// 128,000-byte probe succeeds.
void MaintainEmergencyReserve();
// A database closed: a missing reserve is made again, without probe.
void ReallocateEmergencyReserve();
// Quit: the reserve goes and the grow zone is taken out of the layer.
void ShutDownGrowZone();
