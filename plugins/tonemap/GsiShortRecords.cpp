// The GSI 16 and GSI 61 short records: one stored result with the state of
// both output channels, turned into a threshold (with its masking level)
// or a speech value.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "plugins/support/Utilities.h"
#include "plugins/support/UtilityCommands.h"
#include "plugins/tonemap/AudioArea.h"
#include "plugins/tonemap/AudioPositions.h"
#include "plugins/tonemap/GsiRecords.h"
#include "plugins/tonemap/IconSelect.h"
#include "plugins/tonemap/Package.h"
#include "plugins/tonemap/SerialCapture.h"
#include "plugins/tonemap/SpeechValues.h"

namespace tonemap {

namespace gsi_short {

// Turns a short record, which describes two output channels, into one threshold or one speech
// value. ToneOrSpeech gives each channel a three-digit code made of transducer, signal and ear,
// drops channels that are off and spreads a both-ears channel over the two sides. SingleValue then
// looks those codes up in kCodeTable to find the pure-tone type and masking level, and stores the
// result as speech or, through the slot lookups, as a tone. The dispatch function checks length
// and type first, since everything after it reads fixed offsets.
constexpr size_t kGsi16Length = 44, kGsi61ShortLength = 49;
constexpr int32_t kEmpty = kEmptyLevel;
// Stays in place when no table row matches; speech values are then still passed on with this type.
constexpr int16_t kNoThresholdType = 8;
constexpr int16_t kSoundFieldUnaided = 4, kSoundFieldRight = 16, kSoundFieldLeft = 36;
// The index is the slot number, so the order must match the area's standard slots.
constexpr int32_t kStandardFrequencies[kSlots] = {125, 250, 500, 750, 1000, 1500, 2000, 3000, 4000, 6000, 8000, 12000};

// Offsets in the record.
enum Offset : size_t {
    kType = 1,
    kDownloadKind = 2,
    kSignal1 = 3,
    kSignal2 = 9,
    kOutputs = 10,
    kEars = 11,
    kNoiseGate = 14,
    kLevel1 = 19,
    kGate1 = 23,
    kLevel2 = 24,
    kGate2 = 28,
    kFrequency = 29,
    // Both word counts lie beyond what the 44-character record can hold, so they may be read only
    // from the 49-character type '5'.
    kWordsCorrect = 39,
    kWordsPresented = 42,
};

// Hundreds are the transducer, tens the signal and ones the ear. Code 111 with masking code 133 is
// a tone in ear 1 with noise in ear 3 on the same transducer.
struct Row {
    int32_t threshold, masking;
    int16_t unmaskedType, maskedType;
};
// Larger than any code that can be built, the highest being 533, so the lookup fails and the
// masked type -1 beside it is never used.
constexpr int32_t kNoMaskingCode = 32000;
// Searched from the top and the first threshold code present wins, so the order ranks the rows:
// sound-field tones stand before sound-field noise.
constexpr Row kCodeTable[] = {
    {111, 133, 0, 1},   {113, 131, 20, 21}, {311, 133, 2, 3},          {313, 131, 22, 23},
    {511, kNoMaskingCode, 16, -1}, {513, kNoMaskingCode, 36, -1}, {531, kNoMaskingCode, 16, -1},
    {533, kNoMaskingCode, 36, -1},
};
// Index of the 531 row. It has to move along when rows are added or reordered above it.
constexpr size_t kFirstNoiseRow = 6;

// An ear of kEmpty marks an unused entry, and the sorting in ToneOrSpeech relies on it.
struct Entry {
    int32_t ear = kEmpty, code = kEmpty, level = kEmpty;
};

int32_t Number(const std::string& r, size_t at, size_t digits) {
    return ConvertStringToLong_2(r.data() + at, int32_t(digits));
}

// Tens of 10 mark the test signal and 30 the noise. The characters '2' to '4' are noise in both
// modes, but the test signal is '1' for tones and '5' to '7' for speech.
int32_t SignalTens(char c, bool pureTone) {
    if (pureTone) return c == '1' ? 10 : (c == '2' || c == '3' || c == '4') ? 30 : kEmpty;
    if (c == '2' || c == '3' || c == '4') return 30;
    return (c == '5' || c == '6' || c == '7') ? 10 : kEmpty;
}

// The transducers of both channels; false for a character outside the table.
bool Transducers(char c, int32_t* one, int32_t* two) {
    struct T {
        char c;
        int32_t one, two;
    };
    // 700 is kept apart from 100 only long enough to decide the routing; ToneOrSpeech then folds
    // it into 100.
    constexpr T kTable[] = {{'1', 300, 300}, {'2', 500, 500}, {'3', 500, 100}, {'4', 300, 100}, {'5', 100, 100},
                            {'6', 300, 500}, {'7', 300, 700}, {'8', 500, 300}, {'9', 500, 700}, {'A', 100, 300},
                            {'B', 100, 500}, {'C', 100, 700}, {'D', 700, 300}, {'E', 700, 500}, {'F', 700, 100},
                            {'G', 700, 100}};
    for (const T& t : kTable)
        if (t.c == c) {
            *one = t.one;
            *two = t.two;
            return true;
        }
    return false;
}

// The ears of both channels (0 switches a channel off); false outside the
// table.
bool Ears(char c, bool routed, int32_t* one, int32_t* two) {
    struct E {
        char c;
        int32_t one, two;
    };
    // A negative ear applies only when the output is routed. For 'A', channel one gets ear 1 when
    // routed and 0, meaning off, otherwise.
    constexpr int32_t kIfRouted = -1;
    constexpr E kTable[] = {{'0', 0, 0}, {'1', 3, 1}, {'2', 1, 3}, {'3', 3, 3}, {'4', 1, 1},
                            {'5', 5, 5}, {'6', 3, 5}, {'7', 1, 5}, {'8', 5, 3}, {'9', 5, 1},
                            {'A', kIfRouted * 1, 3}, {'B', kIfRouted * 3, 1}, {'C', 3, kIfRouted * 1},
                            {'D', 1, kIfRouted * 3}};
    for (const E& e : kTable)
        if (e.c == c) {
            *one = e.one < 0 ? (routed ? -e.one : 0) : e.one;
            *two = e.two < 0 ? (routed ? -e.two : 0) : e.two;
            return true;
        }
    return false;
}

// entries must arrive sorted out: only the first count of them are searched, and their codes must
// already include the ear.
uint8_t SingleValue(AudioMenuData& m, int32_t frequency, const std::array<Entry, 4>& entries, size_t count,
                    char kind, int32_t percentage) {
    Tonemap_Yield();
    const auto find = [&](int32_t code) -> const Entry* {
        for (size_t i = 0; i < count; ++i)
            if (entries[i].code == code) return &entries[i];
        return nullptr;
    };
    int32_t threshold = kEmpty, masking = kEmpty;
    int16_t type = kNoThresholdType;
    bool noise = false;
    // Stops at the first row whose threshold code is present. With 111 at 40 and 133 at 60 the
    // result is type 1, threshold 40, masking 60; without 133 it is type 0.
    for (size_t row = 0; row < std::size(kCodeTable); ++row) {
        const Row& r = kCodeTable[row];
        const Entry* t = find(r.threshold);
        if (t == nullptr) continue;
        threshold = t->level;
        if (const Entry* k = find(r.masking)) {
            masking = k->level;
            type = r.maskedType;
        } else {
            type = r.unmaskedType;
            const Entry* left = find(513);
            const Entry* right = find(511);
            // Equal levels from 511 and 513 mean one sound field for both ears, so the side is
            // dropped and the unaided type used.
            if (type == kSoundFieldRight && left && left->level == threshold) type = kSoundFieldUnaided;
            if (type == kSoundFieldLeft && right && right->level == threshold) type = kSoundFieldUnaided;
            noise = row >= kFirstNoiseRow;
        }
        break;
    }
    // Speech leaves here, before the tests for a threshold and a linked audiogram, which apply to
    // tones only.
    if (kind != '0') {
        SpeechEntryOptions options;
        options.wordRecognitionEntry = m.wordRecEntryOff == 0;
        options.soundFieldWordRecOption = m.unaidedWordRecEntry != 0;
        options.nextWordRecPosition = m.nextWordRecPosition != 0;
        return Update_A_SAT_SRTorWordRec_RecordValue(options, int16_t(threshold), int16_t(masking),
                                                     int16_t(percentage), type) != 0
                   ? eSpeechValueStored
                   : eNothingStored;
    }
    if (threshold == kEmpty || m.linkedAudiogramCount < 1) return eNothingStored;
    int16_t slot = -1;
    {
        AudioAreaLock area(m.linkedAudiogramAreas[0]);
        if (!area) return eSingleToneHandled;
        // Only types that exist on both the standard and the special graph need the choice below;
        // the others go straight to the standard list.
        if (IsADualFreqRange_PureToneType(type, 0)) {
            if (FrequencyIsValid_ForCurrentAudiogram_2(*area, frequency, 3) >= 0) {
                // A frequency on both lists goes to the graph the area shows.
                type = Check_ManualEntryIconSelectionFieldType(*area, type);
                // The slot has to come from the list of the type just chosen. If 8000 is also the
                // area's first special frequency, it is slot 0 there but slot 10 on the standard
                // list.
                slot = IsASpecFreq_PureToneType(type, eEitherMasking)
                           ? FrequencyIsValid_ForCurrentAudiogram_2(*area, frequency, 2)
                           : StandardFrequencySlot(frequency);
            } else if (const int16_t special = FrequencyIsValid_ForCurrentAudiogram_2(*area, frequency, 2);
                       special >= 0) {
                // The frequency is on the special list alone, so the type has to change with the
                // slot.
                type = ConvertBetweenSpecFreqOrStandardFreqType(type, 1);
                slot = special;
            } else {
                slot = StandardFrequencySlot(frequency);
            }
        } else {
            slot = StandardFrequencySlot(frequency);
        }
    }
    // A frequency on no usable list is dropped, yet the record still counts as handled.
    if (slot < 0) return eSingleToneHandled;
    DoSerialPort_SingleTone(m, type, slot, int16_t(threshold), int16_t(masking), noise);
    return eSingleToneHandled;
}

uint8_t ToneOrSpeech(AudioMenuData& m, const std::string& r, char kind, bool words) {
    const bool pureTone = kind == '0';
    int32_t tens[2] = {SignalTens(r[kSignal1], pureTone), SignalTens(r[kSignal2], pureTone)};
    int32_t hundreds[2] = {kEmpty, kEmpty};
    bool off[2] = {tens[0] == kEmpty, tens[1] == kEmpty};
    bool routed = false;
    if (Transducers(r[kOutputs], &hundreds[0], &hundreds[1])) {
        // Routing depends on channel one being 300 or 700, so it must be settled before the next
        // loop turns 700 into 100.
        routed = hundreds[0] == 300 || hundreds[0] == 700;
        for (int32_t& h : hundreds)
            if (h == 700) h -= 600;
    } else {
        off[0] = off[1] = true;
    }
    // Levels are sent in tenths: "0450" gives 45, and fractions are cut off.
    int32_t level[2] = {Number(r, kLevel1, 4) / 10, Number(r, kLevel2, 4) / 10};
    const int32_t frequency = Number(r, kFrequency, 5);
    const char gates[2] = {r[kGate1], r[kGate2]};
    for (int c = 0; c < 2; ++c) {
        // Noise below 1 dB counts as switched off and so can't turn a threshold into a masked one.
        if (tens[c] == 30 && level[c] < 1) off[c] = true;
        // A noise channel whose gate is '0' is also off when the record's noise gate is '0'.
        if (gates[c] == '0' && !off[c] && tens[c] == 30 && r[kNoiseGate] == '0') off[c] = true;
    }
    int32_t ear[2] = {kEmpty, kEmpty};
    // An unknown ear character shuts both channels, which ends in eNothingStored below.
    if (!Ears(r[kEars], routed, &ear[0], &ear[1])) {
        off[0] = off[1] = true;
    } else {
        for (int c = 0; c < 2; ++c)
            if (ear[c] == 0) off[c] = true;
    }
    int32_t percentage = kEmpty;
    if (words) {
        const int32_t presented = Number(r, kWordsPresented, 3), correct = Number(r, kWordsCorrect, 3);
        // 23 of 25 gives 92. When nothing was presented the percentage stays empty.
        if (presented > 0 && correct >= 0) percentage = int32_t(Round_me(double(correct) / presented * 100.0));
    }
    std::array<Entry, 4> entries{};
    // The code still lacks its ear digit, which is added only after both-ears entries have been
    // resolved.
    for (int c = 0; c < 2; ++c)
        if (!off[c]) entries[size_t(c)] = {ear[c], hundreds[c] + tens[c], level[c]};
    const auto hasEar = [&](int32_t e) {
        return std::any_of(entries.begin(), entries.end(), [&](const Entry& x) { return x.ear == e; });
    };
    const auto firstEmpty = [&]() -> Entry* {
        for (Entry& x : entries)
            if (x.ear == kEmpty) return &x;
        return nullptr;
    };
    // Ear 5 stands for both sides and is copied to 1 and 3 where no entry has that ear yet. With
    // channel one at 5 and channel two at 3, only ear 1 is added. Each side is added at most once,
    // so four entries are always enough.
    for (int c = 0; c < 2; ++c) {
        if (entries[size_t(c)].ear != 5) continue;
        const Entry both = entries[size_t(c)];
        for (const int32_t side : {1, 3})
            if (!hasEar(side))
                if (Entry* slot = firstEmpty()) *slot = {side, both.code, both.level};
    }
    // Empty entries (the most negative ear) go last.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.ear > b.ear; });
    size_t count = 0;
    while (count < entries.size() && entries[count].ear != kEmpty) ++count;
    if (count > 0) {
        // Within the used entries ears now ascend, which puts the 5s at the end, where one cut
        // removes them.
        std::stable_sort(entries.begin(), entries.begin() + std::ptrdiff_t(count),
                         [](const Entry& a, const Entry& b) { return a.ear < b.ear; });
        for (size_t i = 0; i < count; ++i)
            if (entries[i].ear == 5) {
                // The both-ears entries have done their work once copied, and no table code ends
                // in 5.
                count = i;
                break;
            }
        // Completes the code: 100 for the transducer, 10 for the signal and ear 1 give 111.
        for (size_t i = 0; i < count; ++i) entries[i].code += entries[i].ear;
    }
    if (count == 0) return eNothingStored;
    return SingleValue(m, frequency, entries, count, kind, percentage);
}

}  // namespace gsi_short

// Exact matches only; a frequency between two slots gives -1.
int16_t StandardFrequencySlot(int32_t frequency) {
    for (int16_t i = 0; i < kSlots; ++i)
        if (gsi_short::kStandardFrequencies[i] == frequency) return i;
    return -1;
}

int16_t FrequencyIsValid_ForCurrentAudiogram_2(const AudioAreaData& area, int32_t frequency, int16_t mode) {
    int16_t special = -1;
    // The test for a positive frequency keeps 0 from matching a list entry that is 0.
    for (int16_t i = 0; i < kSlots; ++i)
        if (area.specFrequencies[i] == frequency && frequency > 0) {
            special = i;
            break;
        }
    const int16_t standard = StandardFrequencySlot(frequency);
    switch (mode) {
        case 1: return standard;
        case 2: return special;
        // Mode 3 answers with the standard index even though both lists matched, so a caller
        // storing to the special graph has to ask again with mode 2.
        case 3: return standard >= 0 && special >= 0 ? standard : int16_t(-1);
        default: return -1;
    }
}

uint8_t GSI_16_61_ShortRecord_Dispatch(AudioMenuData& m, size_t n) {
    using namespace gsi_short;
    std::string r;
    {
        ReceivedLock buffer(m);
        // n is the index of the line feed, so n + 1 takes it along for the check of the record's
        // end.
        const size_t size = std::min(buffer.Bytes().size(), n + 1);
        r.assign(reinterpret_cast<const char*>(buffer.Bytes().data()), size);
    }
    const char type = r.size() > kType ? r[kType] : 0;
    // Type and length must agree, as the type later decides whether the word counts are read.
    const bool complete =
        !r.empty() && r[0] == char(kGsiStart) &&
        ((type == '1' && r.size() >= kGsi16Length && r[kGsi16Length - 2] == '\r' && r[kGsi16Length - 1] == '\n') ||
         (type == '5' && r.size() >= kGsi61ShortLength && r[kGsi61ShortLength - 2] == '\r' &&
          r[kGsi61ShortLength - 1] == '\n'));
    if (!complete) {
        std::string message = type == '1'   ? "Received incomplete GSI 16 rec. Chars expected/received: 44/"
                              : type == '5' ? "Received incomplete GSI 61 short rec. Chars expected/received: 49/"
                                            : "Received incomplete GSI rec. Chars received: ";
        message += std::to_string(n + 1);
        SerialDeviceError_Add(message.c_str());
        return eNothingStored;
    }
    switch (r[kDownloadKind]) {
        case '0':
        // The kind '0' or '1' is passed on and decides between tone and speech all the way to
        // SingleValue.
        case '1': return ToneOrSpeech(m, r, r[kDownloadKind], type == '5');
        case '2': SerialDeviceError_Add("SISI downloads are not available"); return eNothingStored;
        case '3': SerialDeviceError_Add("Alt downloads are not available"); return eNothingStored;
        default: SerialDeviceError_Add("Unrecognized download request"); return eNothingStored;
    }
}

}  // namespace tonemap
