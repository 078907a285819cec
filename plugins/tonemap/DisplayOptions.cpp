// Display options and filters (see DisplayOptions.h).
#include "plugins/tonemap/DisplayOptions.h"

#include <cstring>

#include "plugins/support/UtilityCommands.h"
#include "plugins/tonemap/Errors.h"

namespace tonemap {

namespace display_options {

// Keeps an area's display options and filters as length-prefixed bit strings, read through BitOf
// and changed through PutBit. The option setters lock the area, change its string and record a
// redraw reason in it; filter changes leave that reason alone. The commands convert at the edge:
// blobs carry only the data bytes, while the strings in memory keep their length byte in front.
// Failures are reported through EntryError_TM_1 with a command number and a sub-code.
constexpr uint8_t kDefaults[8] = {7, 0xCF, 0xFF, 0xF8, 0x00, 0x7F, 0xFF, 0xEB};
constexpr int16_t kSetOptionCommand = 4, kGetOptionCommand = 5, kSetAllCommand = 6, kGetAllCommand = 7,
                  kSetFilterCommand = 25;
constexpr int16_t kNotAnArea = 0, kBadBit = 1;

// The redraw reason a change of the bit records.
enum RedrawReason : int16_t { eValues = 1, eLines = 2, eIconSets = 3, eBand = 4, eBanana = 5, eTwentyDbLine = 6 };

// Bits without a case of their own count as plain value changes, so the result is never 0. That
// leaves 0 free to mean a refused bit in SetAudioDisplayOption_InAnyPString.
int16_t KindOfBit(int16_t bit) {
    if (bit == 0 || bit == 1 || bit == 18) return eLines;
    if (bit == 19 || bit == 20) return eIconSets;
    if (bit >= kFirstBandOption && bit <= kLastBandOption) return eBand;
    if (bit == 31) return eBanana;
    if (bit == 53) return eTwentyDbLine;
    return eValues;
}

bool BitOf(const uint8_t* string, int16_t bit) {
    // Bit 10 gives 10 / 8 = 1, so the byte is string[2], and 0x80 >> 2 = 0x20 is the mask. A bit
    // beyond the string's own length byte reads as clear.
    return bit >= 0 && bit / 8 < string[0] && (string[1 + bit / 8] & (0x80 >> (bit % 8))) != 0;
}

void PutBit(uint8_t* string, int16_t bit, bool on) {
    // The sign needs its own test: -1 / 8 is 0 in C++ and would pass the length check. Bits beyond
    // the string's length are ignored, so a short string is never written past its end.
    if (bit < 0 || bit / 8 >= string[0]) return;
    uint8_t& byte = string[1 + bit / 8];
    const uint8_t mask = uint8_t(0x80 >> (bit % 8));
    byte = on ? uint8_t(byte | mask) : uint8_t(byte & ~mask);
}

}  // namespace display_options

void GetDefaultAudioDisplayOptions(uint8_t* options) {
    std::memcpy(options, display_options::kDefaults, sizeof display_options::kDefaults);
}

void GetDefaultAudioDisplayOptionFilters(uint8_t* filters) {
    // The length byte must be set along with the data, because BitOf and PutBit take their bounds
    // from it.
    filters[0] = uint8_t(kDisplayOptionBytes);
    std::memset(filters + 1, 0xFF, size_t(kDisplayOptionBytes));
}

bool DrawingBitIsSet(const AudioAreaData& area, int16_t bit) {
    if (bit < 0 || bit >= kDisplayOptionBits) return false;
    return display_options::BitOf(area.displayOptions, bit) && display_options::BitOf(area.displayFilters, bit);
}

int16_t DrawingBitIsSet(int32_t area, int16_t bit) {
    AudioAreaLock a(area);
    // The lock is tested first, so the area is dereferenced only when valid. The call inside picks
    // the overload that takes the record and does no locking.
    return a && DrawingBitIsSet(*a, bit) ? 1 : 0;
}

int16_t GetAudioDisplayOption(int32_t area, int16_t bit) {
    AudioAreaLock a(area);
    if (!a || bit < 0 || bit >= kDisplayOptionBits) return -1;
    return display_options::BitOf(a->displayOptions, bit) ? 1 : 0;
}

// The caller's string must have its length byte set. The result is 0 only for a bit outside 0 to
// 55, which is also reported and leaves the string unchanged.
int16_t SetAudioDisplayOption_InAnyPString(uint8_t* options, int16_t bit, bool on) {
    using namespace display_options;
    if (bit < 0 || bit >= kDisplayOptionBits) {
        EntryError_TM_1(kSetOptionCommand, kBadBit);
        return 0;
    }
    if (bit >= kFirstBandOption && bit <= kLastBandOption) {
        // All ten bits are cleared before one is set, which keeps at most one of them on.
        // Switching bit 24 on while 22 is set leaves only 24; switching any of them off leaves
        // none.
        for (int16_t b = kFirstBandOption; b <= kLastBandOption; ++b) PutBit(options, b, false);
        if (on) PutBit(options, bit, true);
    } else {
        PutBit(options, bit, on);
    }
    return KindOfBit(bit);
}

void SetAudioDisplayOption(int32_t area, int16_t bit, bool on) {
    AudioAreaLock a(area);
    if (!a) {
        EntryError_TM_1(display_options::kSetOptionCommand, display_options::kNotAnArea);
        return;
    }
    // A refused bit answers 0 and must not overwrite the reason already recorded in the area.
    if (const int16_t kind = SetAudioDisplayOption_InAnyPString(a->displayOptions, bit, on); kind != 0)
        a->redrawReason = kind;
}

bool GetAllAudioDisplayOptions(int32_t area, uint8_t* options) {
    AudioAreaLock a(area);
    if (!a) {
        EntryError_TM_1(display_options::kGetAllCommand, display_options::kNotAnArea);
        return false;
    }
    // Copies the length byte too, so the caller's buffer must hold all 8 bytes.
    std::memcpy(options, a->displayOptions, sizeof a->displayOptions);
    return true;
}

void SetAllAudioDisplayOptions(int32_t area, const uint8_t* options) {
    AudioAreaLock a(area);
    if (!a) {
        EntryError_TM_1(display_options::kSetAllCommand, display_options::kNotAnArea);
        return;
    }
    // A shorter string keeps the defaults beyond its bytes.
    uint8_t merged[8];
    GetDefaultAudioDisplayOptions(merged);
    // Limits the copy to the 7 data bytes merged can hold. With a length byte of 3, bytes 1 to 3
    // come from the caller and 4 to 7 keep the defaults; merged[0] stays 7 in either case.
    const int16_t n = options[0] < kDisplayOptionBytes ? options[0] : kDisplayOptionBytes;
    std::memcpy(merged + 1, options + 1, size_t(n));
    std::memcpy(a->displayOptions, merged, sizeof merged);
    a->redrawReason = display_options::eValues;
}

void ClearAudioDisplayFilters(int32_t area) {
    AudioAreaLock a(area);
    if (!a) {
        EntryError_TM_1(display_options::kSetAllCommand, display_options::kNotAnArea);
        return;
    }
    // Clearing means setting every filter bit, so that no option is held back and the option bits
    // alone decide.
    GetDefaultAudioDisplayOptionFilters(a->displayFilters);
}

// ---- commands -----------------------------------------------------------------

void Entry_SetAudioDisplayOption(PA_PluginParameters params) {
    const int32_t area = PA_GetLongParameter(params, 1);
    // This lock is a temporary that ends with the condition, before SetAudioDisplayOption takes
    // its own. An invalid area is left without a report here.
    if (!AudioAreaLock(area)) return;
    SetAudioDisplayOption(area, int16_t(PA_GetLongParameter(params, 2)), PA_GetLongParameter(params, 3) != 0);
}

void Entry_GetAudioDisplayOption(PA_PluginParameters params) {
    using namespace display_options;
    const int32_t area = PA_GetLongParameter(params, 1);
    const int32_t bit = PA_GetLongParameter(params, 2);
    if (!AudioAreaLock(area)) {
        EntryError_TM_1(kGetOptionCommand, kNotAnArea);
        PA_ReturnLong(params, -1);
        return;
    }
    // The range is checked on the full 32-bit value before it is narrowed: 65541 would otherwise
    // turn into bit 5.
    if (bit < 0 || bit >= kDisplayOptionBits) {
        EntryError_TM_1(kGetOptionCommand, kBadBit);
        PA_ReturnLong(params, -1);
        return;
    }
    PA_ReturnLong(params, GetAudioDisplayOption(area, int16_t(bit)));
}

void Entry_SetAllAudioDisplayOptions(PA_PluginParameters params) {
    unsigned char options[256] = {};
    if (Load_PStringFromBlobParam(params, 2, options, kDisplayOptionBytes) == 0) {
        EntryError_TM_1(display_options::kSetAllCommand, display_options::kNotAnArea);
        return;
    }
    SetAllAudioDisplayOptions(PA_GetLongParameter(params, 1), options);
}

void Entry_GetAllAudioDisplayOptions(PA_PluginParameters params) {
    // The 8 bytes fit the whole string; the blob starts one byte in, so the length byte stays
    // behind. An invalid area gives an empty blob.
    uint8_t options[8] = {};
    if (GetAllAudioDisplayOptions(PA_GetLongParameter(params, 1), options))
        PA_ReturnBlob(params, options + 1, kDisplayOptionBytes);
    else
        PA_ReturnBlob(params, "", 0);
}

void Entry_GetDefaultAudioDisplayOptions(PA_PluginParameters params) {
    uint8_t options[8];
    GetDefaultAudioDisplayOptions(options);
    PA_ReturnBlob(params, options + 1, kDisplayOptionBytes);
}

void Entry_SetAudioDisplayOption_InBlob(PA_PluginParameters params) {
    unsigned char options[256] = {};
    if (Load_PStringFromBlobParam(params, 1, options, kDisplayOptionBytes) == 0) {
        PA_ReturnBlob(params, "", 0);
        return;
    }
    // Works on a copy in memory, with no area or redraw reason involved. A refused bit is reported
    // and the loaded bytes go back unchanged.
    SetAudioDisplayOption_InAnyPString(options, int16_t(PA_GetLongParameter(params, 2)),
                                       PA_GetLongParameter(params, 3) != 0);
    PA_ReturnBlob(params, options + 1, options[0]);
}

void Entry_SetAudioDisplayFilter(PA_PluginParameters params) {
    using namespace display_options;
    AudioAreaLock area(PA_GetLongParameter(params, 1));
    const int32_t bit = PA_GetLongParameter(params, 2);
    if (!area || bit < 0 || bit >= kDisplayOptionBits) {
        EntryError_TM_1(kSetFilterCommand, kBadBit);
        return;
    }
    // One filter bit changes by itself; the exclusion among bits 21 to 30 applies to options, not
    // filters.
    PutBit(area->displayFilters, int16_t(bit), PA_GetLongParameter(params, 3) != 0);
}

void Entry_ClearAudioDisplayFilters(PA_PluginParameters params) {
    const int32_t area = PA_GetLongParameter(params, 1);
    if (AudioAreaLock(area)) ClearAudioDisplayFilters(area);
}

}  // namespace tonemap
