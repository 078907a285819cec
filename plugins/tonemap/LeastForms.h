// What the audiogram plug-in's later work completes, in the least form
// that keeps the rest sound: the audiogram's picture, redraw and geometry
// mark the area's picture stale and draw nothing; the performance-
// intensity area makes no record, so every command that takes one finds
// no area and says so.
#pragma once

#include <cstdint>

#include "plugins/support/PluginApi.h"
#include "plugins/tonemap/AudioArea.h"

namespace tonemap {

// The audiogram's layout, geometry, picture and entry.
void InitAudio_GraphAssocItems(AudioAreaData& area, bool resetValues, bool noPicture);
void FinishAudioInitialization(AudioAreaData& area);
void UpdateAudioAreaDrawing(AudioAreaData& area);
void DrawAudioAreaPicture(AudioAreaData& area);
void DoAudioMouseDown(AudioAreaData& area, int16_t x, int16_t y);
void DoAudioCursorEvent(AudioAreaData& area);
void ClearAudiogram_SpeechBananaData(AudioAreaData& area);
void Entry_UpdateAudioAreaDrawing(PA_PluginParameters params);
void Entry_UpdateAudioAreaDrawing_StandOrSpec(PA_PluginParameters params);
void Entry_GetDisplayedAudiogramType(PA_PluginParameters params);

// The serial device tables.
void InitializeSerialDeviceGlobalVars();
void ReleaseSerialDeviceGlobalVars();

// The other kinds of area: their area routines and commands.
void Entry_HandlePIPBEvent(PA_PluginParameters params);
// A command whose first parameter is an area of a kind no record of which
// lives: its "not a valid" report, and its answer when it has one.
void Entry_PIPBAreaCommand(PA_PluginParameters params, int16_t command);

}  // namespace tonemap
