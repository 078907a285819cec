// The engine's memory wrappers, the grow zone and the emergency reserve.
#include "engine/core/CheckedMemory.h"

#include <cstring>

#include "engine/process/Scheduler.h"
#include "engine/process/SchedulerControl.h"

namespace {

// Runs when the layer cannot satisfy an allocation: LayerGrowZone hands the request to GrowZone,
// which works through the stages of FreeMemory by way of the hooks and may end in
// ReleaseReserveAndWarn. The NoReserve wrappers clear the reserve switch while they run, so their
// allocations may empty caches but cannot spend the reserve. All routines share ReserveState().
// GrowZone answers 0 until MarkEngineReady has run; a spent reserve comes back through
// MaintainEmergencyReserve or ReallocateEmergencyReserve.
GrowZoneHooks gGrowZoneHooks;
PictureDrawer gPictureDrawer = nullptr;

uint32_t Now() { return gGrowZoneHooks.ticks ? gGrowZoneHooks.ticks() : uint32_t(SchedulerTicks()); }

// The order of the arguments does not matter, so the unsigned subtraction cannot wrap: 50 and 700
// are 650 apart either way.
uint32_t TickDistance(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }

// Keeps the grow zone from spending the reserve while it lives, restoring
// the switch however the call ends.
class ReserveSwitchOff {
public:
    // The former value is saved rather than assumed to be 1, so nested guards unwind correctly.
    ReserveSwitchOff() : fSaved(ReserveState().emergencyReserveSwitch) { ReserveState().emergencyReserveSwitch = 0; }
    ~ReserveSwitchOff() { ReserveState().emergencyReserveSwitch = fSaved; }
    ReserveSwitchOff(const ReserveSwitchOff&) = delete;
    ReserveSwitchOff& operator=(const ReserveSwitchOff&) = delete;

private:
    uint8_t fSaved;
};

// A negative answer from a hook counts as nothing freed and cannot lower the running total.
int32_t Stage(int32_t freed) { return freed > 0 ? freed : 0; }

// Releases the reserve and tells the user, with only this process running.
void ReleaseReserveAndWarn(int32_t* freed) {
    MemoryReserveState& state = ReserveState();
    *freed += mac::GetHandleSize(state.emergencyReserve);
    // The reserve goes before the dialog opens, so the dialog itself can use the memory. Clearing
    // the handle keeps a later run from releasing it twice.
    mac::DisposeHandle(state.emergencyReserve);
    state.emergencyReserve = 0;

    AdjustProcessBusyCount(0, false);  // no process switch while the dialog is up
    if (gGrowZoneHooks.enterWarningModal) gGrowZoneHooks.enterWarningModal(GetCurrentProcessNumber());
    if (gGrowZoneHooks.lowMemoryDialog) gGrowZoneHooks.lowMemoryDialog();
    if (gGrowZoneHooks.leaveWarningModal) gGrowZoneHooks.leaveWarningModal();
    AdjustProcessBusyCount(0, true);
}

// The stages in their order; stops as soon as the target is met.
int32_t FreeMemory(int32_t needed, int32_t target, uint8_t reserveSwitch) {
    int32_t freed = 0;
    if (gGrowZoneHooks.designCache) freed += Stage(gGrowZoneHooks.designCache(target));
    if (freed >= target) return freed;
    if (gGrowZoneHooks.iconCache) freed += Stage(gGrowZoneHooks.iconCache());
    if (freed >= target) return freed;
    // The hook is asked for more than is missing: with target 65536 and 40000 freed it gets 25536
    // + 2500 = 28036.
    if (gGrowZoneHooks.pseudoResources) freed += Stage(gGrowZoneHooks.pseudoResources(target - freed + 2500));
    if (freed >= target) return freed;
    if (gGrowZoneHooks.compiledCodeInUse && gGrowZoneHooks.compiledCodeInUse()) {
        if (gGrowZoneHooks.callCompiledCode) gGrowZoneHooks.callCompiledCode(6);
        if (gGrowZoneHooks.pseudoResources) freed += Stage(gGrowZoneHooks.pseudoResources(target - freed));
    }
    if (gGrowZoneHooks.webCache) freed += Stage(gGrowZoneHooks.webCache());
    if (gGrowZoneHooks.endIdleWebProcesses) gGrowZoneHooks.endIdleWebProcesses();
    // Packages report no byte count, so a positive answer is taken as the target being met.
    if (freed < target && gGrowZoneHooks.callPackages && gGrowZoneHooks.callPackages(-10) > 0) freed = target + 10;
    if (gGrowZoneHooks.debuggerCaches) freed += Stage(gGrowZoneHooks.debuggerCaches(freed, target));
    bool inEventWait = gGrowZoneHooks.insideEventWait && gGrowZoneHooks.insideEventWait();
    // Compares with needed, not target: for a request of 1000 bytes (target 65536), 5000 freed
    // bytes are enough to spare the reserve.
    if (reserveSwitch == 1 && !inEventWait && freed < needed && ReserveState().emergencyReserve)
        ReleaseReserveAndWarn(&freed);
    return freed;
}

int32_t LayerGrowZone(int32_t needed) { return GrowZone(needed); }

}  // namespace

MemoryReserveState& ReserveState() {
    // Built on first use, so the state is ready even for a call made during static initialization.
    static MemoryReserveState state;
    return state;
}

void SetGrowZoneHooks(const GrowZoneHooks& hooks) { gGrowZoneHooks = hooks; }
const GrowZoneHooks& GetGrowZoneHooks() { return gGrowZoneHooks; }

Handle NewHandleNoReserve(int32_t size) {
    ReserveSwitchOff off;
    return NewHandleChecked(size);
}

void SetHandleSizeNoReserve(Handle h, int32_t size) {
    ReserveSwitchOff off;
    SetHandleSizeChecked(h, size);
}

void SetHandleSizeFilled(Handle h, int32_t size, uint8_t fill) {
    int32_t old = mac::GetHandleSize(h);
    if (old == size) {
        SetLastToolboxError(0);
        return;
    }
    SetHandleSizeChecked(h, size);
    // The data address is fetched after the resize because growing may move the block. Shrinking
    // or a failed resize fills nothing.
    if (LastToolboxError() == 0 && size > old) std::memset(mac::HandleData(h) + old, fill, size_t(size - old));
}

void DisposeHandleAndClear(Handle* h) {
    if (!h || !*h) return;
    DisposeHandleChecked(*h);
    *h = 0;
}

void HLockHandle(Handle h) { mac::HLock(h); }
void HUnlockHandle(Handle h) { mac::HUnlock(h); }
void HPurgeHandle(Handle h) { mac::HPurge(h); }
void HNoPurgeHandle(Handle h) { mac::HNoPurge(h); }

void SetPictureDrawer(PictureDrawer drawer) { gPictureDrawer = drawer; }

void DrawPictureSafe(Handle picture, const mac::Rect& bounds) {
    ReserveSwitchOff off;
    if (gPictureDrawer) gPictureDrawer(picture, bounds);
}

int32_t GrowZone(int32_t needed) {
    MemoryReserveState& state = ReserveState();
    if (state.engineReadyMarker != kEngineReadyMarker) return 0;
    // Stamped before the re-entry test, so even a refused nested request restarts the calm period
    // that MaintainEmergencyReserve waits for.
    state.lastGrowZoneTick = Now();
    int32_t target = needed < state.minimumGrowZoneRequest ? state.minimumGrowZoneRequest : needed;
    // An allocation made by a stage or by the warning dialog can land here again; it gets 0
    // instead of starting a second run.
    if (state.growZoneActive || target <= 0) return 0;

    state.growZoneActive = 1;
    int32_t freed = FreeMemory(needed, target, state.emergencyReserveSwitch);
    state.growZoneActive = 0;
    return freed;
}

void InstallGrowZone() {
    ReserveState().minimumGrowZoneRequest = kMinimumGrowZoneRequest;
    mac::SetGrowZone(LayerGrowZone);
}

void MarkEngineReady() { ReserveState().engineReadyMarker = kEngineReadyMarker; }

void AllocateEmergencyReserve() {
    MemoryReserveState& state = ReserveState();
    if (!state.emergencyReserve) state.emergencyReserve = NewHandleNoReserve(kEmergencyReserveSize);
    state.emergencyReserveSwitch = 1;
}

void MaintainEmergencyReserve() {
    MemoryReserveState& state = ReserveState();
    if (state.emergencyReserve || state.growZoneActive) return;
    uint32_t now = Now();
    // Exactly 600 ticks is still too early; 601 goes on.
    if (TickDistance(now, state.lastGrowZoneTick) <= kReserveRecreateTicks) return;
    // Stamped before the probe, so a failed probe is not repeated at every event but waits out
    // another full period.
    state.lastGrowZoneTick = now;
    // The probe is twice the size of the reserve, so the reserve is made only when about as much
    // again stays available.
    Handle probe = NewHandleNoReserve(kEmergencyReserveProbeSize);
    if (!probe) return;
    mac::DisposeHandle(probe);
    state.emergencyReserve = NewHandleNoReserve(kEmergencyReserveSize);
}

void ReallocateEmergencyReserve() {
    MemoryReserveState& state = ReserveState();
    if (!state.emergencyReserve) state.emergencyReserve = NewHandleNoReserve(kEmergencyReserveSize);
}

void ShutDownGrowZone() {
    // Taken out first, so nothing can call the grow zone while the reserve is being disposed.
    mac::SetGrowZone(nullptr);
    DisposeHandleAndClear(&ReserveState().emergencyReserve);
}
