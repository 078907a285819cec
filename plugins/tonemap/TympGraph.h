// The tympanogram area's graph: the layout read from the plug-in's
// resources, the picture recorded from it (background, axes, the
// normal-range box and the curves of one or two processed record sets),
// the choice of the device whose graph settings apply, the redrawing of
// every area that shows a newly stored set, and the pictures handed to the
// language (commands 77, 78, 88 and 156). Update events only replay the
// recorded picture.
#pragma once

#include <cstdint>
#include <string>

#include "plugins/support/PluginApi.h"
#include "plugins/tonemap/TympArea.h"

namespace tonemap {

// Resource ids of the layout (TEXT) and of its pictures (PICT).
inline constexpr int16_t kTympGraphResource = 20200, kTympPressureAxis = 20201, kTympWidePressureAxis = 20202,
                         kTympComplianceAxis = 20210, kTympNoGraphResource = 20250,
                         kTympNotImplementedGraphResource = 20251;
// An offset argument that asks for the offsets the area stores.
inline constexpr int32_t kTympStoredOffset = -32767;

// The layout: the graph resource's background and origins, then the four
// axis slots (graph 0 X and Y, graph 1 X and Y; an id <= 0 or a resource
// not read whole leaves a slot with no axis); probe tones, flags and
// offsets back to 0.
void SetTympanogram_BasicGraphAssocIDs_2(TympAreaData& area, int16_t graph, int16_t x0, int16_t y0, int16_t x1,
                                         int16_t y1);
void SetTympanogram_BasicGraphAssocIDs_1(TympAreaData& area, int16_t graph, int16_t x0, int16_t y0);

// A set's block (its bytes, 16-bit values in host order) or none.
using TympBlock = const std::string*;

PA_Handle CreateBasicTympGraphPic(const TympAreaData& area);
void DrawTympLines(const TympAreaData& area, int set, const std::string& block, int32_t colour, int32_t xOffset,
                   int32_t yOffset);
void DrawTympBox(const TympAreaData& area, int set, int32_t colour);
PA_Handle CreateTympAreaPICT(const TympAreaData& area, TympBlock block0, int32_t colour0, TympBlock block1,
                             int32_t colour1);
void DrawTympArea_Complete_UsingProcessedRecord(TympAreaData& area, TympBlock block0, TympBlock block1, bool pair);
void UpdateTympAreaDrawing(TympAreaData& area, TympBlock block0, TympBlock block1, bool pair);
// True when the display record type names a device whose graph settings
// were applied.
bool UpdateTympAreaGraphInfo(TympAreaData& area, TympBlock block0, TympBlock block1);
// Commands 75 and 76 and the reload: the area drawn from its display
// record type; false for no area.
bool DrawTympArea_Complete_ExtractingProcessedRecord(int32_t area);
// Every area of the accumulator's group that shows the set (or its other
// ear, for a both-ears name) redrawn; false when none was.
bool Update_RelatedTympAreaGraphs(int32_t accumulator, const std::string& name);
// The update event: the recorded picture replayed into the area.
void DoTympUpdtEvt(TympAreaData& area, const PA_Rect& rect);

// The devices' graph settings (the GSI 33 and TympStar; the screening
// families: GSI 38/39, Interacoustics and the Otometrics Astera).
void GSI_33_TympStar_UpdateTympAreaGraphInfo_Dispatch(TympAreaData& area, TympBlock block0, TympBlock block1);
void GSI_38_39_UpdateTympAreaGraphInfo_Dispatch(TympAreaData& area, TympBlock block0, TympBlock block1);
void Interacoustics_UpdateTympAreaGraphInfo_Dispatch(TympAreaData& area, TympBlock block0, TympBlock block1);
void OtometricsAstera_UpdateTympAreaGraphInfo_Dispatch(TympAreaData& area, TympBlock block0, TympBlock block1);
// The scale category of a curve's height in ml.
int32_t TympScaleCategory(double height);

// Commands 77, 78, 88 and 156.
void Entry_GetTympAreaPICT(PA_PluginParameters params);
void Entry_CreateTympGraphPICT_fullSize(PA_PluginParameters params);
void Entry_CreateTympGraphPICT_wSize(PA_PluginParameters params);
void Entry_CreateTympGraphPICT_wSizeColor(PA_PluginParameters params);

}  // namespace tonemap
