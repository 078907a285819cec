// The audiogram plug-in's error reports, its accumulated error text, its
// version and copyright texts, and the information panel its areas show in
// the form editor. An error is a (code, sub-code) pair: the command whose
// parameter was wrong, or a number from 300 on for a failure inside the
// plug-in's own work; a pair the plug-in has no text for shows nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plugins/support/PluginApi.h"

namespace tonemap {

// The longest text a report builds, its terminator included.
inline constexpr int32_t kErrorTextSize = 256;

// Each writes the text of the pairs it knows into the buffer (of
// kErrorTextSize bytes) and answers non-zero when it wrote one.
int32_t EntryError_TM_Sub1(int32_t code, int32_t subCode, char* buffer);
int32_t EntryError_TM_Sub2(int32_t code, int32_t subCode, char* buffer);
int32_t EntryError_TM_Sub3(int32_t code, int32_t subCode, char* buffer);
// The text of a pair, empty when it has none.
std::string ErrorText(int32_t code, int32_t subCode);

// Shown with an alert, or added to the accumulated text; nothing unless
// reports are on or force is set.
void EntryError_TM_3(int32_t code, int32_t subCode, bool force, bool accumulate, bool reset);
void EntryError_TM_1(int32_t code, int32_t subCode);

// The accumulated text: messages each followed by a carriage return, no
// terminator; a 16-bit count of its bytes.
struct AccumulatedErrors {
    char* gAccumulatedTonemapErrors_theText = nullptr;
    int16_t gAccumulatedTonemapErrors_size = 0;
};
AccumulatedErrors& AccumulatedTonemapErrors();
void AccumulatedErrorList_AddError(char** text, int16_t* size, const char* message, bool reset);
void AccumulatedErrorList_Erase(char** text, int16_t* size);
// The same on the plug-in's own list.
void AccumulatedErrorList_AddError(const char* message, bool reset);
void AccumulatedErrorList_Erase();
void Entry_GetTonemapErrs(PA_PluginParameters params);

// Version ('vers' "ZRN_Tonemap Version", its short string) and copyright
// (item 1 of 'STR#' 20010) into a buffer of 256 bytes; empty when missing.
void GetPlugInVersion(char* buffer);
void GetPlugInCopyright(char* buffer);
void Entry_GetPlugInVersion(PA_PluginParameters params);
void Entry_GetPlugInCopyright(PA_PluginParameters params);

// The lines of an area's information panel, in order, and the panel drawn
// from them (area name, rectangle, kind name, standard-size picture id or
// -1).
std::vector<std::string> AreaInfoLines(const char* areaName, const PA_Rect& rect, const char* kindName,
                                       int16_t pictureId);
void DrawAreaInfo_2(const char* areaName, const PA_Rect& rect, const char* kindName, int16_t pictureId);
void DrawAreaInfo_1(const char* areaName, const PA_Rect& rect);
// The area routines' design-mode event: the name and rectangle read, the
// panel drawn, the engine told the area drew itself.
void HandleDesignEvent(PA_PluginParameters params, const char* kindName, int16_t pictureId);

}  // namespace tonemap
