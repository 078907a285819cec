// The scheduler's parameters in the structure (see SchedulerParameters.h).
#include "engine/core/SchedulerParameters.h"

#include <cstring>

#include "engine/process/SchedulerControl.h"
#include "engine/resources/PseudoResManager.h"
#include "toolbox/system/memory/CheckedMemory.h"

namespace {

// Moves the scheduler's three timing values between callers and two places: the settings resources
// kept per kind, and the tuning the engine runs with now. Stored values pass through
// ReadSchedulerSettings and WriteSchedulerSettings, and the two hooks registered by
// InstallSchedulerStructureResources give the scheduler its access to the resource bytes, so the
// install belongs before the first read or write. A negative kind becomes resource id 2 for
// reading and writing alike; other kinds are used as the id unchanged.
int16_t KindResourceId(int16_t kind) { return kind < 0 ? int16_t(2) : kind; }

int16_t GetSchedulerResource(uint32_t type, int16_t id, std::vector<uint8_t>* data) {
    // Cleared first, so that a nonzero value after the look-up belongs to this call; a null handle
    // with no error set still answers kResourceMissing.
    PseudoResError = 0;
    const Handle h = PseudoGet1Resource(type, id);
    if (h == 0) return PseudoResError != 0 ? PseudoResError : kResourceMissing;
    const uint8_t* p = mac::HandleData(h);
    // The bytes are copied out, so the caller's vector does not depend on the resource's handle.
    data->assign(p, p + mac::GetHandleSize(h));
    return 0;
}

int16_t PutSchedulerResource(uint32_t type, int16_t id, std::span<const uint8_t> data) {
    PseudoResError = 0;
    Handle h = PseudoGet1Resource(type, id);
    if (h != 0) {
        // An existing resource is resized and rewritten in place, keeping its type and id; the
        // size error is tested before the copy, which needs the full new length.
        SetHandleSizeChecked(h, int32_t(data.size()));
        if (mac::MemError() != mac::noErr) return mac::MemError();
        std::memcpy(mac::HandleData(h), data.data(), data.size());
        if (!PseudoWriteResource(h)) return PseudoResError != 0 ? PseudoResError : kResourceMissing;
        return 0;
    }
    h = NewHandleChecked(int32_t(data.size()));
    if (h == 0) return mac::MemError();
    std::memcpy(mac::HandleData(h), data.data(), data.size());
    if (!PseudoAddResource(h, type, id)) {
        // The new handle is disposed here only because the add failed; after a successful add it
        // is left to the resource file.
        mac::DisposeHandle(h);
        return PseudoResError != 0 ? PseudoResError : kResourceMissing;
    }
    return 0;
}

}  // namespace

int16_t GetSchedulerParameters(int16_t kind, int32_t* ticksBetween, int32_t* minTime, int32_t* maxTime) {
    uint16_t a = 0, b = 0, c = 0;
    const int16_t error = ReadSchedulerSettings(KindResourceId(kind), &a, &b, &c);
    *ticksBetween = a;
    *minTime = b;
    *maxTime = c;
    return error;
}

int16_t SetSchedulerParameters(int16_t kind, int32_t ticksBetween, int32_t minTime, int32_t maxTime) {
    const int16_t error =
        WriteSchedulerSettings(KindResourceId(kind), uint16_t(ticksBetween), int16_t(minTime), int16_t(maxTime));
    if (error != 0) return error;
    PseudoResError = 0;
    // The write alone does not finish the job: the file update can fail too, and its error is
    // answered the same way.
    if (!PseudoUpdateResFile(PseudoCurResFile())) return PseudoResError != 0 ? PseudoResError : kResourceMissing;
    return 0;
}

void CurrentSchedulerParameters(int32_t* ticksBetween, int32_t* minTime, int32_t* maxTime) {
    const SchedulerTuning tuning = GetSchedulerTuning();
    *ticksBetween = tuning.ticksBetween;
    *minTime = tuning.minTime;
    *maxTime = tuning.maxTime;
}

void SetCurrentSchedulerParameters(int32_t ticksBetween, int32_t minTime, int32_t maxTime) {
    // Starts from the current tuning, so that anything else it holds is handed back unchanged.
    SchedulerTuning tuning = GetSchedulerTuning();
    tuning.ticksBetween = int16_t(ticksBetween);
    tuning.minTime = int16_t(minTime);
    tuning.maxTime = int16_t(maxTime);
    SetSchedulerTuning(tuning);
}

void InstallSchedulerStructureResources() {
    SetSchedulerResourceHooks(SchedulerResourceHooks{&GetSchedulerResource, &PutSchedulerResource});
}
