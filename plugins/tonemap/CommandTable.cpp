// The audiogram plug-in's answer to every call of the engine: the package
// life cycle for -1 and -2, and for a command number the routine of that
// number, served only when the tables its group needs were found in the
// host's structure. A number whose gate is closed, or that names nothing,
// does nothing and leaves the result as the engine set it.
#include <cstdint>
#include <iterator>

#include "plugins/support/PluginApi.h"
#include "plugins/support/Utilities.h"
#include "plugins/support/UtilityCommands.h"
#include "plugins/tonemap/AudioArea.h"
#include "plugins/tonemap/AudiogramTypes.h"
#include "plugins/tonemap/DisplayOptions.h"
#include "plugins/tonemap/Errors.h"
#include "plugins/tonemap/LeastForms.h"
#include "plugins/tonemap/Package.h"
#include "plugins/tonemap/RecordLevels.h"

namespace tonemap {

namespace command_table {

constexpr int32_t kSelectorInit = -1, kSelectorTeardown = -2;
constexpr int32_t kVersionCommand = 13, kCopyrightCommand = 129, kIgnoredCommand = 165;
constexpr int16_t kLastPTAverageReport = 21;

using Routine = void (*)(PA_PluginParameters);

struct Entry {
    int16_t number;
    Routine routine;  // null: a number whose routine is not built yet
};

template <int16_t N>
void PIPBArea(PA_PluginParameters p) {
    Entry_PIPBAreaCommand(p, N);
}
template <int16_t N>
void TympArea(PA_PluginParameters p) {
    Entry_TympAreaCommand(p, N);
}
template <int16_t N>
void AudioMenu(PA_PluginParameters p) {
    Entry_AudioMenuCommand(p, N);
}
template <int16_t N>
void SerialDevice(PA_PluginParameters p) {
    Entry_SerialDeviceCommand(p, N);
}

void Entry_GetLastPTAverageModified(PA_PluginParameters params) {
    AudioAreaLock area(PA_GetLongParameter(params, 1));
    if (!area) {
        EntryError_TM_1(kLastPTAverageReport, 0);
        PA_ReturnLong(params, 0);
        return;
    }
    PA_ReturnLong(params, area->lastPTAverageModified);
}

// Served in any package state (13 has its own rule).
constexpr Entry kAnyState[] = {
    {29, Entry_SetPackedValue},           {34, Entry_GetPackedValue},   {72, Entry_Encode_NR_dBLevel},
    {73, Entry_Decode_NR_dBLevel},        {74, Entry_Is_NR_dBLevel},    {136, Entry_TEA_EncodeDecode},
    {143, Entry_EncodeBase64},            {144, Entry_DecodeBase64},
};

constexpr Entry kAudiogramGroup[] = {
    {1, Entry_HandleAudioEvent},
    {2, Entry_InitAudioArea},
    {3, Entry_UpdateAudioAreaDrawing},
    {4, Entry_SetAudioDisplayOption},
    {5, Entry_GetAudioDisplayOption},
    {6, Entry_SetAllAudioDisplayOptions},
    {7, Entry_GetAllAudioDisplayOptions},
    {8, Entry_GetDefaultAudioDisplayOptions},
    {9, Entry_HandlePIPBEvent},
    {10, PIPBArea<10>},
    {11, PIPBArea<11>},
    {12, PIPBArea<12>},
    {14, nullptr},
    {19, Entry_HandleIconSelectEvent},
    {20, Entry_GetLastPTAverageModified},
    {21, nullptr},
    {24, Entry_ClearAudioDisplayFilters},
    {25, Entry_SetAudioDisplayFilter},
    {26, nullptr},
    {27, nullptr},
    {28, PIPBArea<28>},
    {30, nullptr},
    {31, nullptr},
    {32, nullptr},
    {41, nullptr},
    {42, nullptr},
    {44, nullptr},
    {45, nullptr},
    {46, nullptr},
    {49, nullptr},
    {52, nullptr},
    {53, nullptr},
    {55, nullptr},
    {62, Entry_Decode_a_PureTone_ReflexdB},
    {63, nullptr},
    {64, Entry_UpdateAudioAreaDrawing_StandOrSpec},
    {65, nullptr},
    {85, nullptr},
    {86, nullptr},
    {87, nullptr},
    {94, nullptr},
    {95, nullptr},
    {96, nullptr},
    {97, nullptr},
    {98, Entry_GetDisplayedAudiogramType},
    {99, Entry_SetAudioDisplayOption_InBlob},
    {103, nullptr},
    {104, nullptr},
    {105, nullptr},
    {106, Entry_GetAudiogramType_FreqTextInfo},
    {107, Entry_SetAudiogramSpecFreqType},
    {128, nullptr},
    {130, PIPBArea<130>},
    {131, PIPBArea<131>},
    {132, nullptr},
    {133, nullptr},
    {150, nullptr},
    {151, nullptr},
    {158, Entry_AudioArea_SetClickErase},
    {159, nullptr},
    {160, nullptr},
    {161, nullptr},
    {162, Entry_AudioArea_EnableClickEvent},
    {163, Entry_AudioArea_SetIcnDispAlert},
    {164, Entry_ExtDevice_WSIcallOption},
};

constexpr Entry kSpeechGroup[] = {
    {35, nullptr},  {43, nullptr},  {47, nullptr},  {48, nullptr},  {50, nullptr},  {51, nullptr},
    {54, nullptr},  {56, nullptr},  {57, nullptr},  {58, nullptr},  {60, nullptr},  {61, nullptr},
    {93, nullptr},  {119, nullptr}, {120, nullptr}, {121, nullptr}, {122, nullptr}, {123, nullptr},
    {124, nullptr}, {125, nullptr}, {126, nullptr}, {127, Entry_Decode_a_PureTone_ReflexdB},
};

constexpr Entry kTympanogramGroup[] = {
    {37, nullptr},          {38, nullptr},          {39, nullptr},           {40, nullptr},
    {59, Entry_Decode_a_PureTone_ReflexdB},         {66, nullptr},           {69, Entry_HandleTympEvent},
    {70, TympArea<70>},     {71, TympArea<71>},     {75, TympArea<75>},      {76, TympArea<76>},
    {77, TympArea<77>},     {78, nullptr},          {79, TympArea<79>},      {80, TympArea<80>},
    {81, nullptr},          {82, TympArea<82>},     {83, TympArea<83>},      {88, nullptr},
    {91, TympArea<91>},     {100, nullptr},         {152, TympArea<152>},    {153, TympArea<153>},
    {154, TympArea<154>},   {155, TympArea<155>},   {156, nullptr},
};

constexpr Entry kMenuAndSerialGroup[] = {
    {15, Entry_HandleAudioMenuEvent},
    {16, AudioMenu<16>},
    {17, AudioMenu<17>},
    {18, AudioMenu<18>},
    {22, SerialDevice<22>},
    {23, nullptr},
    {33, SerialDevice<33>},
    {36, nullptr},
    {67, AudioMenu<67>},
    {68, SerialDevice<68>},
    {84, nullptr},
    {89, Entry_GetTonemapErrs},
    {90, AudioMenu<90>},
    {92, AudioMenu<92>},
    {108, AudioMenu<108>},
    {109, AudioMenu<109>},
    {110, AudioMenu<110>},
    {111, AudioMenu<111>},
    {112, AudioMenu<112>},
    {113, AudioMenu<113>},
    {114, AudioMenu<114>},
    {115, AudioMenu<115>},
    {116, AudioMenu<116>},
    {117, AudioMenu<117>},
    {118, AudioMenu<118>},
    {134, AudioMenu<134>},
    {135, AudioMenu<135>},
    {148, SerialDevice<148>},
    {149, AudioMenu<149>},
};

// Runs the group's routine of the number; false when the group has none.
template <size_t N>
bool Run(const Entry (&group)[N], int32_t selector, PA_PluginParameters params) {
    for (const Entry& e : group) {
        if (e.number != selector) continue;
        if (e.routine) e.routine(params);
        return true;
    }
    return false;
}

}  // namespace command_table

}  // namespace tonemap

// The plug-in keeps no graphics port of its own on this system: the
// caller's drawing state is never touched, so there is none to save and
// restore around a routine.
void PluginMain(int32_t selector, PA_PluginParameters params) {
    using namespace tonemap;
    using namespace tonemap::command_table;
    if (selector == kSelectorTeardown) {
        DeinitTonemapPackage();
        return;
    }
    if (selector == kSelectorInit) {
        InitTonemapPackage();
        return;
    }
    if (selector <= 0) return;
    bool served = false;
    if (selector == kVersionCommand) {
        if (CompleteInitTonemapPackage() && Package().gTonemap_A_SubpackageIsValid) Entry_GetPlugInVersion(params);
        else PA_ReturnString(params, "");
        served = true;
    } else {
        served = Run(kAnyState, selector, params);
    }
    if (!CompleteInitTonemapPackage() || served) return;
    if (selector == kCopyrightCommand) {
        Entry_GetPlugInCopyright(params);
        return;
    }
    if (selector == kIgnoredCommand) return;
    const TonemapPackage& p = Package();
    if (!p.gTonemap_A_SubpackageIsValid) return;
    if (p.gAudiogramSubpackageIsValid && Run(kAudiogramGroup, selector, params)) return;
    if (p.gSRT_SAT_WRSubpackageIsValid && Run(kSpeechGroup, selector, params)) return;
    if (p.gTympanogramSubpackageIsValid && Run(kTympanogramGroup, selector, params)) return;
    Run(kMenuAndSerialGroup, selector, params);
}
