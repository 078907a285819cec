// The audiogram plug-in's answer to every call of the engine: the package
// life cycle for -1 and -2, and for a command number the routine of that
// number, served only when the tables its group needs were found in the
// host's structure. A number whose gate is closed, or that names nothing,
// does nothing and leaves the result as the engine set it.
#include <array>
#include <cstdint>
#include <iterator>

#include "plugins/support/PluginApi.h"
#include "plugins/support/Utilities.h"
#include "plugins/support/UtilityCommands.h"
#include "plugins/tonemap/AudioArea.h"
#include "plugins/tonemap/AudioMenu.h"
#include "plugins/tonemap/AudioValuePackage.h"
#include "plugins/tonemap/AudiogramTypes.h"
#include "plugins/tonemap/Averages.h"
#include "plugins/tonemap/DisplayOptions.h"
#include "plugins/tonemap/DeviceBridge.h"
#include "plugins/tonemap/Errors.h"
#include "plugins/tonemap/FlagFields.h"
#include "plugins/tonemap/HearingBands.h"
#include "plugins/tonemap/IconSelect.h"
#include "plugins/tonemap/LeastForms.h"
#include "plugins/tonemap/Masking.h"
#include "plugins/tonemap/Package.h"
#include "plugins/tonemap/PureToneWriter.h"
#include "plugins/tonemap/RecordLevels.h"
#include "plugins/tonemap/Reflexes.h"
#include "plugins/tonemap/Reinitialisation.h"
#include "plugins/tonemap/SerialCapture.h"
#include "plugins/tonemap/SpeechValues.h"
#include "plugins/tonemap/TympArea.h"
#include "plugins/tonemap/TympGraph.h"
#include "plugins/tonemap/TympRecordFields.h"
#include "plugins/tonemap/TympRecordSets.h"

namespace tonemap {

namespace command_table {

// The engine's life-cycle calls are negative and command numbers are positive, so the two cannot
// collide.
constexpr int32_t kSelectorInit = -1, kSelectorTeardown = -2;
// These numbers are handled by PluginMain itself and stand in no group.
constexpr int32_t kVersionCommand = 13, kCopyrightCommand = 129, kIgnoredCommand = 165;

using Routine = void (*)(PA_PluginParameters);

struct Entry {
    // Must lie in 0 to kLastCommand. Run uses it as an index while compiling, so a number beyond
    // that range stops the build.
    int16_t number;
    Routine routine;  // null: a number whose routine is not built yet
};

// Several commands share one routine that also needs the command number. The template turns the
// number into a constant and gives the shared routine the plain Routine signature the tables hold.
// The number in an entry and the one in its template argument must agree, as in {10,
// PIPBArea<10>}, or the command would act as another.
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
// The erasures take no parameters.
template <void (*Erase)()>
void Parameterless(PA_PluginParameters) {
    // The engine's parameter block is dropped here, so a routine without parameters can stand in
    // the same tables as the others.
    Erase();
}

// Served in any package state (13 has its own rule).
constexpr Entry kAnyState[] = {
    {29, Entry_SetPackedValue},    {34, Entry_GetPackedValue}, {72, Entry_Encode_NR_dBLevel},
    {73, Entry_Decode_NR_dBLevel}, {74, Entry_Is_NR_dBLevel},  {136, Entry_TEA_EncodeDecode},
    {143, Entry_EncodeBase64},     {144, Entry_DecodeBase64},
};

// Served only while gAudiogramSubpackageIsValid holds. An entry with a null routine still claims
// its number: the call ends here without effect, and the later groups are not asked.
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
    {21, Entry_RecalcPTAverage},
    {24, Entry_ClearAudioDisplayFilters},
    {25, Entry_SetAudioDisplayFilter},
    {26, nullptr},
    {27, nullptr},
    {28, PIPBArea<28>},
    {30, Entry_GetPureToneNR_Flags},
    {31, Entry_GetPureToneComment_Flags},
    {32, Entry_ReceiveAudioValuePkg},
    {41, Entry_GetPureToneMask_dBs},
    {42, Entry_GetLastErased_PureToneMaskFieldNumPos},
    {44, Entry_GetBoneTextInfo},
    {45, nullptr},
    {46, Entry_Set_a_PureToneMask_dB},
    {49, Entry_Get_a_PureToneMask_dB},
    {52, nullptr},
    {53, Entry_GetMaskingTextInfo_PureTone},
    {55, Parameterless<Entry_ErasePureToneMask_dBs>},
    {62, Entry_Decode_a_PureTone_ReflexdB},
    {63, Entry_InitAudioAreaHTLA},
    {64, Entry_UpdateAudioAreaDrawing_StandOrSpec},
    {65, Entry_Reinit_AllPureToneAssocFields},
    {85, nullptr},
    {86, nullptr},
    {87, nullptr},
    {94, nullptr},
    {95, nullptr},
    {96, Entry_Update_PTAvg_SfAided_RelatedType},
    {97, nullptr},
    {98, Entry_GetDisplayedAudiogramType},
    {99, Entry_SetAudioDisplayOption_InBlob},
    {103, nullptr},
    {104, Entry_Update_PTAvg_SfUnaided_RelatedType},
    {105, Entry_GetPureToneBone_Flags},
    {106, Entry_GetAudiogramType_FreqTextInfo},
    {107, Entry_SetAudiogramSpecFreqType},
    {128, Entry_CreateAudioValuePkg},
    {130, PIPBArea<130>},
    {131, PIPBArea<131>},
    {132, nullptr},
    {133, Entry_GetLastUpdatedPTFieldNums},
    {150, nullptr},
    {151, nullptr},
    {158, Entry_AudioArea_SetClickErase},
    {159, Entry_GetDefaultHearingLossLvls},
    {160, Entry_LoadHearingLossLvls},
    {161, nullptr},
    {162, Entry_AudioArea_EnableClickEvent},
    {163, Entry_AudioArea_SetIcnDispAlert},
    {164, Entry_ExtDevice_WSIcallOption},
};

// Served only while gSRT_SAT_WRSubpackageIsValid holds. Number 127 runs the same decoder as 62 in
// the audiogram group and 59 in the tympanogram group; with a number in each, the decoder can be
// reached through whichever of the three gates is open.
constexpr Entry kSpeechGroup[] = {
    {35, Entry_GetWRMask_dBs},
    {43, Entry_GetSRTMask_dBs},
    {47, Entry_Set_a_WRMask_dB},
    {48, Entry_Set_a_SRTMask_dB},
    {50, Entry_Get_a_WRMask_dB},
    {51, Entry_Get_a_SRTMask_dB},
    {54, Entry_GetSATMask_dBs},
    {56, Parameterless<Entry_EraseWRMask_dBs>},
    {57, Entry_Set_a_SATMask_dB},
    {58, Entry_Get_a_SATMask_dB},
    {60, Parameterless<Entry_EraseSRTMask_dBs>},
    {61, Parameterless<Entry_EraseSATMask_dBs>},
    {93, Entry_GetMaskingTextInfo_Speech},
    {119, Entry_GetSRT_NR_Flags},
    {120, Entry_GetSAT_NR_Flags},
    {121, Entry_Set_a_SRT_dB},
    {122, Entry_Set_a_SRT_NR_Flag},
    {123, Entry_Get_a_SRT_NR_Flag},
    {124, Entry_Set_a_SAT_dB},
    {125, Entry_Set_a_SAT_NR_Flag},
    {126, Entry_Get_a_SAT_NR_Flag},
    {127, Entry_Decode_a_PureTone_ReflexdB},
};

// Served only while gTympanogramSubpackageIsValid holds. No number here occurs in another group;
// keep it so, because a number in two groups would run a different routine depending on which
// gates are open.
constexpr Entry kTympanogramGroup[] = {
    {37, Entry_GetReflexAbsent_Flags},
    {38, Entry_Set_a_ReflexAbsent_Flag},
    {39, Entry_Get_a_ReflexAbsent_Flag},
    {40, Entry_Set_a_Reflex_dB},
    {59, Entry_Decode_a_PureTone_ReflexdB},
    {66, Entry_Reinit_AllReflexAssocFields},
    {69, Entry_HandleTympEvent},
    {70, TympArea<70>},
    {71, TympArea<71>},
    {75, TympArea<75>},
    {76, TympArea<76>},
    {77, TympArea<77>},
    {78, Entry_CreateTympGraphPICT_fullSize},
    {79, TympArea<79>},
    {80, TympArea<80>},
    {81, Entry_GetAllAvailableTympTypes},
    {82, TympArea<82>},
    {83, TympArea<83>},
    {88, Entry_CreateTympGraphPICT_wSize},
    {91, TympArea<91>},
    {100, Entry_Set_ReflexDecay_Value},
    {152, TympArea<152>},
    {153, TympArea<153>},
    {154, TympArea<154>},
    {155, TympArea<155>},
    {156, Entry_CreateTympGraphPICT_wSizeColor},
};

// These commands have no gate of their own; they need only the completed package and
// gTonemap_A_SubpackageIsValid, which PluginMain tests before any gated group.
constexpr Entry kMenuAndSerialGroup[] = {
    {15, Entry_HandleAudioMenuEvent},
    {16, Entry_InitAudioMenu},
    {17, AudioMenu<17>},
    {18, AudioMenu<18>},
    {22, Entry_GetSerialDeviceList},
    {23, Entry_GetDrawingMenuList},
    {33, Entry_InterpretSerialDevice},
    {36, Entry_GetDrawingMenuBitList},
    {67, AudioMenu<67>},
    {68, Entry_BindSendPacketMethod},
    {84, Entry_GetAudioMenuHeadings},
    {89, Entry_GetTonemapErrs},
    {90, AudioMenu<90>},
    {92, Entry_SetSerialDeviceSelection},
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
    {148, Entry_InitSerialPortDataCapture},
    {149, AudioMenu<149>},
};

// The highest command number any group holds.
constexpr int32_t kLastCommand = 255;

// Runs the group's routine of the number; false when the group has none.
// Each group's places by number are laid out when it is compiled, so a
// call finds its routine without a search (the first entry of a number
// holds).
template <const auto& group>
bool Run(int32_t selector, PA_PluginParameters params) {
    // Each group has its own instance of this function and so its own table of 256 places. A place
    // holds the entry's index in the group, or -1 where the group lacks the number. For the speech
    // group, place 35 holds 0 and place 36 holds -1.
    static constexpr auto places = [] {
        std::array<int16_t, kLastCommand + 1> at{};
        at.fill(-1);
        // The loop runs from the last entry to the first, so that with a repeated number the
        // earliest entry is written last and stays.
        for (size_t i = std::size(group); i-- > 0;) at[size_t(group[i].number)] = int16_t(i);
        return at;
    }();
    // This must precede the lookup, which does no range check of its own.
    if (selector < 0 || selector > kLastCommand) return false;
    const int16_t i = places[size_t(selector)];
    if (i < 0) return false;
    // A null routine is skipped, yet the result is still true, since the number was found.
    // Returning false would send the call on to the groups after this one.
    if (const Routine routine = group[size_t(i)].routine) routine(params);
    return true;
}

}  // namespace command_table

}  // namespace tonemap

// The plug-in keeps no graphics port of its own on this system: the
// caller's drawing state is never touched, so there is none to save and
// restore around a routine.
void PluginMain(int32_t selector, PA_PluginParameters params) {
    using namespace tonemap;
    using namespace tonemap::command_table;
    // The life-cycle calls return at once, so neither of them reaches CompleteInitTonemapPackage
    // below.
    if (selector == kSelectorTeardown) {
        DeinitTonemapPackage();
        return;
    }
    if (selector == kSelectorInit) {
        InitTonemapPackage();
        return;
    }
    // Zero and the remaining negative selectors name no command and must not start the completion
    // of the package.
    if (selector <= 0) return;
    bool served = false;
    if (selector == kVersionCommand) {
        // The version command answers even when the package cannot be completed or its main part
        // is not valid: the host then gets an empty string instead of an untouched result. The
        // completion has to run first, because the flag is read only after it succeeds.
        if (CompleteInitTonemapPackage() && Package().gTonemap_A_SubpackageIsValid)
            Entry_GetPlugInVersion(params);
        else
            PA_ReturnString(params, "");
        served = true;
    } else {
        // These routines run before the package is completed, so none of them may rely on the
        // tables that completion finds.
        served = Run<kAnyState>(selector, params);
    }
    // The completion stands on the left of the test, so it is attempted even after a command has
    // been served; swapping the two operands would skip it for those calls. A failure ends each
    // remaining command here, with the result left alone.
    if (!CompleteInitTonemapPackage() || served) return;
    if (selector == kCopyrightCommand) {
        Entry_GetPlugInCopyright(params);
        return;
    }
    // This number is accepted and does nothing, whatever the flags say.
    if (selector == kIgnoredCommand) return;
    const TonemapPackage& p = Package();
    if (!p.gTonemap_A_SubpackageIsValid) return;
    // Each gate is tested before its group, and a closed one passes the call on. Command 35 with
    // the speech gate closed is looked for in the tympanogram and menu groups, is found in
    // neither, and ends without effect.
    if (p.gAudiogramSubpackageIsValid && Run<kAudiogramGroup>(selector, params)) return;
    if (p.gSRT_SAT_WRSubpackageIsValid && Run<kSpeechGroup>(selector, params)) return;
    if (p.gTympanogramSubpackageIsValid && Run<kTympanogramGroup>(selector, params)) return;
    // This is the last group, so whether it knew the number no longer matters and the result of
    // Run is dropped.
    Run<kMenuAndSerialGroup>(selector, params);
}
