// The least forms of the audiogram plug-in's later work (see LeastForms.h).
#include "plugins/tonemap/LeastForms.h"

#include "plugins/tonemap/Errors.h"
#include "plugins/tonemap/Package.h"
#include "plugins/tonemap/SerialCapture.h"

namespace tonemap {

namespace least_forms {

// The commands' numbers where a form below answers for several.
enum Command : int16_t {
    kDrawPIPBArea = 10,
    kSetPIPBSelection = 11,
    kGetPIPBSelection = 12,
    kGetPIPBTrialGroupStatus = 130,
};
constexpr int16_t kNotAnArea = 0;

// The design-mode panel of an area that has no record yet; any other event
// is handed back.
void HandleAreaWithoutRecord(PA_PluginParameters params, const char* kindName, int16_t pictureId) {
    if (PA_GetAreaEvent(params) == eAE_DesignUpdate)
        HandleDesignEvent(params, kindName, pictureId);
    else if (PA_GetAreaEvent(params) != eAE_Idle)
        PA_DontTakeEvent(params);
}

}  // namespace least_forms

// ---- the audiogram ------------------------------------------------------------

void InitAudio_GraphAssocItems(AudioAreaData& area, bool resetValues, bool noPicture) {
    ClearAudiogramHandles_AudioInternalData(area);
    area.loadedIconSetID = area.wantedIconSetID = 0;
    area.isScaled = 0;
    area.graphFinished = 0;
    area.singleIconPending = 0;
    area.pendingAction = 0;
    area.pendingPosition = kNoPendingPosition;
    if (resetValues) EmptyPlottedValues(area);
    area.pictureStale = noPicture ? 0 : 1;
}

void FinishAudioInitialization(AudioAreaData& area) { area.pictureStale = 1; }
void UpdateAudioAreaDrawing(AudioAreaData& area) { area.pictureStale = 1; }
void DrawAudioAreaPicture(AudioAreaData&) {}
void DoAudioMouseDown(AudioAreaData&, int16_t, int16_t) {}
void DoAudioCursorEvent(AudioAreaData&) {}

void ClearAudiogram_SpeechBananaData(AudioAreaData& area) {
    for (PA_Handle* list : {&area.bananaAges, &area.bananaLevels, &area.bananaFrequencies}) {
        if (*list != 0) PA_DisposeHandle(*list);
        *list = 0;
    }
    area.bananaAgeCount = area.bananaPointCount = 0;
}

void Entry_UpdateAudioAreaDrawing(PA_PluginParameters params) {
    AudioAreaLock area(PA_GetLongParameter(params, 1));
    if (!area) return;
    area->requestedAudiogramType =
        uint8_t(PA_GetIntegerField(AudiogramTable(), Field(kAudiogram_TypeDisplayedFldNum)) & 0xFF);
    UpdateAudioAreaDrawing(*area);
}

void Entry_UpdateAudioAreaDrawing_StandOrSpec(PA_PluginParameters params) {
    AudioAreaLock area(PA_GetLongParameter(params, 1));
    if (!area) return;
    const int16_t which = PA_GetShortParameter(params, 2);
    area->requestedAudiogramType = which <= 0 ? uint8_t(which & 0xFF) : area->specFreqAudiogramType;
    UpdateAudioAreaDrawing(*area);
}

void Entry_GetDisplayedAudiogramType(PA_PluginParameters params) {
    AudioAreaLock area(PA_GetLongParameter(params, 1));
    PA_ReturnLong(params, area ? area->displayedAudiogramType : 0);
}

// ---- serial devices and the device bridge ---------------------------------------

// The device table is constant; the answer path is let go with the package.
void InitializeSerialDeviceGlobalVars() {}
void ReleaseSerialDeviceGlobalVars() { ReleaseSendPacketBinding(); }


// ---- the other kinds of area ------------------------------------------------------

void Entry_HandlePIPBEvent(PA_PluginParameters params) {
    least_forms::HandleAreaWithoutRecord(params, "PIPBArea", 20035);
}
void Entry_PIPBAreaCommand(PA_PluginParameters params, int16_t command) {
    using namespace least_forms;
    EntryError_TM_1(command, kNotAnArea);
    if (command == kGetPIPBSelection || command == kGetPIPBTrialGroupStatus) PA_ReturnLong(params, 0);
}

}  // namespace tonemap
