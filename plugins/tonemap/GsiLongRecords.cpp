// The GSI 61 and GSI Arrow long records: a whole audiogram in one record,
// both ears at every frequency, levels in half-decibel steps, stored into
// the first linked audiogram area and drawn once.
#include <algorithm>
#include <cstring>
#include <string>

#include "plugins/support/Utilities.h"
#include "plugins/support/UtilityCommands.h"
#include "plugins/tonemap/AudioArea.h"
#include "plugins/tonemap/GsiRecords.h"
#include "plugins/tonemap/IconSelect.h"
#include "plugins/tonemap/LeastForms.h"
#include "plugins/tonemap/Package.h"
#include "plugins/tonemap/Reinitialisation.h"
#include "plugins/tonemap/SerialCapture.h"
#include "plugins/tonemap/SpeechValues.h"

namespace tonemap {

namespace gsi_long {

// Stores a complete long record, which holds a left and a right block of the same layout, into the
// first linked audiogram area. Each dispatch function copies the line and checks it with Complete,
// which the fixed offsets used afterwards depend on. The GSI 61 path stores air, bone, sound-field
// and special-frequency thresholds and then tries the speech values, either of which makes the
// record count as stored. The Arrow path stores air and bone thresholds only. In both paths the
// area is prepared first, optionally erased, filled slot by slot and redrawn once at the end.
constexpr size_t kLongLength = 1634;
// Each ear's block is 814 characters: 2 + 814 = 816, and 816 + 814 = 1630, where the checksum
// digits, CR and LF complete the length of 1634.
constexpr size_t kLeftBlock = 2, kRightBlock = 816;
// Twelve standard entries of 20 characters come first, which puts the special frequencies at 240.
constexpr size_t kSpecialBlock = 240, kEntry = 20;
// Offsets of the four-digit fields within one entry. For the Arrow the two masking fields are read
// as masked thresholds instead.
constexpr size_t kAir = 0, kAirMasking = 4, kBone = 8, kBoneMasking = 12, kSoundField = 16;
constexpr size_t kSpeechLevel = 422, kSpeechMasking = 426, kWordsPresented = 432, kWordsCorrect = 434;
constexpr int16_t kGsi61Slots = 12, kArrowSlots = 11;
// Listed in the order of the record's special entries; the position here gives the offset, so the
// order can't be changed.
constexpr int32_t kSpecFrequencies_GSI61[] = {8000, 9000, 10000, 11200, 12500, 14000, 16000, 18000, 20000};
constexpr int16_t kNone = kEmptyLevel;
// Indexed by slot, like the bone table below, so both need one value for each Arrow slot.
constexpr int16_t kMaxTestLevel_Air_GSIArrow[kArrowSlots] = {90, 110, 120, 120, 120, 120, 120, 120, 120, 120, 110};
constexpr int16_t kMaxTestLevel_Bone_GSIArrow[kArrowSlots] = {kNone, 45, 65, 65, 70, 70, 75, 80, 80, 40, 30};
constexpr int16_t kLowestLevel = -20;

// The pure-tone types of the right and left ear.
struct EarTypes {
    // kRight and kLeft fill these fields by position, so reordering them would silently exchange
    // types.
    int16_t airUnmasked, airMasked, boneUnmasked, boneMasked, soundField, specAirUnmasked, specAirMasked,
        specSoundField, speech;
};
constexpr EarTypes kRight{0, 1, 2, 3, 16, 14, 15, 18, 0};
constexpr EarTypes kLeft{20, 21, 22, 23, 36, 34, 35, 37, 20};

struct Level {
    int16_t level = kNone;
    int16_t noResponse = 0;
};

// A level code: "8000" none; half-decibel steps, no response 300 above.
Level InterpretHL(const std::string& r, size_t at) {
    // Tested against the text before conversion, so the empty code never reaches the range checks.
    if (at + 4 <= r.size() && std::memcmp(r.data() + at, "8000", 4) == 0) return {};
    const int32_t v = ConvertHexToSignedNum(r.data() + at, 4, true);
    // Code 90 gives 45 dB, and the top code 240 gives 120.
    if (v >= -20 && v <= 240) return {int16_t(v / 2), 0};
    // Code 390 gives 45 dB with no response. The lowest code, 260, gives -20, the level StoreArrow
    // treats specially. Codes 241 to 259 are empty.
    if (v >= 260 && v <= 540) return {int16_t((v - 300) / 2), 1};
    return {};
}

// Takes the line feed at index n along, and holds the buffer lock only while copying.
std::string CopyRecord(AudioMenuData& m, size_t n) {
    ReceivedLock buffer(m);
    const size_t size = std::min(buffer.Bytes().size(), n + 1);
    return std::string(reinterpret_cast<const char*>(buffer.Bytes().data()), size);
}

// Both instrument families share this length and the type '6'. The size is compared first, which
// covers the fixed indexes after it.
bool Complete(const std::string& r) {
    return r.size() >= kLongLength && r[0] == char(kGsiStart) && r[1] == '6' && r[kLongLength - 2] == '\r' &&
           r[kLongLength - 1] == '\n';
}

// Only a line that at least has the type '6' is measured against the expected length; for others
// just the received count is given.
void ReportIncomplete(const std::string& r, size_t n, const char* family) {
    const bool long6 = r.size() > 1 && r[1] == '6';
    std::string message = std::string("Received incomplete ") + family +
                          (long6 ? " long rec. Chars expected/received: 1634/" : " rec. Chars received: ");
    message += std::to_string(n + 1);
    SerialDeviceError_Add(message.c_str());
}

// The first linked audiogram area made ready for a full record; 0 when
// there is none.
int32_t PrepareArea(AudioMenuData& m) {
    // The id 0 serves as "no area", and callers leave before erasing or storing anything.
    if (m.linkedAudiogramCount < 1) return 0;
    AudioAreaLock area(m.linkedAudiogramAreas[0]);
    if (!area) return 0;
    area->lastErasedMaskedField = -1;
    area->lastPTAverageModified = 0;
    area->lastUpdatedField = 0;
    return m.linkedAudiogramAreas[0];
}

// Locks the area anew by its id, and does nothing if it can't be had any more.
void Redraw(int32_t id) {
    AudioAreaLock area(id);
    if (area) UpdateAudioAreaDrawing(*area);
}

// A threshold with its masking level: the masked type when there is one.
void StoreMasked(AudioMenuData& m, const std::string& r, size_t at, size_t maskingAt, int16_t unmasked,
                 int16_t masked, int16_t slot) {
    const Level threshold = InterpretHL(r, at);
    const Level masking = InterpretHL(r, maskingAt);
    // The masking level alone decides the type. For right air, codes of 80 and 100 store 40 dB
    // with masking 50 as type 1; with masking "8000" the same threshold goes to type 0 without
    // masking.
    const bool isMasked = masking.level != kNone;
    Downloaded_ItemUpdate_PureTone(m, isMasked ? masked : unmasked, slot, threshold.level,
                                   isMasked ? masking.level : kNone, threshold.noResponse);
}

uint8_t Gsi61PureTone(AudioMenuData& m, const std::string& r) {
    const int32_t id = PrepareArea(m);
    if (id == 0) return 0;
    // Follows PrepareArea, so nothing is erased unless there is an area to fill.
    if (m.eraseBeforeLongRecord) Reinit_AllPureToneAssocFields(id);
    int16_t special[kSlots] = {};
    int32_t icons = 0;
    {
        AudioAreaLock area(id);
        if (!area) return 0;
        // The special frequencies and the icon-select area are copied out here, so the long loop
        // below runs without this lock.
        std::copy(std::begin(area->specFrequencies), std::end(area->specFrequencies), special);
        icons = area->iconSelectArea;
    }
    // A sound-field value is entered as the icon-select area's choices say
    // when the option asks for it.
    auto soundField = [&](int16_t type) {
        return m.substituteSoundField != 0 ? IconSelect_GetSfU_SfA_MC_UC_T_SubstituteType(icons, type, 1, 1) : type;
    };
    for (const auto& [block, types] : {std::pair{kLeftBlock, kLeft}, std::pair{kRightBlock, kRight}}) {
        for (int16_t f = 0; f < kGsi61Slots; ++f) {
            // Gives way to other work twice per ear, as the loop makes many updates.
            if (f == 0 || f == 10) Tonemap_Yield();
            const size_t at = block + kEntry * size_t(f);
            StoreMasked(m, r, at + kAir, at + kAirMasking, types.airUnmasked, types.airMasked, f);
            StoreMasked(m, r, at + kBone, at + kBoneMasking, types.boneUnmasked, types.boneMasked, f);
            const Level sf = InterpretHL(r, at + kSoundField);
            Downloaded_ItemUpdate_PureTone(m, soundField(types.soundField), f, sf.level, kNone, sf.noResponse);
        }
        for (size_t j = 0; j < std::size(kSpecFrequencies_GSI61); ++j) {
            // The record's position j and the area's slot are separate things. 12500 is entry 4,
            // read at block + 320, but if the area lists it third it goes to slot 2. A frequency
            // the area doesn't list is passed over.
            const int16_t* found = std::find(special, special + kSlots, kSpecFrequencies_GSI61[j]);
            if (found == special + kSlots) continue;
            const int16_t slot = int16_t(found - special);
            const size_t at = block + kSpecialBlock + kEntry * j;
            StoreMasked(m, r, at + kAir, at + kAirMasking, types.specAirUnmasked, types.specAirMasked, slot);
            const Level sf = InterpretHL(r, at + kSoundField);
            Downloaded_ItemUpdate_PureTone(m, soundField(types.specSoundField), slot, sf.level, kNone, sf.noResponse);
        }
    }
    Redraw(id);
    return eAudiogramUpdated;
}

// Works without an area id, so it also runs when no audiogram is linked.
uint8_t Gsi61Speech(AudioMenuData& m, const std::string& r) {
    bool stored = false;
    SpeechEntryOptions options;
    options.wordRecognitionEntry = m.wordRecEntryOff == 0;
    options.soundFieldWordRecOption = m.unaidedWordRecEntry != 0;
    options.nextWordRecPosition = m.nextWordRecPosition != 0;
    for (const auto& [block, types] : {std::pair{kLeftBlock, kLeft}, std::pair{kRightBlock, kRight}}) {
        const Level level = InterpretHL(r, block + kSpeechLevel);
        const Level masking = InterpretHL(r, block + kSpeechMasking);
        const int32_t p = int32_t(ConvertHexToUnsignedNum(r.data() + block + kWordsPresented, 2, true));
        const int32_t c = int32_t(ConvertHexToUnsignedNum(r.data() + block + kWordsCorrect, 2, true));
        // 23 of 25 words gives 92. With nothing presented and nothing correct the value is -1, and
        // with words correct but none presented it stays kNone, so the division never meets a
        // zero.
        int16_t percentage = kNone;
        if (p > 0)
            percentage = int16_t(Round_me(double(c) / p * 100.0));
        else if (c == 0)
            percentage = -1;
        // One ear with an accepted value is enough for the record to count as stored.
        if (Update_A_SAT_SRTorWordRec_RecordValue(options, level.level, masking.level, percentage, types.speech) != 0)
            stored = true;
    }
    return stored ? eAudiogramUpdated : eNothingStored;
}

// An Arrow threshold: the masked one when present, else the unmasked; a
// no response at the lowest level stands for the slot's maximum.
void StoreArrow(AudioMenuData& m, const std::string& r, size_t at, size_t maskedAt, int16_t unmasked,
                int16_t masked, int16_t slot, const int16_t* maximum) {
    const Level withMasking = InterpretHL(r, maskedAt);
    const bool isMasked = withMasking.level != kNone;
    // The masked field holds a threshold, not a masking level, and wins over the unmasked one when
    // both are present.
    Level value = isMasked ? withMasking : InterpretHL(r, at);
    // A no response in air slot 1 with code 260 becomes 110 dB. Bone slot 0 has no maximum, so
    // there the level becomes empty.
    if (value.level == kLowestLevel && value.noResponse) value.level = maximum[slot];
    Downloaded_ItemUpdate_PureTone(m, isMasked ? masked : unmasked, slot, value.level, kNone, value.noResponse);
}

uint8_t ArrowPureTone(AudioMenuData& m, const std::string& r) {
    const int32_t id = PrepareArea(m);
    if (id == 0) return 0;
    // Covers slots 0 to 10, the ones the loop below writes; slot 11 isn't passed.
    if (m.eraseBeforeLongRecord)
        for (const int16_t type : {kRight.airUnmasked, kLeft.airUnmasked, kRight.boneUnmasked, kLeft.boneUnmasked})
            Reinit_GroupedPureToneFields(id, type, 0, kArrowSlots - 1);
    for (const auto& [block, types] : {std::pair{kLeftBlock, kLeft}, std::pair{kRightBlock, kRight}}) {
        for (int16_t f = 0; f < kArrowSlots; ++f) {
            if (f == 0 || f == 10) Tonemap_Yield();
            const size_t at = block + kEntry * size_t(f);
            StoreArrow(m, r, at + kAir, at + kAirMasking, types.airUnmasked, types.airMasked, f,
                       kMaxTestLevel_Air_GSIArrow);
            StoreArrow(m, r, at + kBone, at + kBoneMasking, types.boneUnmasked, types.boneMasked, f,
                       kMaxTestLevel_Bone_GSIArrow);
        }
    }
    Redraw(id);
    return eAudiogramUpdated;
}

}  // namespace gsi_long

uint8_t GSI_61_LongRecord_Dispatch(AudioMenuData& m, size_t n) {
    using namespace gsi_long;
    const std::string r = CopyRecord(m, n);
    if (!Complete(r)) {
        ReportIncomplete(r, n, "GSI 61");
        return eNothingStored;
    }
    // Speech is tried whatever the tones returned, so a record without a linked audiogram can
    // still deliver speech values.
    const uint8_t tones = Gsi61PureTone(m, r);
    const uint8_t speech = Gsi61Speech(m, r);
    return tones == eAudiogramUpdated || speech == eAudiogramUpdated ? eAudiogramUpdated : eNothingStored;
}

uint8_t GSI_Arrow_LongRecord_Dispatch(AudioMenuData& m, size_t n) {
    using namespace gsi_long;
    const std::string r = CopyRecord(m, n);
    if (!Complete(r)) {
        ReportIncomplete(r, n, "GSI Arrow");
        return eNothingStored;
    }
    return ArrowPureTone(m, r);
}

}  // namespace tonemap
