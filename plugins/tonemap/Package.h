// The audiogram plug-in's package: its global state (the tables and fields
// found in the host's structure, the group flags, the fixed texts and the
// folders), the initialisation at the engine's -1, the completion at the
// first command, the teardown at -2, and the small dB and arithmetic
// helpers the audiogram code shares. One copy per plug-in; the engine calls
// it on one thread, so nothing is locked.
#pragma once

#include <cstdint>

#include "plugins/support/PluginApi.h"
#include "plugins/tonemap/AudioPositions.h"
#include "plugins/tonemap/HostFields.h"

namespace tonemap {

inline constexpr int32_t kFolderBufferSize = 512;
inline constexpr int32_t kPlatformUnknown = -1, kPlatformMac = 2, kPlatformWindows = 3;

// The package's globals, named as the plug-in names them; a value-initialised
// record is the state at load.
struct TonemapPackage {
    int8_t gAudiogram_TableNum = 0;
    int8_t gTympanogram_TableNum = 0;
    int8_t gSRT_SAT_WR_TableNum = 0;
    uint8_t gAudiogramSubpackageIsValid = 0;
    uint8_t gTympanogramSubpackageIsValid = 0;
    uint8_t gSRT_SAT_WRSubpackageIsValid = 0;
    uint8_t gTonemap_A_SubpackageIsValid = 0;
    // The field number of each name of the host list (HostName), 0 while
    // not found.
    int16_t fieldNum[kHostNames] = {};
    int16_t gFirstPureTone_FldNum = 0;
    // No resource file of the engine's: the plug-in reads its own file.
    int16_t gTonemapResFile = -1;
    uint8_t gErrorDisplay_Status = 1;
    PA_Rect gTonemap_StandardClipRgnRect{};
    char* gNoShowToken = nullptr;
    char* gNoIconToken = nullptr;
    char* gDisabledIconToken = nullptr;
    int16_t gNoShowToken_length = 0;
    int16_t gNoIconToken_length = 0;
    int16_t gDisabledIconToken_length = 0;
    uint8_t gNumMSB_IsFirst = 0;
    int16_t gPureTone_Types_FirstFieldNums[kPureToneTypes] = {};
    int16_t gPureToneGroupTypes_Contralateral[kPureToneTypes] = {};
    uint8_t gInitializationProcessIsComplete = 0;
    char gDirectorySymbol[2] = {};
    int32_t gPlatformProperties_Platform = kPlatformUnknown;
    char* gClarivox_ExecutableFolder = nullptr;
    char* gTonemap_ResourceFolder = nullptr;
};

TonemapPackage& Package();

// The field number found for a name of the host list.
inline int16_t Field(HostName name) { return Package().fieldNum[name]; }
inline int16_t AudiogramTable() { return Package().gAudiogram_TableNum; }
inline int16_t TympanogramTable() { return Package().gTympanogram_TableNum; }
inline int16_t SpeechTable() { return Package().gSRT_SAT_WR_TableNum; }

void InitTonemapPackage();
bool CompleteInitTonemapPackage();
void DeinitTonemapPackage();

// Levels: -20..120 measured; below -20 and not -32767 no response; valid
// for storing when measured, 300, 400, 500 or empty.
inline constexpr int16_t kEmptyLevel = -32767;
bool dBValue_IsInNormalRange(int16_t level);
bool dBValue_IsIn_NR_Range(int16_t level);
bool dBValue_IsValid(int16_t level);
// Halves away from zero, through a 32-bit integer.
double Round_me(double x);
double Sqrt_me(double x);

}  // namespace tonemap
